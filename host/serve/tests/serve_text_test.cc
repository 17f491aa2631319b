// What the server writes of a document's text into its pages, and how it
// reads the cells a request names.
#include "serve/html_text.h"
#include "serve/index_reader.h"

#include <gtest/gtest.h>

namespace sdcserve {
namespace {

TEST(ServeText, EveryTextIsEscapedForHtml) {
    // Tab, newline and carriage return stay as they are, other control characters become a visible
    // \x and two hex digits, and a byte that is not UTF-8 becomes the replacement character. The
    // text with a NUL is given its length, 5, because a plain literal would stop at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"a & b", "a &amp; b"},
        {"&lt;", "&amp;lt;"},
        {"bell\x07 esc\x1B[31m del\x7F", "bell\\x07 esc\\x1B[31m del\\x7F"},
        {"tab\tline\nend\r", "tab\tline\nend\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& [text, html] : cases) EXPECT_EQ(Html(text), html) << text;
}

TEST(ServeText, MarksAreFoundInTheTextNotInItsEscapes) {
    struct Case {
        std::string text;
        std::vector<std::string> marks;
        std::string html;
    };
    // The text "<b>" with the words lt, gt and amp must show no mark, which fails if escaping runs
    // before the search. Where "net" and "net amount" both fit, the longer one wins.
    const Case cases[] = {
        {"Meyer GmbH", {"meyer"}, "<mark>Meyer</mark> GmbH"},
        {"invoice 4711 invoiced", {"invoice"}, "<mark>invoice</mark> 4711 <mark>invoice</mark>d"},
        {"<b>meyer</b>", {"meyer"}, "&lt;b&gt;<mark>meyer</mark>&lt;/b&gt;"},
        {"<b>", {"lt", "gt", "amp"}, "&lt;b&gt;"},
        {"net amount due", {"net", "net amount"}, "<mark>net amount</mark> due"},
        {"nothing here", {"meyer"}, "nothing here"},
        {"x\x1B", {"x"}, "<mark>x</mark>\\x1B"},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendMarkedHtml(out, c.text, c.marks);
        EXPECT_EQ(out, c.html) << c.text;
    }
}

// Words come back in lower case, a phrase stays one entry and a prefix loses its star. A word
// after NOT is still returned.
TEST(ServeText, TheWordsOfAQueryLeaveOutItsFiltersAndOperators) {
    EXPECT_EQ(QueryWords("Invoice \"net amount\" value:4711 sheet:\"My notes\" gross* AND NOT (x OR y)"),
              (std::vector<std::string>{"invoice", "net amount", "gross", "x", "y"}));
    EXPECT_EQ(QueryWords("value:1000..2000"), std::vector<std::string>{});
}

TEST(ServeText, QueryValuesAreEncoded) {
    EXPECT_EQ(UrlValue("a b&c=d/\"<>"), "a%20b%26c%3Dd%2F%22%3C%3E");
    EXPECT_EQ(UrlValue("Az09-._~"), "Az09-._~");
}

TEST(ServeRange, CellsAndRangesAsRequestsNameThem) {
    struct Case {
        std::string text;
        bool ok;
        CellWindow window;
    };
    // Corners may come in either order and case, and one cell is a window of one. Row 65536 is the
    // last accepted.
    const Case cases[] = {
        {"A1:H40", true, {0, 39, 0, 7}},
        {"h40:a1", true, {0, 39, 0, 7}},
        {"B7", true, {6, 6, 1, 1}},
        {"A65536", true, {65535, 65535, 0, 0}},
        {"A65537", false, {}},
        {"A0", false, {}},
        {"1A", false, {}},
        {"A", false, {}},
        {"", false, {}},
        {"A1:", false, {}},
        {"A1:B2:C3", false, {}},
        {"ZZZZZ1", false, {}},
        {"A-1", false, {}},
        {"A99999999999", false, {}},
    };
    for (const Case& c : cases) {
        CellWindow window;
        EXPECT_EQ(ParseRange(c.text, window), c.ok) << c.text;
        // After a failed parse the window's contents are not part of what is checked.
        if (!c.ok) continue;
        EXPECT_EQ(window.firstRow, c.window.firstRow) << c.text;
        EXPECT_EQ(window.lastRow, c.window.lastRow) << c.text;
        EXPECT_EQ(window.firstColumn, c.window.firstColumn) << c.text;
        EXPECT_EQ(window.lastColumn, c.window.lastColumn) << c.text;
    }
    // The lettering has no zero digit, so AA follows Z: 26 single letters and 676 pairs make ZZ
    // column 701. Each name is also parsed back, so both directions must agree.
    const std::pair<uint32_t, std::string> columns[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [column, letters] : columns) {
        EXPECT_EQ(ColumnLetters(column), letters);
        CellWindow window;
        ASSERT_TRUE(ParseRange(letters + "1", window));
        EXPECT_EQ(window.firstColumn, column);
    }
}

}  // namespace
}  // namespace sdcserve
