// Case folding by the C library's Unicode tables (the C.UTF-8 locale).
#include "archive/output_files.h"

#include <locale.h>
#include <wctype.h>

namespace sdctool {
namespace {

// The code points of valid UTF-8 (the names are made valid before they get here).
std::u32string CodePoints(std::string_view utf8) {
    std::u32string points;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells the length of the sequence: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives
        // 4.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask drops the length bits of the lead, leaving 0x1F, 0x0F or 0x07 for lengths 2 to
        // 4. For C3 A4 the lead gives 3, and the next byte makes it 3 * 64 + 0x24 = 0xE4.
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        // The second bound keeps a sequence cut off at the end from being read past the text.
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

std::string CaseFolded(std::string_view utf8) {
    // Made once, on the first call, and kept for the life of the process. It is null where the
    // system lacks this locale.
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string folded;
    folded.reserve(utf8.size());
    for (char32_t point : CodePoints(utf8)) {
        if (point < 0x80) {
            // ASCII is folded by hand, so it comes out the same with or without the locale.
            AppendUtf8(folded, point >= 'a' && point <= 'z' ? point - 0x20 : point);
        } else {
            // U+00E4 becomes U+00C4, written as C3 84. Without the locale the character stays as
            // it is, and names differing only in its case remain different.
            AppendUtf8(folded, unicode != nullptr ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(point), unicode))
                                                  : point);
        }
    }
    return folded;
}

}  // namespace sdctool
