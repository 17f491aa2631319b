// Character set conversion through the code pages of Windows
// (MultiByteToWideChar, WideCharToMultiByte), the character set named as iconv
// names it: "WINDOWS-1252", "CP1252", "ISO-8859-1", "LATIN1", "UTF-8", "CP437",
// "IBM850", "SHIFT_JIS", ... Texts come out as they do through iconv: a byte
// sequence the character set does not define becomes U+FFFD and decoding goes
// on after its first byte.
#include "charset/text_decoder.h"

#include <windows.h>

#include <array>
#include <optional>

namespace sdchost {

struct TextDecoder::Converter {
    UINT codePage;
    bool isoLatin;  // the ISO 8859 sets define 0x80..0x9F as the C1 controls
};

namespace {

constexpr UINT kIsoLatinBase = 28590;  // ISO-8859-n is code page 28590 + n
constexpr UINT kIsoLatinLast = 28605;
constexpr UINT kUsAscii = 20127;
constexpr UINT kKoi8R = 20866;
constexpr UINT kKoi8U = 21866;
constexpr UINT kMacRoman = 10000;
constexpr UINT kShiftJis = 932;
constexpr UINT kGbk = 936;
constexpr UINT kUnifiedHangul = 949;  // EUC-KR and its extension
constexpr UINT kBig5 = 950;
constexpr UINT kEucJp = 20932;

struct NamedCodePage {
    const char* name;  // upper case, without '-', '_', ' ' or '.'
    UINT codePage;
};

constexpr std::array kNamedCodePages = {
    NamedCodePage{"UTF8", CP_UTF8},         NamedCodePage{"LATIN1", kIsoLatinBase + 1},
    NamedCodePage{"LATIN2", kIsoLatinBase + 2}, NamedCodePage{"LATIN9", kIsoLatinBase + 15},
    NamedCodePage{"ASCII", kUsAscii},       NamedCodePage{"USASCII", kUsAscii},
    NamedCodePage{"ANSIX341968", kUsAscii}, NamedCodePage{"KOI8R", kKoi8R},
    NamedCodePage{"KOI8U", kKoi8U},         NamedCodePage{"MACINTOSH", kMacRoman},
    NamedCodePage{"MAC", kMacRoman},        NamedCodePage{"MACROMAN", kMacRoman},
    NamedCodePage{"SHIFTJIS", kShiftJis},   NamedCodePage{"SJIS", kShiftJis},
    NamedCodePage{"MSKANJI", kShiftJis},    NamedCodePage{"GBK", kGbk},
    NamedCodePage{"GB2312", kGbk},          NamedCodePage{"EUCKR", kUnifiedHangul},
    NamedCodePage{"UHC", kUnifiedHangul},   NamedCodePage{"BIG5", kBig5},
    NamedCodePage{"EUCJP", kEucJp},         NamedCodePage{"MSANSI", 1252},
};

// Prefixes followed by a code page number: CP1252, WINDOWS-1252, IBM437, MS936.
constexpr std::array<std::string_view, 4> kNumberedPrefixes = {"WINDOWS", "CP", "IBM", "MS"};

std::string Normalised(const std::string& name) {
    std::string key;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == '.') continue;
        key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return key;
}

std::optional<UINT> Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    UINT value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<UINT>(c - '0');
    }
    return value;
}

std::optional<UINT> CodePageOf(const std::string& encoding) {
    const std::string key = Normalised(encoding);
    for (const NamedCodePage& named : kNamedCodePages) {
        if (key == named.name) return named.codePage;
    }
    // ISO-8859-15 and ISO8859-15 both normalise to ISO885915.
    if (key.rfind("ISO8859", 0) == 0) {
        const auto part = Number(std::string_view(key).substr(std::string_view("ISO8859").size()));
        if (part && *part >= 1 && kIsoLatinBase + *part <= kIsoLatinLast) return kIsoLatinBase + *part;
        return std::nullopt;
    }
    for (std::string_view prefix : kNumberedPrefixes) {
        if (key.rfind(prefix, 0) == 0) {
            if (auto number = Number(std::string_view(key).substr(prefix.size()))) return *number;
        }
    }
    return std::nullopt;
}

constexpr UINT kNoFlags = 0;
constexpr wchar_t kFirstC1Control = 0x80;
constexpr wchar_t kLastC1Control = 0x9F;
constexpr wchar_t kFirstPrivateUse = 0xE000;
constexpr wchar_t kLastPrivateUse = 0xF8FF;

void AppendUtf8(const wchar_t* text, int length, std::string& out) {
    const int size = WideCharToMultiByte(CP_UTF8, kNoFlags, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, kNoFlags, text, length, out.data() + start, size, nullptr, nullptr);
}

}  // namespace

std::unique_ptr<TextDecoder> TextDecoder::Create(const std::string& encoding, std::string& error) {
    const std::optional<UINT> codePage = CodePageOf(encoding);
    if (!codePage || !IsValidCodePage(*codePage)) {
        error = "unknown character set: " + encoding;
        return nullptr;
    }
    const bool isoLatin = *codePage > kIsoLatinBase && *codePage <= kIsoLatinLast;
    return std::unique_ptr<TextDecoder>(
        new TextDecoder(std::make_unique<Converter>(Converter{*codePage, isoLatin}), encoding));
}

TextDecoder::TextDecoder(std::unique_ptr<Converter> converter, std::string encoding)
    : converter_(std::move(converter)), encoding_(std::move(encoding)) {}

TextDecoder::~TextDecoder() = default;

// One character at a time: a lead byte and its trail byte in the double-byte
// sets, else one byte. The tables of Windows fill the holes of a code page
// with the C1 control or a private-use character of the same value; those
// bytes are undefined, as they are to iconv.
void TextDecoder::DecodeBytes(const char* bytes, size_t size, std::string& out) {
    const UINT codePage = converter_->codePage;
    if (codePage == CP_UTF8) {
        out.append(ValidUtf8(std::string_view(bytes, size)));
        return;
    }
    size_t at = 0;
    while (at < size) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const int length = IsDBCSLeadByteEx(codePage, lead) ? 2 : 1;
        wchar_t characters[2] = {};
        const int count = at + static_cast<size_t>(length) <= size
                              ? MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes + at, length, characters, 2)
                              : 0;
        const bool hole = count == 1 && lead >= kFirstC1Control &&
                          ((!converter_->isoLatin && characters[0] >= kFirstC1Control &&
                            characters[0] <= kLastC1Control) ||
                           (characters[0] >= kFirstPrivateUse && characters[0] <= kLastPrivateUse));
        if (count <= 0 || hole) {
            out.append(kReplacementCharacter);
            ++at;
            continue;
        }
        AppendUtf8(characters, count, out);
        at += static_cast<size_t>(length);
    }
}

}  // namespace sdchost
