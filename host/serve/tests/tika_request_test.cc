// The headers of parser requests as clients write them: the media type an
// Accept header picks, and the file name a Content-Disposition header gives.
#include "serve/tika_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sdcserve {
namespace {

TEST(TikaRequestTest, AcceptPicksTheTypeItPrefers) {
    const std::vector<std::string_view> offered{"text/plain", "text/html", "application/json"};
    struct Case {
        const char* accept;
        const char* chosen;
    };
    const std::vector<Case> cases{
        {"", "text/plain"},                        // no header: the endpoint's own
        {"*/*", "text/plain"},                     // curl's
        {"application/json", "application/json"},  // tika-python's and Solr's
        {"Application/JSON", "application/json"},  // types are case-insensitive
        {"text/html", "text/html"},                //
        {"text/*", "text/plain"},                  // a tie goes to the type offered first
        {"text/html;q=0.5, application/json", "application/json"},
        {"text/html; charset=UTF-8; q=0.9, */*;q=0.1", "text/html"},
        {"text/*;q=0.1, text/html", "text/html"},    // the most specific range decides
        {"*/*;q=0.2, text/plain;q=0", "text/html"},  // q=0: not this one
        {"image/png", "text/plain"},                 // none of ours: still an answer
        {"garbage,,;;, /", "text/plain"},
        {"application/json;q=nonsense, text/html;q=0.3", "text/html"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseMediaType(c.accept, offered), c.chosen) << c.accept;
}

TEST(TikaRequestTest, ContentDispositionGivesTheFileName) {
    struct Case {
        const char* header;
        const char* name;
    };
    const std::vector<Case> cases{
        {"attachment; filename=sample.sdc", "sample.sdc"},  // tika-python's
        {"attachment; filename=\"budget 2008.sdc\"", "budget 2008.sdc"},
        {"attachment;filename=a.sdc;size=10", "a.sdc"},
        {"attachment; filename=\"a \\\"quoted\\\" name.sdc\"", "a \"quoted\" name.sdc"},
        {"attachment; filename=plain.sdc; filename*=UTF-8''%E2%82%AC%20budget.sdc", "\xE2\x82\xAC budget.sdc"},
        {"attachment; filename*=iso-8859-1'de'B%E4r.sdc", "B\xC3\xA4r.sdc"},
        {"attachment; filename*=UTF-8''%FF.sdc", "\xEF\xBF\xBD.sdc"},  // not UTF-8: made so
        {"attachment; FILENAME = spaced.sdc ", "spaced.sdc"},
        {"attachment; size; filename=after-a-word.sdc", "after-a-word.sdc"},
        {"filename=no-type.sdc", "no-type.sdc"},
        {"attachment; filename=\"semi;colon.sdc\"; creation-date=x", "semi;colon.sdc"},
        {"attachment; name=field; filename=a.sdc", "a.sdc"},
        {"attachment", ""},
        {"", ""},
        {"attachment; filename=\"unterminated", "unterminated"},
        {"attachment; filename*=broken", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DispositionFileName(c.header), c.name) << c.header;
}

}  // namespace
}  // namespace sdcserve
