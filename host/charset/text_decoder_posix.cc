// Character set conversion through iconv, which knows every name the C
// library's locales know.
#include "charset/text_decoder.h"

#include <cerrno>
#include <iconv.h>

namespace sdchost {

struct TextDecoder::Converter {
    // Closed by the destructor of TextDecoder; the struct itself releases nothing.
    iconv_t descriptor;
};

namespace {

constexpr std::string_view kReplacement = kReplacementCharacter;
// iconv_open reports failure with this value, not with null.
const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::Create(const std::string& encoding, std::string& error) {
    iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    if (converter == kNoConverter) {
        error = "unknown character set: " + encoding;
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<TextDecoder>(new TextDecoder(std::make_unique<Converter>(Converter{converter}), encoding));
}

TextDecoder::TextDecoder(std::unique_ptr<Converter> converter, std::string encoding)
    : converter_(std::move(converter)), encoding_(std::move(encoding)) {}

TextDecoder::~TextDecoder() { iconv_close(converter_->descriptor); }

// Appends to `out` without clearing it, because DecodeInto passes one text as several runs with
// replacement characters between them.
void TextDecoder::DecodeBytes(const char* bytes, size_t size, std::string& out) {
    iconv(converter_->descriptor, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state per text
    char buffer[1024];
    char* in = const_cast<char*>(bytes);
    size_t inLeft = size;
    while (inLeft > 0) {
        char* target = buffer;
        size_t targetLeft = sizeof buffer;
        const size_t result = iconv(converter_->descriptor, &in, &inLeft, &target, &targetLeft);
        // Taken before the result is looked at: iconv may have converted good characters ahead of
        // the one it stopped at.
        out.append(buffer, static_cast<size_t>(target - buffer));
        if (result != static_cast<size_t>(-1)) continue;
        // Only the buffer was full; it has just been emptied, so the next pass goes on from where
        // `in` stands.
        if (errno == E2BIG) continue;
        // An undefined or cut-off sequence: mark it and go on after its first byte.
        out.append(kReplacement);
        // In UTF-8, the bytes C3 28 thus give U+FFFD and then "(", as only C3 is skipped.
        ++in;
        --inLeft;
        iconv(converter_->descriptor, nullptr, nullptr, nullptr, nullptr);
    }
    // With no input, iconv writes out what it still holds for the end of the text.
    char* target = buffer;
    size_t targetLeft = sizeof buffer;
    iconv(converter_->descriptor, nullptr, nullptr, &target, &targetLeft);
    out.append(buffer, static_cast<size_t>(target - buffer));
}

}  // namespace sdchost
