/*
 * Appends search hits and the index's status as JSON text to a string. Most text members go
 * through AppendJsonTextMember, which puts the comma first, so they can only follow a member that
 * is already written. Numbers that may be absent or not finite go through JsonValue.
 * IndexStatusJson returns a whole object, while AppendHitMembers leaves the braces to its caller.
 */
#include "index/search_json.h"

#include "charset/text_decoder.h"
#include "index/index_schema.h"
#include "render/json_renderer.h"
#include "render/value_text.h"

#include <cmath>

namespace sdchost {
namespace {

// An absent text becomes null, while a present but empty one stays "", so a reader can tell the
// two apart and finds the member either way.
void AppendOptionalTextMember(std::string& out, std::string_view name, const std::optional<std::string>& text) {
    if (text) return AppendJsonTextMember(out, name, *text);
    out.push_back(',');
    AppendJsonString(out, name);
    out += ":null";
}

}  // namespace

std::string JsonValue(const std::optional<double>& value) {
    if (!value) return "null";
    // NaN fails this test as an infinity does, so both leave as quoted strings.
    if (std::isfinite(*value)) return NumberText(*value);
    std::string quoted;
    AppendJsonString(quoted, NumberText(*value));
    return quoted;
}

// The name is escaped but not repaired as the text is, so it must be valid UTF-8 already.
void AppendJsonTextMember(std::string& out, std::string_view name, std::string_view text) {
    out.push_back(',');
    AppendJsonString(out, name);
    out.push_back(':');
    AppendJsonString(out, ValidUtf8(text));
}

void AppendHitMembers(std::string& out, const SearchHit& hit) {
    // No comma stands before this first member: a caller that writes members of its own ahead of
    // it must end them with one.
    out += "\"path\":";
    AppendJsonString(out, ValidUtf8(hit.path));
    AppendJsonTextMember(out, "sheet", hit.sheetName);
    out += ",\"sheetNumber\":" + std::to_string(hit.sheetNumber);
    AppendJsonTextMember(out, "address", hit.address);
    AppendJsonTextMember(out, "cell", hit.cell);
    out += ",\"row\":" + std::to_string(hit.row) + ",\"column\":" + std::to_string(hit.column);
    AppendJsonTextMember(out, "kind", KindName(hit.kind));
    // An empty field name counts as none and is written as null, not as "".
    if (hit.field.empty()) {
        out += ",\"field\":null";
    } else {
        AppendJsonTextMember(out, "field", hit.field);
    }
    AppendJsonTextMember(out, "text", hit.text);
    out += ",\"value\":" + JsonValue(hit.value);
    AppendOptionalTextMember(out, "columnLabel", hit.columnLabel);
    AppendOptionalTextMember(out, "rowLabel", hit.rowLabel);
    out += ",\"rank\":" + JsonValue(hit.rank);
    out += ",\"context\":[";
    // A hit without neighbours still gets its array, as [].
    for (size_t i = 0; i < hit.context.size(); ++i) {
        const NearbyCell& nearby = hit.context[i];
        if (i > 0) out.push_back(',');
        out += "{\"cell\":";
        AppendJsonString(out, nearby.address);
        out += ",\"row\":" + std::to_string(nearby.row) + ",\"column\":" + std::to_string(nearby.column);
        AppendJsonTextMember(out, "text", nearby.text);
        out.push_back('}');
    }
    out.push_back(']');
}

std::string IndexStatusJson(const IndexStatus& status) {
    // The first member is written by hand with the opening brace, so that those after it can each
    // begin with a comma.
    std::string out = "{\"documents\":" + std::to_string(status.documents) +
                      ",\"sheets\":" + std::to_string(status.sheets) + ",\"cells\":" + std::to_string(status.cells);
    AppendJsonTextMember(out, "updatedAt", status.updatedAt);
    AppendJsonTextMember(out, "toolVersion", status.toolVersion);
    out += status.valueIndex ? ",\"valueIndex\":true" : ",\"valueIndex\":false";
    out += ",\"notWhole\":[";
    for (size_t i = 0; i < status.notWhole.size(); ++i) {
        if (i > 0) out.push_back(',');
        out += "{\"path\":";
        AppendJsonString(out, ValidUtf8(status.notWhole[i].path));
        AppendJsonTextMember(out, "status", status.notWhole[i].statusName);
        AppendJsonTextMember(out, "message", status.notWhole[i].message);
        out.push_back('}');
    }
    out += "]}\n";
    return out;
}

}  // namespace sdchost
