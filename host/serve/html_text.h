// Text of a document made safe for the page: every text the server writes
// into HTML passes through here, as element text or attribute value alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sdcserve {

// Appends `text` as HTML text: bytes that are not UTF-8 become U+FFFD; &, <,
// >, " and ' become references; control characters (other than tab and line
// breaks) are written visibly as \xHH, so that a text never reaches the page
// as markup, nor as an invisible terminal escape.
void AppendHtml(std::string& out, std::string_view text);
[[nodiscard]] std::string Html(std::string_view text);
// Appends `text` with the words of `marks` marked (<mark>), matched without
// regard to ASCII case; the rest escaped as AppendHtml does.
void AppendMarkedHtml(std::string& out, std::string_view text, const std::vector<std::string>& marks);
// A query string's value: letters, digits and -._~ as they are, other bytes %HH.
[[nodiscard]] std::string UrlValue(std::string_view text);
// The plain words of a query (not its filters nor operators), for marking.
[[nodiscard]] std::vector<std::string> QueryWords(std::string_view query);

}  // namespace sdcserve
