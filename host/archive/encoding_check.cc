#include "archive/encoding_check.h"

#include <array>
#include <string_view>

namespace sdctool {
namespace {

// Byte runs that a multi-byte set reads as fewer characters: "A" in UTF-16 and
// UTF-32 of either byte order, and a lead byte with its follower in UTF-8 (ä),
// Shift_JIS (あ), GBK and EUC-KR, Big5 and EUC-JP; and the shifted sets'
// sequences for one character or none, in UTF-7 and ISO-2022-JP and -KR.
constexpr std::array<std::string_view, 11> kProbes = {
    std::string_view("A\0B\0", 4),     std::string_view("\0\0\0A", 4), std::string_view("A\0\0\0", 4),
    std::string_view("\xC3\xA4"),     std::string_view("\x82\xA0"),   std::string_view("\xB0\xA1"),
    std::string_view("\xA4\x40"),     std::string_view("\xA4\xA2"),   std::string_view("+AEE-"),
    std::string_view("\x1B$B$\""),    std::string_view("\x1B$)C"),
};

size_t CharactersOf(const std::string& utf8) {
    size_t characters = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    return characters;
}

}  // namespace

bool IsSingleByte(sdchost::TextDecoder& decoder) {
    for (const std::string_view probe : kProbes) {
        if (CharactersOf(decoder.Decode(probe)) < probe.size()) return false;
    }
    return true;
}

}  // namespace sdctool
