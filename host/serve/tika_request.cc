/*
 * Turns two raw request headers into choices the answer is built on. An Accept header is split
 * into ranges, and each offered type is scored by the range that names it most closely; a
 * Content-Disposition header is walked part by part with one cursor until its file name is found.
 * Percent decoding serves the extended form of that name and is open to other callers as well.
 * Malformed input raises no error: it ends in a default, an empty string or the text as it stands.
 * No state is kept between calls.
 */
#include "serve/tika_request.h"

#include "charset/text_decoder.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sdcserve {
namespace {

std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Equality regardless of ASCII case. The casts matter: std::tolower is undefined for a negative
// value other than EOF, which a byte above 0x7F becomes where char is signed.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Both views point into the Accept header, so a range must not outlive that text.
struct MediaRange {
    std::string_view type;
    std::string_view subtype;
    double quality = 1;
};

// The ranges of an Accept header; parameters other than q are ignored.
std::vector<MediaRange> AcceptRanges(std::string_view accept) {
    std::vector<MediaRange> ranges;
    while (!accept.empty()) {
        const size_t comma = accept.find(',');
        std::string_view item = accept.substr(0, comma);
        // The rest of the header is cut off before the item is looked at, so the continue below
        // for an item without a slash still moves on and the loop ends.
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        const size_t semicolon = item.find(';');
        std::string_view range = Trimmed(item.substr(0, semicolon));
        const size_t slash = range.find('/');
        if (range.empty() || slash == std::string_view::npos) continue;
        MediaRange parsed{Trimmed(range.substr(0, slash)), Trimmed(range.substr(slash + 1)), 1};
        std::string_view parameters = semicolon == std::string_view::npos ? "" : item.substr(semicolon + 1);
        while (!parameters.empty()) {
            const size_t next = parameters.find(';');
            const std::string_view parameter = Trimmed(parameters.substr(0, next));
            parameters = next == std::string_view::npos ? std::string_view{} : parameters.substr(next + 1);
            if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
                const std::string number(Trimmed(parameter.substr(2)));
                char* end = nullptr;
                const double q = std::strtod(number.c_str(), &end);
                // Keeps quality within 0 to 1: "q=5" counts as 1, while "q=abc", "q=-1" and a NaN
                // count as 0, the last because the negated comparison is true for it.
                parsed.quality = end == number.c_str() || !(q >= 0) ? 0 : std::min(q, 1.0);
            }
        }
        ranges.push_back(parsed);
    }
    return ranges;
}

}  // namespace

std::string_view ChooseMediaType(std::string_view accept, const std::vector<std::string_view>& offered) {
    if (offered.empty()) return {};
    const std::vector<MediaRange> ranges = AcceptRanges(accept);
    std::string_view best = offered.front();
    double bestQuality = 0;
    for (const std::string_view type : offered) {
        const size_t slash = type.find('/');
        const std::string_view major = type.substr(0, slash), minor = type.substr(slash + 1);
        // The most specific range that matches decides: 2 exact, 1 "type/*", 0 "*/*".
        int specificity = -1;
        double quality = 0;
        for (const MediaRange& range : ranges) {
            int level = -1;
            if (range.type == "*" && range.subtype == "*") {
                level = 0;
            } else if (SameLetters(range.type, major) && range.subtype == "*") {
                level = 1;
            } else if (SameLetters(range.type, major) && SameLetters(range.subtype, minor)) {
                level = 2;
            }
            if (level > specificity) {
                specificity = level;
                quality = range.quality;
            }
        }
        if (quality > bestQuality) {
            best = type;
            bestQuality = quality;
        }
    }
    return best;
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentDecoded(std::string_view text) {
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two more characters after the '%', so a cut-off escape at the end is copied as it
        // is. Decoded bytes are not scanned again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return bytes;
}

namespace {

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            // Each byte from 0x80 up becomes two: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
            // 0x29).
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

// charset'language'percent-encoded-bytes
std::string ExtendedValue(std::string_view value) {
    const size_t first = value.find('\'');
    const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    // Without both quotes the value is malformed, and the empty result lets the caller fall back
    // to the plain name. The language between them is skipped, and any charset other than
    // ISO-8859-1 is handled as UTF-8.
    if (second == std::string_view::npos) return {};
    const std::string bytes = PercentDecoded(value.substr(second + 1));
    if (SameLetters(value.substr(0, first), "ISO-8859-1")) return Latin1ToUtf8(bytes);
    return sdchost::ValidUtf8(bytes);
}

}  // namespace

std::string DispositionFileName(std::string_view header) {
    std::string plain, extended;
    bool havePlain = false;
    size_t at = 0;
    while (at < header.size()) {
        const size_t semicolon = header.find(';', at);
        const size_t equals = header.find('=', at);
        // In "attachment; filename=a.sdc" the first semicolon comes before the first '=', so
        // "attachment" is stepped over.
        if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
            // A part without a value: the disposition type, or a stray word.
            if (semicolon == std::string_view::npos) break;
            at = semicolon + 1;
            continue;
        }
        const std::string_view name = Trimmed(header.substr(at, equals - at));
        size_t valueAt = equals + 1;
        while (valueAt < header.size() && (header[valueAt] == ' ' || header[valueAt] == '\t')) ++valueAt;
        std::string value;
        size_t end = valueAt;
        if (valueAt < header.size() && header[valueAt] == '"') {
            // A quoted string: backslash takes the next character as it is.
            for (end = valueAt + 1; end < header.size() && header[end] != '"'; ++end) {
                if (header[end] == '\\' && end + 1 < header.size()) ++end;
                value.push_back(header[end]);
            }
            // The search starts at the closing quote, so a semicolon inside the quotes stays in
            // the name. With no closing quote, end is already the header's length and the search
            // finds nothing, which ends the walk.
            end = header.find(';', end);
        } else {
            end = header.find(';', valueAt);
            value = std::string(Trimmed(header.substr(valueAt, end == std::string_view::npos ? end : end - valueAt)));
        }
        if (SameLetters(name, "filename*")) {
            extended = ExtendedValue(value);
        } else if (SameLetters(name, "filename") && !havePlain) {
            // The first plain name is kept, even an empty one, which is why a flag is used and not
            // a test for emptiness.
            plain = sdchost::ValidUtf8(value);
            havePlain = true;
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return extended.empty() ? plain : extended;
}

}  // namespace sdcserve
