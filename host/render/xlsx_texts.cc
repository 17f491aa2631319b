/*
 * Escapes a text for XLSX, then shortens the result: CutXlsxText takes XlsxText's output, where a
 * form spelled out in the source already has its underscore escaped, so each form it meets is one
 * escape.
 */
#include "render/xlsx_texts.h"

#include "render/utf8_characters.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>

namespace sdchost {
namespace {

constexpr size_t kFormLength = 7;  // _xHHHH_

bool Hex(char c) { return g_ascii_isxdigit(c) != 0; }

// Whether `text` at `at` starts a _xHHHH_ form.
bool FormAt(std::string_view text, size_t at) {
    // The length test comes first, as it makes the fixed indexes up to at + 6 valid.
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
    ForEachCharacter(utf8, [&](gunichar c, std::string_view bytes, size_t offset) {
        // The form test reads the source at the character's offset, not `out`, so a literal
        // _x0041_ becomes _x005F_x0041_.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF || (c == '_' && FormAt(utf8, offset))) {
            AppendForm(out, c);
        } else {
            out.append(bytes);
        }
    });
    return out;
}

std::string CutXlsxText(std::string_view escaped, size_t characters) {
    size_t used = 0;
    size_t at = 0;
    while (at < escaped.size() && used < characters) {
        if (FormAt(escaped, at)) {
            // With a limit of 8, ab_x0001_ has used 2 and the form would make 9, so only ab is
            // kept.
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
