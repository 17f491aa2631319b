#include "docinfo/docinfo.h"
#include "docinfo/info_fields.h"

#include <array>

namespace sdc {
namespace {

// The list begins with a u16 format version, not compared, and the u16
// number of entries.
constexpr uint32_t kFormatVersionSize = 2;

constexpr uint32_t kVersionFirstText = 57;
constexpr uint32_t kVersionSecondText = 58;
constexpr uint32_t kVersionDate = 56;

// One entry: two counted texts, each followed directly by the next field,
// then the storing stamp, of which only the date is sent.
constexpr std::array kEntryFields{
    CountedText(kVersionFirstText),
    CountedText(kVersionSecondText),
    Skip(kTextCountSize + kStampNameWidth),
    Date(kVersionDate),
    Skip(kStampTimeSize),
};

}  // namespace

// A count read at the end of the data is no count: the list ends where the
// stream does, whatever number of entries it announced.
void ReadVersionList(StreamReader* reader, const FilterProc* proc) {
    (void)ReaderSkip(reader, kFormatVersionSize);
    const uint16_t entryCount = ReaderGetU16(reader);
    if (ReaderHitEnd(reader)) return;
    for (uint16_t entry = 0; entry < entryCount; ++entry)
        if (SendFields(reader, kEntryFields, proc) == FieldState::pastEnd) return;
}

}  // namespace sdc
