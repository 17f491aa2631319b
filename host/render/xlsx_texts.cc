#include "render/xlsx_texts.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

namespace sdchost {
namespace {

constexpr gunichar kReplacementCharacter = 0xFFFD;
constexpr size_t kFormLength = 7;  // _xHHHH_

bool Hex(char c) { return g_ascii_isxdigit(c) != 0; }

// Whether `text` at `at` starts a _xHHHH_ form.
bool FormAt(std::string_view text, size_t at) {
    if (at + kFormLength > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return false;
    for (size_t i = 2; i < 6; ++i) {
        if (!Hex(text[at + i])) return false;
    }
    return true;
}

void AppendForm(std::string& out, unsigned unit) {
    char form[16];
    std::snprintf(form, sizeof form, "_x%04X_", unit & 0xFFFF);
    out.append(form, kFormLength);
}

}  // namespace

std::string XlsxText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const char* begin = utf8.data();
    const char* end = begin + utf8.size();
    for (const char* at = begin; at < end;) {
        // GLib takes a NUL byte for a cut character; it is U+0000 here.
        const gunichar c = *at == '\0' ? 0 : g_utf8_get_char_validated(at, end - at);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            char bytes[6];
            out.append(bytes, static_cast<size_t>(g_unichar_to_utf8(kReplacementCharacter, bytes)));
            ++at;
            continue;
        }
        const char* next = g_utf8_next_char(at);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF ||
            (c == '_' && FormAt(utf8, static_cast<size_t>(at - begin)))) {
            AppendForm(out, c);
        } else {
            out.append(at, next);
        }
        at = next;
    }
    return out;
}

std::string CutXlsxText(std::string_view escaped, size_t characters) {
    size_t used = 0;
    size_t at = 0;
    while (at < escaped.size() && used < characters) {
        if (FormAt(escaped, at)) {
            if (used + kFormLength > characters) break;
            used += kFormLength;
            at += kFormLength;
        } else {
            ++used;
            at += static_cast<size_t>(g_utf8_skip[static_cast<unsigned char>(escaped[at])]);
        }
    }
    return std::string(escaped.substr(0, std::min(at, escaped.size())));
}

}  // namespace sdchost
