/*
 * Escapes text for HTML and URLs, and picks from a search query the words to highlight. The HTML
 * functions first repair the text to valid UTF-8, then escape it byte by byte. QueryWords gives
 * lower-case words, which AppendMarkedHtml relies on when it searches a lower-case copy of the
 * text.
 */
#include "serve/html_text.h"

#include "charset/text_decoder.h"

#include <algorithm>

namespace sdcserve {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendValidHtml(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\t':
        case '\n':
        case '\r': out.push_back(c); break;
        default:
            // Compared unsigned, so the bytes of multi-byte characters (0x80 and up) pass through
            // unchanged; 0x1B comes out as \x1B.
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\x";
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 15]);
            } else {
                out.push_back(c);
            }
        }
    }
}

// ASCII only and byte for byte, so an offset found in the lower-case copy is the same offset in
// the original.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

}  // namespace

void AppendHtml(std::string& out, std::string_view text) { AppendValidHtml(out, sdchost::ValidUtf8(text)); }

std::string Html(std::string_view text) {
    std::string out;
    AppendHtml(out, text);
    return out;
}

void AppendMarkedHtml(std::string& out, std::string_view text, const std::vector<std::string>& marks) {
    const std::string valid = sdchost::ValidUtf8(text);
    std::string lower(valid);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    size_t at = 0;
    while (at < valid.size()) {
        // The earliest mark from here, the longest of those that start there.
        size_t best = std::string::npos;
        size_t length = 0;
        for (const std::string& mark : marks) {
            if (mark.empty()) continue;
            const size_t found = lower.find(mark, at);
            // With the marks "report" and "reports", "Reports due" matches both at 0 and the
            // longer wins. A mark not found gives npos, which never replaces a real position.
            // Empty marks are skipped above, so each match moves `at` forward.
            if (found < best || (found == best && mark.size() > length)) {
                best = found;
                length = mark.size();
            }
        }
        if (best == std::string::npos) break;
        AppendValidHtml(out, std::string_view(valid).substr(at, best - at));
        out += "<mark>";
        AppendValidHtml(out, std::string_view(valid).substr(best, length));
        out += "</mark>";
        at = best + length;
    }
    AppendValidHtml(out, std::string_view(valid).substr(std::min(at, valid.size())));
}

// Works on bytes: a space becomes %20, not '+', and a two-byte letter becomes two escapes.
std::string UrlValue(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

// `"Net Total" OR amount* type:pdf` gives "net total" and "amount": a quoted phrase stays one
// word, the operator is dropped, one trailing '*' is cut and the filter is left out.
std::vector<std::string> QueryWords(std::string_view query) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool filter = false;
    auto finish = [&] {
        if (!filter && !word.empty() && word != "and" && word != "or" && word != "not") {
            if (word.back() == '*') word.pop_back();
            if (!word.empty()) words.push_back(word);
        }
        word.clear();
        filter = false;
    };
    for (const char c : query) {
        if (c == '"') {
            quoted = !quoted;
            // Only the closing quote ends a word, so in name:"a b" the filter flag still holds and
            // the whole value is dropped.
            if (!quoted) finish();
        } else if (!quoted && (c == ' ' || c == '\t' || c == '(' || c == ')')) {
            finish();
        } else if (!quoted && c == ':') {
            filter = true;  // name:value narrows; it is not a word of the text
        } else {
            word.push_back(Lower(c));
        }
    }
    // Ends the last word, which no separator follows; an unclosed quote's text is taken as one
    // word.
    finish();
    return words;
}

}  // namespace sdcserve
