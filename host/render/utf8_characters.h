// The characters of a UTF-8 text as the workbook writers meet them: a NUL
// byte is the character U+0000 (GLib would take it for the end of the text),
// and each byte that starts no valid character is one U+FFFD.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string_view>

namespace sdchost {

inline constexpr gunichar kReplacementCodePoint = 0xFFFD;
inline constexpr std::string_view kReplacementCodePointUtf8 = "\xEF\xBF\xBD";

// Calls visit(code, bytes, offset) for each character: `bytes` is its UTF-8
// form (the replacement character's for a byte that is not UTF-8) and
// `offset` where it starts in `utf8`.
template <typename Visit>
void ForEachCharacter(std::string_view utf8, Visit&& visit) {
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    for (const char* at = begin; at < end;) {
        const gunichar c = *at == '\0' ? 0 : g_utf8_get_char_validated(at, end - at);
        const size_t offset = static_cast<size_t>(at - begin);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            visit(kReplacementCodePoint, kReplacementCodePointUtf8, offset);
            ++at;
            continue;
        }
        const char* next = c == 0 ? at + 1 : g_utf8_next_char(at);
        visit(c, std::string_view(at, static_cast<size_t>(next - at)), offset);
        at = next;
    }
}

}  // namespace sdchost
