// The parser's whole conversation with its clients: requests shaped exactly
// as the ingestion clients send them, answered with the shapes they read;
// documents that are not ours, damaged, locked, past a limit or full of
// hostile texts. JSON is read back with nlohmann's parser and XHTML with
// libxml2's, so what we write is checked by readers nobody here wrote.
#include "serve/tika_parser.h"

#include "compound/compound_writer.h"
#include "render/text_renderer.h"
#include "sample_document.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sdcserve {
namespace {

using json = nlohmann::json;

// Read in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which the check for the Rent row in the first test then exposes.
std::string SampleBytes() {
    std::ifstream in(SDC_SAMPLE_DOCUMENT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns a document built in memory into the bytes a client would upload, so a test can alter one
// part of it and send the result.
std::string ImageOf(const sdctest::Document& document) {
    const std::vector<uint8_t> image = sdchost::BuildCompoundImage(sdcsample::StreamsOf(document));
    return {image.begin(), image.end()};
}

// What `sdcfilter text` writes for the document.
std::string CommandText(const std::string& bytes, const std::string& encoding = "WINDOWS-1252") {
    std::string error;
    // Follows the command's own path with ISO dates instead of calling the parser, so a comparison
    // with it shows that both write the same text. The encoding must match the one in the
    // request's settings.
    auto decoder = sdchost::TextDecoder::Create(encoding, error);
    std::ostringstream out;
    sdchost::TextListener listener(out, sdchost::DateStyle::iso);
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    (void)sdctool::ReadDocumentImage(image, "x", sdctool::LinkedFilter(), listener, *decoder, {});
    return out.str();
}

// Calls the parser directly, without a socket or server in between. An empty accept or disposition
// stands for a client that did not send that header.
ParserResponse Send(const std::string& method, const std::string& path, const std::string& accept,
                    const std::string& disposition, std::string_view body, const ParserSettings& settings = {}) {
    ParserRequest request;
    request.method = method;
    request.path = path;
    request.accept = accept;
    request.contentDisposition = disposition;
    request.body = body;
    return AnswerParser(request, settings);
}

// Names are compared exactly, and an absent header looks the same as an empty one. The route table
// relies on that to expect no Allow header.
std::string Header(const ParserResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
        if (key == name) return value;
    }
    return {};
}

// The texts of the nodes an XPath finds in a well-formed XHTML page (prefix
// h: for the XHTML namespace), or nothing when the page is not well-formed.
std::optional<std::vector<std::string>> XhtmlTexts(const std::string& page, const std::string& path) {
    // The three libxml2 objects are freed in reverse order of creation, so the result and the
    // context go before the document their nodes belong to. NONET keeps the parser from fetching
    // anything over the network.
    const std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        xmlReadMemory(page.data(), static_cast<int>(page.size()), "answer.xhtml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        xmlFreeDoc);
    // A page that is not well-formed gives no value at all, while a path that matches nothing
    // gives an empty list. Tests for the absence of an element need that difference, or a broken
    // page would pass them.
    if (!document) return std::nullopt;
    const std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(xmlXPathNewContext(document.get()),
                                                                                   xmlXPathFreeContext);
    // XPath has no default namespace: a bare "h1" would match nothing in an XHTML page, so the
    // tests write h:h1.
    xmlXPathRegisterNs(context.get(), BAD_CAST "h", BAD_CAST "http://www.w3.org/1999/xhtml");
    const std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
        xmlXPathEvalExpression(BAD_CAST path.c_str(), context.get()), xmlXPathFreeObject);
    std::vector<std::string> texts;
    // An expression such as count(//h:table) yields a number and no node set. It comes back as an
    // empty list, which still tells the caller that the page was well-formed.
    if (!found || found->nodesetval == nullptr) return texts;
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        // libxml2 returns a copy with entities already resolved, so tests compare plain text. The
        // copy belongs to the caller and must be released with xmlFree.
        xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[i]);
        texts.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
        xmlFree(text);
    }
    return texts;
}

// Reads the lowest byte first: FE FF FF FF gives 0xFFFFFFFE. An offset past the end throws from
// at() instead of reading outside the string.
uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(bytes.at(at + i))} << (8 * i);
    return value;
}

