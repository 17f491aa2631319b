#include "docinfo/docinfo.h"
#include "interface/routines.h"

#include <array>
#include <span>

namespace sdc {
namespace {

// Day 0 of the document's date numbers: 30 December 1899 as a Julian day.
constexpr uint32_t kDateBaseCode = 84;
constexpr uint32_t kDateBaseJulianDay = 2415019;

constexpr uint32_t kFormatTag = SDC_FORMAT_TAG;
constexpr uint32_t kDateFormat = 1;
constexpr uint32_t kTimeFormat = 2;
constexpr uint32_t kDateTimeFormat = 3;

// The host's format element codes, in the order the formats show them.
constexpr uint16_t kElementDate1 = 291;
constexpr uint16_t kElementDate2 = 289;
constexpr uint16_t kElementDate3 = 296;
constexpr uint16_t kElementTime1 = 297;
constexpr uint16_t kElementTime2 = 299;
constexpr uint16_t kElementTime3 = 301;
constexpr uint16_t kElementTime4 = 303;

// A format is elements, sent as special codes, and separator characters.
struct FormatPart {
    bool isElement;
    uint16_t code;
};
constexpr FormatPart Element(uint16_t code) { return {true, code}; }
constexpr FormatPart Separator(char character) { return {false, static_cast<uint16_t>(character)}; }

constexpr FormatPart kDateSlash = Separator('/');
constexpr FormatPart kTimeColon = Separator(':');
constexpr FormatPart kBlank = Separator(' ');

constexpr std::array kDateParts{
    Element(kElementDate1), kDateSlash, Element(kElementDate2), kDateSlash, Element(kElementDate3),
};
constexpr std::array kTimeParts{
    Element(kElementTime1), kTimeColon, Element(kElementTime2), kTimeColon,
    Element(kElementTime3), kBlank,     Element(kElementTime4),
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

void BeginFormat(const FilterProc* proc, uint32_t format) { OutTagBegin(proc, kFormatTag, format, nullptr); }
void EndFormat(const FilterProc* proc, uint32_t format) { OutTagEnd(proc, kFormatTag, format); }

}  // namespace

void SendDateFormats(const FilterProc* proc) {
    OutProperty(proc, kDateBaseCode, kDateBaseJulianDay);

    BeginFormat(proc, kDateFormat);
    SendParts(proc, kDateParts);
    EndFormat(proc, kDateFormat);

    BeginFormat(proc, kTimeFormat);
    SendParts(proc, kTimeParts);
    EndFormat(proc, kTimeFormat);

    // The date, a blank, then the time.
    BeginFormat(proc, kDateTimeFormat);
    SendParts(proc, kDateParts);
    SendPart(proc, kBlank);
    SendParts(proc, kTimeParts);
    EndFormat(proc, kDateTimeFormat);
}

}  // namespace sdc
