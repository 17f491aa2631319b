#include "render/workbook_sheet_names.h"

#include "render/utf8_characters.h"

#include <glib.h>

#include <algorithm>

namespace sdchost {
namespace {

constexpr std::string_view kXlsxRefused = "[]:*?/\\";
constexpr std::string_view kXlsxReservedName = "history";  // case-folded
constexpr char kReplacement = '_';
constexpr char kApostrophe = '\'';
constexpr gunichar kFirstBeyondBasicPlane = 0x10000;

std::string CaseFolded(const std::string& utf8) {
    gchar* folded = g_utf8_casefold(utf8.data(), static_cast<gssize>(utf8.size()));
    std::string result(folded);
    g_free(folded);
    return result;
}

bool Blank(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
}

// The UTF-16 units of a valid UTF-8 text, as the format counts them.
size_t Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (const char* at = utf8.data(); at < utf8.data() + utf8.size(); at = g_utf8_next_char(at)) {
        units += g_utf8_get_char(at) >= kFirstBeyondBasicPlane ? 2 : 1;
    }
    return units;
}

// The longest start of a valid UTF-8 text that has at most `units` UTF-16 units.
std::string_view CutToUnits(std::string_view utf8, size_t units) {
    const char* at = utf8.data();
    const char* end = utf8.data() + utf8.size();
    size_t used = 0;
    while (at < end) {
        const size_t width = g_utf8_get_char(at) >= kFirstBeyondBasicPlane ? 2 : 1;
        if (used + width > units) break;
        used += width;
        at = g_utf8_next_char(at);
    }
    return {utf8.data(), static_cast<size_t>(at - utf8.data())};
}

}  // namespace

std::string XmlSafeText(std::string_view utf8, std::string_view replacement) {
    std::string out;
    out.reserve(utf8.size());
    ForEachCharacter(utf8, [&](gunichar c, std::string_view bytes, size_t) {
        // DEL is an XML character, but one libgsf's writer drops (with a
        // warning of its own): it is mapped as the other control characters.
        const bool xmlHolds = (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r';
        // U+FFFE and U+FFFF are no XML characters either.
        out.append(xmlHolds && c != 0xFFFE && c != 0xFFFF ? bytes : replacement);
    });
    return out;
}

std::string WorkbookSheetNames::Allowed(std::string_view original, uint32_t position) const {
    std::string name = XmlSafeText(original, std::string_view(&kReplacement, 1));
    if (rules_ == SheetNameRules::xlsx) {
        // Nor does it take the control characters XML keeps (tab, line breaks).
        for (char& c : name) {
            if (kXlsxRefused.find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20)
                c = kReplacement;
        }
        if (!name.empty() && name.front() == kApostrophe) name.front() = kReplacement;
        if (!name.empty() && name.back() == kApostrophe) name.back() = kReplacement;
    }
    if (Blank(name)) return "Sheet" + std::to_string(uint64_t{position} + 1);
    return name;
}

std::string WorkbookSheetNames::Fitted(std::string_view name, std::string_view suffix) const {
    if (rules_ != SheetNameRules::xlsx) return std::string(name) + std::string(suffix);
    std::string cut(CutToUnits(name, kLongestXlsxName - Utf16Length(suffix)));
    // A cut can leave an apostrophe at the end, which the format refuses there.
    if (suffix.empty() && !cut.empty() && cut.back() == kApostrophe) cut.back() = kReplacement;
    return cut + std::string(suffix);
}

bool WorkbookSheetNames::Taken(const std::string& name) const {
    const std::string folded = CaseFolded(name);
    return used_.count(folded) > 0 || (rules_ == SheetNameRules::xlsx && folded == kXlsxReservedName);
}

std::string WorkbookSheetNames::Assign(std::string_view original, uint32_t position) {
    const std::string allowed = Allowed(original, position);
    std::string name = Fitted(allowed, "");
    for (uint64_t copy = 2; Taken(name); ++copy) name = Fitted(allowed, " (" + std::to_string(copy) + ")");
    used_.insert(CaseFolded(name));
    return name;
}

}  // namespace sdchost
