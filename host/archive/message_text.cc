/*
 * Builds the pieces of text that messages use for names. QuotedName leaves a plain name bare and
 * otherwise quotes and escapes it, DocumentName adds the case of standard input, and SheetList
 * numbers and quotes every sheet it shows.
 */
#include "archive/message_text.h"

#include "charset/text_decoder.h"

#include <cstdio>

namespace sdctool {
namespace {

constexpr std::string_view kStandardInputName = "standard input";

bool NeedsQuotes(std::string_view name) {
    // An empty name shows as "" rather than as a gap in the message.
    if (name.empty()) return true;
    for (const char c : name) {
        // Unsigned, since bytes above 0x7F may be negative as char and would pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"') return true;
    }
    return false;
}

void AppendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            // A backslash alone does not call for quotes: a\b stays as it is, while a\b c becomes
            // "a\\b c".
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
}

}  // namespace

std::string QuotedName(std::string_view name) {
    const std::string utf8 = sdchost::ValidUtf8(name);
    if (!NeedsQuotes(utf8)) return utf8;
    std::string quoted = "\"";
    AppendEscaped(quoted, utf8);
    quoted.push_back('"');
    return quoted;
}

std::string DocumentName(std::string_view path) {
    return path == "-" ? std::string(kStandardInputName) : QuotedName(path);
}

std::string SheetList(const std::vector<std::string>& names) {
    if (names.empty()) return "none";
    std::string list;
    // With 32 names, 30 are listed and " and 2 more" follows.
    const size_t shown = std::min(names.size(), kMostListedSheets);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0) list += ", ";
        std::string quoted = "\"";
        AppendEscaped(quoted, sdchost::ValidUtf8(names[i]));
        list += std::to_string(i + 1) + " " + quoted + "\"";
    }
    if (names.size() > shown) list += " and " + std::to_string(names.size() - shown) + " more";
    return list;
}

}  // namespace sdctool