// The compound file with the named stream's block chain ended at its third
// block, as a file broken on disk or in transfer has it.
std::string EndChainEarly(std::string file, const std::string& stream) {
    constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
    // Values from here up are markers in a block chain, not sectors, so a walk along a chain has
    // to stop at them.
    constexpr uint32_t kLastSector = 0xFFFFFFFA;
    // The header stores the sector size as a power of two in two bytes, low byte first: 9 gives
    // 512 bytes, and so 128 four-byte table entries per sector.
    const size_t sectorSize = size_t{1} << (static_cast<uint8_t>(file[0x1E]) | (static_cast<uint8_t>(file[0x1F]) << 8));
    const size_t perSector = sectorSize / 4;
    // The header takes the place of one sector, so sector 0 starts one sector into the file: with
    // 512 bytes, sector 3 starts at 2048.
    const auto offset = [&](uint32_t sector) { return (size_t{sector} + 1) * sectorSize; };
    // Finds where the allocation table keeps a sector's successor. The header lists the table's
    // own sectors from 0x4C; with 128 entries each, sector 200 is entry 72 of the second one. Only
    // the list in the header is consulted, which is enough for small test images.
    const auto entryAt = [&](uint32_t sector) {
        return offset(U32At(file, 0x4C + 4 * (sector / perSector))) + 4 * (sector % perSector);
    };
    const auto next = [&](uint32_t sector) { return U32At(file, entryAt(sector)); };
    // The directory is itself a chain of sectors, starting at the one named at 0x30, and is
    // followed through the same table as any stream.
    for (uint32_t directory = U32At(file, 0x30); directory < kLastSector; directory = next(directory)) {
        for (size_t entry = 0; entry < sectorSize / 128; ++entry) {
            const size_t at = offset(directory) + 128 * entry;
            std::string name;
            // Names are stored as two-byte characters, and their length in bytes includes the
            // closing zero. Stopping two bytes early drops it: "StarCalcDocument" has a length of
            // 34 and yields 16 characters. Only the low byte is kept, so this finds plain ASCII
            // names.
            for (size_t i = 0; i + 2 < static_cast<uint8_t>(file[at + 0x40]) + 0u; i += 2) name += file[at + i];
            if (name != stream) continue;
            uint32_t sector = U32At(file, at + 0x74);
            // Two steps from the first block lead to the third. The stream must have at least that
            // many blocks in the ordinary table, so it has to be a large one.
            for (int block = 0; block < 2; ++block) sector = next(sector);
            // Only the link after the third block is overwritten. The stream's recorded size stays
            // as it was, so the file promises more than its chain can deliver.
            std::memcpy(file.data() + entryAt(sector), &kEndOfChain, sizeof kEndOfChain);
            return file;
        }
    }
    // Reports the failure without leaving the function, which must still return a value. The test
    // fails even if the unchanged file is then read without trouble.
    ADD_FAILURE() << stream << " not found";
    return file;
}

// Loaded once before the tests run and never changed, so the tests and their threads can share it.
const std::string kSample = SampleBytes();
// tika-python names the file it sends in this header; Solr's backend, too.
const std::string kSampleDisposition = "attachment; filename=sample.sdc";

