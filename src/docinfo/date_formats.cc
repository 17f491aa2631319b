/*
 * Announces the date base to the host, then three display formats built from constant part tables.
 * Each format is a begin tag, its parts in display order and an end tag. The combined format
 * reuses the date and time tables, so a change to either table alters two formats.
 */
#include "docinfo/docinfo.h"
#include "interface/routines.h"

#include <array>
#include <span>

namespace sdc {
namespace {

// A format is elements, sent as special codes, and separator characters.
struct FormatPart {
    bool isElement;
    // A special code or a character; only isElement tells which, so both must be set together.
    uint16_t code;
};
constexpr FormatPart Element(uint16_t code) { return {true, code}; }
// Meant for ASCII: where char is signed, a negative one would widen to 0xFFxx.
constexpr FormatPart Separator(char character) { return {false, static_cast<uint16_t>(character)}; }

constexpr FormatPart kDateSlash = Separator('/');
constexpr FormatPart kTimeColon = Separator(':');
constexpr FormatPart kBlank = Separator(' ');

constexpr std::array kDateParts{
    Element(SDC_SPECIAL_DATE_ELEMENT_1), kDateSlash, Element(SDC_SPECIAL_DATE_ELEMENT_2), kDateSlash,
    Element(SDC_SPECIAL_DATE_ELEMENT_3),
};
constexpr std::array kTimeParts{
    Element(SDC_SPECIAL_TIME_ELEMENT_1), kTimeColon, Element(SDC_SPECIAL_TIME_ELEMENT_2), kTimeColon,
    Element(SDC_SPECIAL_TIME_ELEMENT_3), kBlank,     Element(SDC_SPECIAL_TIME_ELEMENT_4),
};

void SendPart(const FilterProc* proc, FormatPart part) {
    if (part.isElement)
        OutSpecial(proc, part.code);
    else
        OutChar(proc, part.code);
}

void SendParts(const FilterProc* proc, std::span<const FormatPart> parts) {
    for (const FormatPart& part : parts) SendPart(proc, part);
}

// The number goes by value with a null pointer, so no variable has to outlive this call.
void BeginFormat(const FilterProc* proc, uint32_t format) { OutTagBegin(proc, SDC_FORMAT_TAG, format, nullptr); }
void EndFormat(const FilterProc* proc, uint32_t format) { OutTagEnd(proc, SDC_FORMAT_TAG, format); }

}  // namespace

void SendDateFormats(const FilterProc* proc) {
    OutProperty(proc, SDC_PROPERTY_DATE_BASE, SDC_DATE_BASE_JULIAN_DAY);

    BeginFormat(proc, SDC_FORMAT_DATE);
    SendParts(proc, kDateParts);
    EndFormat(proc, SDC_FORMAT_DATE);

    BeginFormat(proc, SDC_FORMAT_TIME);
    SendParts(proc, kTimeParts);
    EndFormat(proc, SDC_FORMAT_TIME);

    // The date, a blank, then the time.
    BeginFormat(proc, SDC_FORMAT_DATE_TIME);
    // This format makes 2 + 5 + 1 + 7 = 15 calls; with 1, 7 and 9 before it, that gives the
    // header's 32.
    SendParts(proc, kDateParts);
    SendPart(proc, kBlank);
    SendParts(proc, kTimeParts);
    EndFormat(proc, SDC_FORMAT_DATE_TIME);
}

}  // namespace sdc
