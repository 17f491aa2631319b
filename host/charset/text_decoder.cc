// What every platform's decoder shares: texts split at the codes that are no
// byte, and UTF-8 checking. The character set conversion itself is in
// text_decoder_posix.cc (iconv) and text_decoder_windows.cc (code pages).
#include "charset/text_decoder.h"

#include <algorithm>

namespace sdchost {
namespace {

constexpr std::string_view kReplacement = kReplacementCharacter;
// Codes below this are ASCII.
constexpr int kAsciiEnd = 0x80;

// Length of the valid UTF-8 sequence at the start of `bytes`, 0 if broken.
size_t Utf8SequenceLength(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    uint32_t code = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool TextDecoder::AsciiUnchanged() {
    if (asciiUnchanged_ == AsciiCheck::unknown) {
        // Most character sets keep the ASCII bytes as they are, so a text of
        // them alone needs no conversion; a set that does not (EBCDIC, or one
        // where a byte shifts to another alphabet) is converted every time.
        std::string ascii;
        for (int byte = 0; byte < kAsciiEnd; ++byte) ascii.push_back(static_cast<char>(byte));
        bool unchanged = true;
        for (int byte = 0; byte < kAsciiEnd && unchanged; ++byte) {
            std::string one;
            DecodeBytes(ascii.data() + byte, 1, one);
            unchanged = one == ascii.substr(static_cast<size_t>(byte), 1);
        }
        asciiUnchanged_ = unchanged ? AsciiCheck::unchanged : AsciiCheck::converted;
    }
    return asciiUnchanged_ == AsciiCheck::unchanged;
}

std::string TextDecoder::Decode(std::span<const uint16_t> codes) {
    std::string out;
    DecodeInto(codes, out);
    return out;
}

void TextDecoder::DecodeInto(std::span<const uint16_t> codes, std::string& out) {
    // One pass copies the codes as bytes and notes whether all were ASCII,
    // which is then the answer where the character set keeps ASCII.
    out.resize(codes.size());
    uint16_t seen = 0;
    for (size_t at = 0; at < codes.size(); ++at) {
        seen |= codes[at];
        out[at] = static_cast<char>(codes[at]);
    }
    if (seen < kAsciiEnd && AsciiUnchanged()) return;
    out.clear();
    std::string run;
    for (uint16_t code : codes) {
        if (code <= 0xFF) {
            run.push_back(static_cast<char>(code));
            continue;
        }
        DecodeBytes(run.data(), run.size(), out);
        run.clear();
        out.append(kReplacement);
    }
    DecodeBytes(run.data(), run.size(), out);
}

std::string TextDecoder::Decode(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < kAsciiEnd; }) &&
        AsciiUnchanged()) {
        return std::string(bytes);
    }
    std::string out;
    DecodeBytes(bytes.data(), bytes.size(), out);
    return out;
}

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            out.append(kReplacement);
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace sdchost