TEST(TikaParserTest, RequestsShapedAsTheClientsSendThem) {
    struct Case {
        const char* client;
        const char* method;
        const char* path;
        const char* accept;
        std::string disposition;
        const char* contentType;  // of the answer, without its parameters
        // Looks only at the body; status, content type and route are checked the same way for
        // every case in the loop at the end.
        std::function<void(const std::string& body)> check;
    };
    const std::string text = CommandText(kSample);
    // Makes sure the expected text really holds the sample's cells. Without it an empty sample
    // could make empty answers look right.
    ASSERT_NE(text.find("Rent\t1200\t2008-12-31\t2008-12-29 09:30:00\n"), std::string::npos) << text;
    const std::vector<Case> cases{
        // tika-python's parser.from_buffer / from_file: the recursive metadata
        // with plain text, read as a list of objects.
        {"tika-python from_file", "PUT", "/rmeta/text", "application/json", kSampleDisposition, "application/json",
         [&](const std::string& body) {
             const json answer = json::parse(body);
             // An ASSERT inside a lambda leaves only that lambda, so the remaining clients are
             // still tried after a failure here.
             ASSERT_TRUE(answer.is_array());
             ASSERT_EQ(answer.size(), 1u);
             EXPECT_EQ(answer[0]["X-TIKA:content"], text);
             EXPECT_EQ(answer[0]["Content-Type"], "application/vnd.stardivision.calc");
             EXPECT_EQ(answer[0]["resourceName"], "sample.sdc");
             EXPECT_EQ(answer[0]["X-TIKA:Parsed-By"], "sdcfilter");
             EXPECT_EQ(answer[0]["dc:title"], "Sample budget");
             // The warning key must be absent for an undamaged document, not merely empty.
             EXPECT_FALSE(answer[0].contains("X-TIKA:EXCEPTION:warn"));
         }},
        // tika-python's parser.from_buffer with no file name.
        {"tika-python from_buffer", "PUT", "/rmeta/text", "application/json", "", "application/json",
         [&](const std::string& body) {
             const json answer = json::parse(body);
             EXPECT_EQ(answer.at(0)["X-TIKA:content"], text);
             // The name can come only from the Content-Disposition header, so without one the key
             // is left out.
             EXPECT_FALSE(answer.at(0).contains("resourceName"));
         }},
        // tika-python's parser.from_file(..., service="meta") and detector.from_file's metadata.
        {"tika-python meta", "PUT", "/meta", "application/json", kSampleDisposition, "application/json",
         [](const std::string& body) {
             const json answer = json::parse(body);
             ASSERT_TRUE(answer.is_object());
             EXPECT_EQ(answer["dc:creator"], "Ann Example");
             // The metadata route answers with a single object rather than a list, and leaves the
             // content out.
             EXPECT_FALSE(answer.contains("X-TIKA:content"));
         }},
        // tika-python's parser.from_file(..., service="text").
        {"tika-python text", "PUT", "/tika", "text/plain", kSampleDisposition, "text/plain",
         [&](const std::string& body) { EXPECT_EQ(body, text); }},
        // tika-python's detector.from_buffer.
        {"tika-python detect", "PUT", "/detect/stream", "", "", "text/plain",
         [](const std::string& body) { EXPECT_EQ(body, "application/vnd.stardivision.calc"); }},
        // tika-python's check that the server is up.
        {"tika-python greeting", "GET", "/tika", "", "", "text/plain",
         [](const std::string& body) {
             EXPECT_NE(body.find("Tika Server"), std::string::npos) << body;
             EXPECT_NE(body.find("Please PUT"), std::string::npos) << body;
             EXPECT_NE(body.find("not Apache Tika"), std::string::npos) << body;
         }},
        {"tika-python version", "GET", "/version", "", "", "text/plain",
         [](const std::string& body) { EXPECT_EQ(body.rfind("sdcfilter ", 0), 0u) << body; }},
        // Solr's Tika-server backend: the recursive metadata with XHTML content,
        // asked for as JSON, with the resource name.
        {"Solr", "PUT", "/rmeta", "application/json", kSampleDisposition, "application/json",
         [](const std::string& body) {
             const json answer = json::parse(body);
             ASSERT_EQ(answer.size(), 1u);
             const std::string page = answer[0]["X-TIKA:content"];
             // The content arrives as XHTML inside a JSON string, so it passes through two parsers
             // before it is compared. If the page were malformed the helper would return no value,
             // which differs from any list.
             EXPECT_EQ(XhtmlTexts(page, "//h:div[@class='page']/h:h1"),
                       (std::vector<std::string>{"Budget", "Notes", "Sparse"}))
                 << page;
             // Picks the table by its sheet's heading and then its third row, which shows that
             // cells stay with their sheet and in column order.
             EXPECT_EQ(XhtmlTexts(page, "//h:div[h:h1='Budget']//h:tr[3]/h:td"),
                       (std::vector<std::string>{"Power", "85.5", "2009-01-15", "09:30:00"}));
             EXPECT_EQ(XhtmlTexts(page, "/h:html/h:head/h:title"), std::vector<std::string>{"Sample budget"});
             EXPECT_EQ(answer[0]["resourceName"], "sample.sdc");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        // The sample goes along with every request, GET included, so the greeting and the version
        // must come out right whatever the body holds.
        const ParserResponse response = Send(c.method, c.path, c.accept, c.disposition, kSample);
        EXPECT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.contentType, std::string(c.contentType) + "; charset=UTF-8");
        // IsParserRoute and AnswerParser are asked separately, so this catches a path that one of
        // them knows and the other does not.
        EXPECT_TRUE(IsParserRoute(c.method, c.path));
        c.check(response.body);
    }
}

TEST(TikaParserTest, AcceptAndPathChooseTheFormOfTheText) {
    const std::string text = CommandText(kSample);
    struct Case {
        const char* path;
        const char* accept;
        const char* contentType;
        const char* form;  // "text", "xhtml", "json text", "json xhtml"
    };
    // For /tika the Accept header decides, and plain text is the answer when it is empty or takes
    // anything. A path ending in text or html fixes the form of the content, and asking for JSON
    // then only wraps it. Under /rmeta the answer is JSON even when text/plain is asked for.
    const std::vector<Case> cases{
        {"/tika", "", "text/plain", "text"},
        {"/tika", "*/*", "text/plain", "text"},
        {"/tika", "text/html", "text/html", "xhtml"},
        {"/tika", "application/json", "application/json", "json text"},
        {"/tika", "text/xml", "text/xml", "xhtml"},
        {"/tika", "application/xhtml+xml", "application/xhtml+xml", "xhtml"},
        {"/tika/text", "", "text/plain", "text"},
        {"/tika/text", "application/json", "application/json", "json text"},
        {"/tika/html", "", "text/html", "xhtml"},
        {"/tika/html", "application/json", "application/json", "json xhtml"},
        {"/rmeta/html", "", "application/json", "json xhtml"},
        {"/rmeta/xml", "text/plain", "application/json", "json xhtml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.accept);
        const ParserResponse response = Send("PUT", c.path, c.accept, "", kSample);
        ASSERT_EQ(response.status, 200);
        EXPECT_EQ(response.contentType, std::string(c.contentType) + "; charset=UTF-8");
        const std::string form = c.form;
        std::string content = response.body;
        if (form.rfind("json", 0) == 0) {
            json answer = json::parse(response.body);
            // The /rmeta routes wrap the object in a list and /tika does not. Taking the first
            // entry lets both go through the same checks.
            if (answer.is_array()) answer = answer.at(0);
            EXPECT_EQ(answer["dc:title"], "Sample budget");
            content = answer["X-TIKA:content"];
        }
        // Works for both "text" and "json text", because content by now holds the bare text in
        // either case.
        if (form.ends_with("text")) {
            EXPECT_EQ(content, text);
        } else {
            // The count itself is not looked at: having a value at all means the page parsed. The
            // next line then expects one heading for each of the sample's three sheets.
            EXPECT_EQ(XhtmlTexts(content, "count(//h:table)").has_value(), true) << content;
            EXPECT_EQ(XhtmlTexts(content, "//h:div/h:h1")->size(), 3u) << content;
        }
    }
    // The ignore form still answers with the metadata, and only the content key is missing.
    const ParserResponse ignored = Send("PUT", "/rmeta/ignore", "", "", kSample);
    EXPECT_FALSE(json::parse(ignored.body).at(0).contains("X-TIKA:content"));
}

TEST(TikaParserTest, MetadataKeysAsTikaNamesThem) {
    const ParserResponse response = Send("PUT", "/meta", "application/json", kSampleDisposition, kSample);
    ASSERT_EQ(response.status, 200);
    // The whole object is compared, so a key too many fails as surely as one missing. A field
    // added to the answer must be added here too.
    const json expected = {
        {"Content-Type", "application/vnd.stardivision.calc"},
        {"resourceName", "sample.sdc"},
        {"X-TIKA:Parsed-By", "sdcfilter"},
        {"dc:creator", "Ann Example"},
        {"dcterms:created", "2008-12-31"},
        {"meta:last-author", "Bob Example"},
        {"dcterms:modified", "2009-01-15"},
        {"meta:print-date", "2009-01-16"},
        {"dc:title", "Sample budget"},
        {"dc:subject", "Household"},
        {"dc:description", "Made by examples/make_sample\nfor the sdcfilter command"},
        {"meta:keyword", "sample, budget"},
        {"custom:Project", "Demo"},
        {"custom:Reviewed", "yes"},
        {"meta:editing-duration", "PT0H42M10S"},
        {"cp:revision", "7"},
    };
    EXPECT_EQ(json::parse(response.body), expected);

    const ParserResponse csv = Send("PUT", "/meta", "text/csv", "", kSample);
    EXPECT_EQ(csv.contentType, "text/csv; charset=UTF-8");
    EXPECT_EQ(csv.body.rfind("\"Content-Type\",\"application/vnd.stardivision.calc\"\n", 0), 0u) << csv.body;
    // The value's own line break stays inside the quotes, so one record spans two lines. The
    // leading newline in the search string shows that the record starts on a line of its own.
    EXPECT_NE(csv.body.find("\n\"dc:description\",\"Made by examples/make_sample\nfor the sdcfilter command\"\n"),
              std::string::npos)
        << csv.body;

    struct KeyCase {
        const char* path;
        const char* accept;
        int status;
        const char* body;
    };
    // A single key can be written with a plain or an encoded colon. Its value comes as a bare
    // line, a JSON object or a CSV record depending on Accept; a key the document lacks answers
    // 404, and its body is not compared.
    for (const KeyCase& c : std::vector<KeyCase>{
             {"/meta/dc:creator", "", 200, "Ann Example\n"},
             {"/meta/dc%3Acreator", "", 200, "Ann Example\n"},
             {"/meta/dc:title", "application/json", 200, "{\"dc:title\":\"Sample budget\"}"},
             {"/meta/cp:revision", "text/csv", 200, "\"cp:revision\",\"7\"\n"},
             {"/meta/dc:rights", "", 404, nullptr},
         }) {
        const ParserResponse key = Send("PUT", c.path, c.accept, "", kSample);
        EXPECT_EQ(key.status, c.status) << c.path;
        if (c.body != nullptr) EXPECT_EQ(key.body, c.body) << c.path;
    }
}

TEST(TikaParserTest, HostileTextsStayText) {
    const std::string script = "<script>alert('sheet')</script>";
    const std::string image = "\"><img src=x onerror=alert(1)>";
    const std::string link = "javascript:alert(document.cookie)";
    const std::string closing = "</td></tr></table><script>x()</script>]]>&amp;";
    // Under ISO-8859-1, 0x85 is the C1 control NEL; 0x01, 0x1B and 0x7F are controls anywhere.
    const std::string controls = std::string("a\x01") + "b\x1b[31mc\x7f" + "d\x85" + "e";
    const std::string title = "</title><script>alert(1)</script>";
    const std::string author = "\" onmouseover=\"alert(1)";
    // One document carries an attack in each place a text can come from: sheet name, cells, title,
    // author, and the name and value of a user field. The file name joins them through the request
    // header.
    sdctest::Document document;
    auto& column = document.sheet(script + "\x01").column(0);
    // The control characters are pieced together with + because a hex escape swallows every hex
    // digit after it: written in one literal, \x7f followed by d would be read as a single, longer
    // number.
    column.text(0, image).text(1, link).text(2, closing).text(3, controls);
    document.info->title = title;
    document.info->creation = {author, sdctest::StoredDate(2008, 12, 31), 0};
    document.info->userFields[0] = {"<b>x", "'&'"};
    const std::string bytes = ImageOf(document);
    ParserSettings settings;
    // The encoding decides what byte 0x85 becomes. As ISO-8859-1 it is a control character, which
    // the XHTML answer is expected to replace.
    settings.encoding = "ISO-8859-1";
    // The UTF-8 form of U+FFFD, the replacement character. XML 1.0 does not allow most control
    // characters even as entities, so they cannot be escaped and have to be replaced.
    const std::string replaced = "\xEF\xBF\xBD";

    const ParserResponse html = Send("PUT", "/tika", "text/html", "attachment; filename=\"<i>.sdc\"", bytes, settings);
    ASSERT_EQ(html.status, 200) << html.body;
    // This has to come first and has to stop the test: the checks below say something about the
    // content only once the page parses.
    ASSERT_TRUE(XhtmlTexts(html.body, "/h:html").has_value()) << "not well-formed:\n" << html.body;
    // One expression gathers every element and attribute the texts try to create. An empty list
    // means that none of them became markup.
    EXPECT_EQ(XhtmlTexts(html.body, "//h:script | //h:img | //h:b | //h:i | //*[@onerror or @onmouseover]"),
              std::vector<std::string>{})
        << html.body;
    EXPECT_EQ(XhtmlTexts(html.body, "//h:h1"), std::vector<std::string>{script + replaced});
    // The parser undoes the escaping, so each cell must come back exactly as it was stored, except
    // that the four control characters have each become one replacement character.
    EXPECT_EQ(XhtmlTexts(html.body, "//h:td"),
              (std::vector<std::string>{image, link, closing,
                                        "a" + replaced + "b" + replaced + "[31mc" + replaced + "d" + replaced + "e"}));
    EXPECT_EQ(XhtmlTexts(html.body, "//h:title"), std::vector<std::string>{title});
    // An author that broke out of its attribute would end the value at the first quote. Getting
    // the full text back shows that the quotes were escaped.
    EXPECT_EQ(XhtmlTexts(html.body, "//h:meta[@name='dc:creator']/@content"), std::vector<std::string>{author});
    EXPECT_EQ(XhtmlTexts(html.body, "//h:meta[@name='custom:<b>x']/@content"), std::vector<std::string>{"'&'"});
    EXPECT_EQ(XhtmlTexts(html.body, "//h:meta[@name='resourceName']/@content"), std::vector<std::string>{"<i>.sdc"});

    // JSON keeps every text as it is, control characters escaped.
    const ParserResponse rmeta = Send("PUT", "/rmeta/text", "application/json", "", bytes, settings);
    ASSERT_EQ(rmeta.status, 200);
    const json answer = json::parse(rmeta.body).at(0);
    EXPECT_EQ(answer["dc:title"], title);
    EXPECT_EQ(answer["dc:creator"], author);
    EXPECT_EQ(answer["custom:<b>x"], "'&'");
    // The text form is expected to match the command's output for the same encoding, so nothing is
    // replaced here as it was in XHTML.
    EXPECT_EQ(answer["X-TIKA:content"], CommandText(bytes, "ISO-8859-1"));
    // Searches the raw body, not the parsed value: the character must be present only as a JSON
    // escape, though parsing brings it back.
    EXPECT_EQ(rmeta.body.find('\x01'), std::string::npos);
}

TEST(TikaParserTest, BodiesThatAreNotOursAnswer415) {
    sdctest::Document noStyles = sdcsample::SampleDocument();
    // The file is still recognised as a Calc document but cannot be read without its styles, which
    // is what separates 422 from 415.
    noStyles.styles.reset();
    struct Body {
        const char* what;
        std::string bytes;
        int status;  // 415: not ours; 422: ours but unreadable
    };
    // The bodies come closer to a real document step by step: nothing, plain text, a bare
    // signature, a file cut at 600 bytes, and a complete compound file without Calc content. Only
    // the last one, which has that content, gets past recognition.
    const std::vector<Body> bodies{
        {"nothing", "", 415},
        {"text", "Item,Amount\nRent,1200\n", 415},
        {"a compound signature and nothing more", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 415},
        {"a cut compound file", kSample.substr(0, 600), 415},
        {"a compound file of another kind", ImageOf([] {
             sdctest::Document other;
             other.calc.reset();
             return other;
         }()),
         415},
        {"a Calc document without its style stream", ImageOf(noStyles), 422},
    };
    for (const Body& body : bodies) {
        SCOPED_TRACE(body.what);
        for (const char* path : {"/tika", "/tika/html", "/rmeta", "/rmeta/text", "/meta", "/meta/dc:title"}) {
            // JSON is asked for on purpose: an error is expected as plain text whatever form the
            // client wanted.
            const ParserResponse response = Send("PUT", path, "application/json", kSampleDisposition, body.bytes);
            EXPECT_EQ(response.status, body.status) << path << ": " << response.body;
            EXPECT_EQ(response.contentType, "text/plain; charset=UTF-8");
            // One line naming the upload, as the command's messages name the file.
            EXPECT_EQ(response.body.rfind("sample.sdc: ", 0), 0u) << response.body;
            // The first line break must be the last character, so the message is exactly one line
            // and ends with a newline.
            EXPECT_EQ(response.body.find('\n'), response.body.size() - 1) << response.body;
        }
        // Detection does not fail on a foreign body: it answers 200 and names the type as unknown.
        // The document without styles is still named as Calc, since detection does not need to
        // read it in full.
        const ParserResponse detect = Send("PUT", "/detect/stream", "", "", body.bytes);
        EXPECT_EQ(detect.status, 200);
        EXPECT_EQ(detect.body, body.status == 415 ? "application/octet-stream" : "application/vnd.stardivision.calc");
    }
}

TEST(TikaParserTest, DamagedDocumentsAnswerWhatWasReadWithAWarning) {
    // A stream whose block chain ends two blocks in: what the chain holds is read.
    sdctest::Document many;
    auto& numbers = many.sheet("Many").column(0);
    // Two thousand cells make the stream long enough to be cut after its third block, while the
    // first values lie before the cut and can still be expected in the answer.
    for (uint16_t row = 0; row < 2000; ++row) numbers.number(row, row);
    const std::string broken = EndChainEarly(ImageOf(many), "StarCalcDocument");
    sdctest::Document tall;
    // A sheet name made to break a header line, in the message that names it.
    tall.sheet("Tall\r\nSet-Cookie: x=1").column(0).text(0, "top").number(65535, 1);
    // A sheet without cells is not damage, yet it also answers 200 with a warning, so a client can
    // tell an empty result from a failed one.
    sdctest::Document empty;
    empty.sheet("Empty");
    struct Case {
        const char* what;
        std::string bytes;
        const char* warning;  // the start of the warning
        const char* content;  // a text the answer still has
    };
    // Warnings are given only by their beginning, which leaves the counts and details after it
    // free to change.
    const std::vector<Case> cases{
        {"a broken block chain", broken, "damaged: stream \"StarCalcDocument\" gives ", "\n0\n1\n2\n"},
        {"a cell in the last row", ImageOf(tall), "damaged: sheet 1 ", "top"},
        {"no sheet with cells", ImageOf(empty), "no sheet holds cell data", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParserResponse response = Send("PUT", "/rmeta/text", "application/json", kSampleDisposition, c.bytes);
        // Damage does not turn the answer into an error: the client gets what could be read, and
        // the warning beside it.
        ASSERT_EQ(response.status, 200) << response.body;
        const json answer = json::parse(response.body).at(0);
        ASSERT_TRUE(answer.contains("X-TIKA:EXCEPTION:warn")) << response.body;
        const std::string warning = answer["X-TIKA:EXCEPTION:warn"];
        EXPECT_EQ(warning.rfind(c.warning, 0), 0u) << warning;
        // The case without cells expects an empty string, which is found in any text, so it only
        // requires the content key to be there.
        EXPECT_NE(answer["X-TIKA:content"].get<std::string>().find(c.content), std::string::npos)
            << answer["X-TIKA:content"].get<std::string>().substr(0, 200);
        EXPECT_EQ(answer["Content-Type"], "application/vnd.stardivision.calc");
        const std::string header = Header(response, "X-Sdcfilter-Warning");
        EXPECT_FALSE(header.empty());
        // The sheet name holds a line break followed by what looks like another header. Left in,
        // it would let a document add headers to the answer; the loop below goes further and
        // allows only printable ASCII.
        EXPECT_EQ(header.find_first_of("\r\n"), std::string::npos) << header;
        for (const char ch : header) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << header;
    }
    // A plain text body has no place for a warning and must equal the command's output, so here
    // the header alone carries it.
    const ParserResponse text = Send("PUT", "/tika", "text/plain", "", ImageOf(tall));
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, CommandText(ImageOf(tall)));
    // The text from the sheet name is still in the warning: it was made harmless by losing its
    // line break, not by being dropped.
    EXPECT_NE(Header(text, "X-Sdcfilter-Warning").find("Set-Cookie"), std::string::npos);
}

TEST(TikaParserTest, DocumentsPastALimitOrLockedAnswer422) {
    ParserSettings fewCells;
    // The sample has more than three cells, so reading its content has to stop at this limit.
    fewCells.read.maxCells = 3;
    sdctest::Document locked = sdcsample::SampleDocument();
    locked.info->protection = 1;
    for (const char* path : {"/tika", "/tika/html", "/rmeta/text", "/meta"}) {
        // /meta keeps no cell, so no count of cells stops it.
        const ParserResponse limited = Send("PUT", path, "", "", kSample, fewCells);
        if (std::string(path) == "/meta") {
            EXPECT_EQ(limited.status, 200) << limited.body;
        } else {
            EXPECT_EQ(limited.status, 422) << path;
            // The message names the command's option, so whoever runs the server can see which
            // limit to raise.
            EXPECT_NE(limited.body.find("--max-cells"), std::string::npos) << limited.body;
        }
        // Sent with default settings, so the lock alone causes the refusal. Unlike the cell limit
        // it applies to /meta as well.
        const ParserResponse protectedAnswer = Send("PUT", path, "", "", ImageOf(locked));
        EXPECT_EQ(protectedAnswer.status, 422) << path;
        EXPECT_NE(protectedAnswer.body.find("password"), std::string::npos) << protectedAnswer.body;
    }
}

// The server's workers answer uploads side by side.
TEST(TikaParserTest, UploadsAnsweredAtOnceGetTheirOwnAnswers) {
    sdctest::Document other = sdcsample::SampleDocument();
    other.info->title = "Another title";
    const std::vector<std::string> bodies{kSample, ImageOf(other)};
    std::vector<std::string> expected;
    // The expected answers are made one after another before any thread starts, so they cannot be
    // affected by what the test is looking for.
    for (const std::string& body : bodies) expected.push_back(Send("PUT", "/rmeta/text", "", "", body).body);
    // If both documents gave the same answer, a mix-up between requests would go unseen.
    ASSERT_NE(expected[0], expected[1]);
    constexpr int kWorkers = 8;
    constexpr int kRequestsEach = 6;
    // Each worker counts in its own slot, so no lock is needed, and the totals are read only after
    // the threads have ended.
    std::vector<int> mismatches(kWorkers, 0);
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        // The worker's number is captured by value because the loop changes it while threads are
        // starting. The rest is captured by reference and stays alive until the joins below.
        workers.emplace_back([&, worker] {
            for (int i = 0; i < kRequestsEach; ++i) {
                // Alternates the two documents and shifts the order by worker: worker 0 sends 0,
                // 1, 0 and worker 1 sends 1, 0, 1, so different uploads are likely to be in
                // progress together.
                const size_t which = static_cast<size_t>(worker + i) % bodies.size();
                if (Send("PUT", "/rmeta/text", "", "", bodies[which]).body != expected[which]) ++mismatches[worker];
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(mismatches, std::vector<int>(kWorkers, 0));
}

TEST(TikaParserTest, RoutesAndMethods) {
    // A request is a route only if path and method both fit. A known path with the wrong method
    // answers 405 and lists the methods it does take, while an unknown path answers 404.
    struct Case {
        const char* method;
        const char* path;
        bool route;
        int status;  // for a body that is no document
        const char* allow;
    };
    // A query string does not affect the choice of route. Under /meta exactly one key must follow,
    // so an empty key and a second slash both give 404. The detection route answers 200 even
    // though the body is no document.
    const std::vector<Case> cases{
        {"GET", "/tika", true, 200, ""},           {"GET", "/version", true, 200, ""},
        {"PUT", "/tika?x=1", true, 415, ""},       {"PUT", "/meta/dc:title", true, 415, ""},
        {"PUT", "/detect/stream", true, 200, ""},  {"POST", "/tika", false, 405, "GET, PUT"},
        {"GET", "/rmeta/text", false, 405, "PUT"}, {"PUT", "/version", false, 405, "GET"},
        {"PUT", "/meta/a/b", false, 404, ""},      {"PUT", "/meta/", false, 404, ""},
        {"PUT", "/unknown", false, 404, ""},       {"GET", "/", false, 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(IsParserRoute(c.method, c.path), c.route);
        const ParserResponse response = Send(c.method, c.path, "", "", "no document");
        EXPECT_EQ(response.status, c.status);
        // An empty expectation means that the header must be missing or empty, so this also checks
        // that Allow is not sent along with other answers.
        EXPECT_EQ(Header(response, "Allow"), c.allow);
    }
}

}  // namespace
}  // namespace sdcserve
