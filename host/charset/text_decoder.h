// Turns the document's 8-bit texts into UTF-8. The filter hands every text over
// as the document's own character codes; the host knows (or is told) which
// character set they are in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sdchost {

inline constexpr const char* kDefaultDocumentEncoding = "WINDOWS-1252";
// U+FFFD in UTF-8: what stands for a character that cannot be decoded.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

class TextDecoder {
public:
    // Null with a message when the character set is not known.
    static std::unique_ptr<TextDecoder> Create(const std::string& encoding, std::string& error);
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // Character codes as the filter sent them. Codes above 255 are no byte of
    // the document (the filter's end-of-data value) and become U+FFFD, as do
    // byte sequences the character set does not define.
    [[nodiscard]] std::string Decode(std::span<const uint16_t> codes);
    // The same into `out` (replacing what it held), whose buffer is reused.
    void DecodeInto(std::span<const uint16_t> codes, std::string& out);
    [[nodiscard]] std::string Decode(std::string_view bytes);

    [[nodiscard]] const std::string& encoding() const { return encoding_; }

private:
    struct Converter;  // the platform's conversion state
    TextDecoder(std::unique_ptr<Converter> converter, std::string encoding);
    void DecodeBytes(const char* bytes, size_t size, std::string& out);
    // Whether every ASCII byte decodes as itself, found on first use.
    [[nodiscard]] bool AsciiUnchanged();
    enum class AsciiCheck { unknown, unchanged, converted };
    AsciiCheck asciiUnchanged_ = AsciiCheck::unknown;

    std::unique_ptr<Converter> converter_;
    std::string encoding_;
};

// Any byte string made into valid UTF-8, broken sequences replaced by U+FFFD
// (for file names and other texts that come from outside a document).
[[nodiscard]] std::string ValidUtf8(std::string_view bytes);

}  // namespace sdchost
