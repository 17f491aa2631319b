/*
 * Builds the API's answers as JSON text by appending to one string, member by member. Punctuation
 * is split between caller and helper: a member spelled out here carries its leading comma in the
 * literal, while AppendJsonTextMember is called without one and has to follow an earlier member.
 * The functions that return a string give a complete object ending in a line feed; AppendHitJson
 * adds a bare object, which SearchJson sets in its array.
 */
#include "serve/api_json.h"

#include "charset/text_decoder.h"
#include "index/index_schema.h"
#include "index/search_json.h"
#include "render/json_renderer.h"
#include "render/value_text.h"

namespace sdcserve {
namespace {

// A JSON text the index stores (written by our own renderer), or null.
std::string StoredJson(const std::string& json) { return json.empty() ? std::string("null") : json; }

}  // namespace

void AppendHitJson(std::string& out, const sdchost::SearchHit& hit, int64_t documentId) {
    out += "{\"document\":" + std::to_string(documentId) + ",";
    sdchost::AppendHitMembers(out, hit);
    out.push_back('}');
}

// ids[i] belongs to hits[i], so `ids` must have at least as many entries as `hits`. `total` is
// given apart from the hits: with 45 matches, limit 20 and offset 40, the array would hold just
// five.
std::string SearchJson(const std::vector<sdchost::SearchHit>& hits, const std::vector<int64_t>& ids, uint64_t total,
                       const sdchost::SearchPage& page) {
    std::string out = "{\"total\":" + std::to_string(total) + ",\"limit\":" + std::to_string(page.limit) +
                      ",\"offset\":" + std::to_string(page.offset) + ",\"hits\":[";
    for (size_t i = 0; i < hits.size(); ++i) {
        if (i > 0) out.push_back(',');
        AppendHitJson(out, hits[i], ids[i]);
    }
    out += "]}\n";
    return out;
}

std::string DocumentJson(const IndexedDocument& document) {
    std::string out = "{\"id\":" + std::to_string(document.id) + ",\"path\":";
    // A path can hold bytes that are not UTF-8, so it is made valid before it is escaped.
    sdchost::AppendJsonString(out, sdchost::ValidUtf8(document.path));
    out += ",\"size\":" + std::to_string(document.size);
    sdchost::AppendJsonTextMember(out, "sha256", document.sha256);
    out += ",\"status\":" + std::to_string(document.status);
    sdchost::AppendJsonTextMember(out, "statusName", document.statusName);
    sdchost::AppendJsonTextMember(out, "message", document.message);
    sdchost::AppendJsonTextMember(out, "indexedAt", document.indexedAt);
    sdchost::AppendJsonTextMember(out, "fileType", document.fileType);
    out += ",\"cells\":" + std::to_string(document.cellCount);
    // Goes in raw, not quoted: the stored text has to be a whole JSON value already, and an empty
    // one becomes null so that the member still has a value.
    out += ",\"properties\":" + StoredJson(document.propertiesJson);
    out += ",\"versions\":" + StoredJson(document.versionsJson);
    out += ",\"sheets\":[";
    for (size_t i = 0; i < document.sheets.size(); ++i) {
        const IndexedSheet& sheet = document.sheets[i];
        if (i > 0) out.push_back(',');
        out += "{\"number\":" + std::to_string(sheet.number);
        sdchost::AppendJsonTextMember(out, "name", sheet.name);
        out += ",\"rows\":" + std::to_string(sheet.rows) + ",\"columns\":" + std::to_string(sheet.columns);
        sdchost::AppendJsonTextMember(out, "usedRange", sheet.usedRange);
        out.push_back('}');
    }
    out += "]}\n";
    return out;
}

std::string WindowJson(const IndexedDocument& document, const IndexedSheet& sheet, const CellWindow& window,
                       const std::vector<WindowCell>& cells) {
    std::string out = "{\"document\":" + std::to_string(document.id) + ",\"sheet\":" + std::to_string(sheet.number);
    sdchost::AppendJsonTextMember(out, "name", sheet.name);
    // Rows and columns count from 0 inside and from 1 in the answer, and the last ones are
    // included: rows 0 to 9 of columns 0 to 2 give A1:C10.
    sdchost::AppendJsonTextMember(out, "range",
                                  ColumnLetters(window.firstColumn) + std::to_string(window.firstRow + 1) + ":" +
                                      ColumnLetters(window.lastColumn) + std::to_string(window.lastRow + 1));
    out += ",\"cells\":[";
    // Positions without an entry in `cells` are not filled in, so each object names its own place.
    for (size_t i = 0; i < cells.size(); ++i) {
        const WindowCell& cell = cells[i];
        if (i > 0) out.push_back(',');
        out += "{\"cell\":";
        sdchost::AppendJsonString(out, ColumnLetters(cell.column) + std::to_string(cell.row + 1));
        out += ",\"row\":" + std::to_string(cell.row + 1) + ",\"column\":" + std::to_string(cell.column + 1);
        sdchost::AppendJsonTextMember(out, "kind", sdchost::KindName(cell.kind));
        sdchost::AppendJsonTextMember(out, "text", cell.text);
        out += ",\"value\":" + sdchost::JsonValue(cell.value) + "}";
    }
    out += "]}\n";
    return out;
}

std::string ErrorJson(std::string_view message) {
    std::string out = "{\"error\":";
    sdchost::AppendJsonString(out, sdchost::ValidUtf8(message));
    out += "}\n";
    return out;
}

}  // namespace sdcserve
