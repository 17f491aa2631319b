// The JSON of the index's answers, one writer for every client that gives
// them: `sdcfilter search --json` and the server's API write a hit and the
// index's status with the same members, so a script can read either. Every
// text of a document goes out as a JSON string (valid UTF-8, escaped).
#pragma once

#include "index/index_search.h"

#include <optional>
#include <string>
#include <string_view>

namespace sdchost {

// A stored value as JSON: its shortest exact form, null when there is none,
// and an infinity (which JSON has no number for) as a string, "Infinity",
// as the document's own JSON writes it.
[[nodiscard]] std::string JsonValue(const std::optional<double>& value);
// ,"name":"text" — the text made valid UTF-8 first.
void AppendJsonTextMember(std::string& out, std::string_view name, std::string_view text);
// A hit's members, "path" first and "context" last, without the braces
// around them: a client may put its own members before them.
void AppendHitMembers(std::string& out, const SearchHit& hit);
// What the index holds, as one JSON object on a line.
[[nodiscard]] std::string IndexStatusJson(const IndexStatus& status);

}  // namespace sdchost
