#include "docinfo/docinfo.h"
#include "docinfo/info_fields.h"

#include <array>

namespace sdc {
namespace {

// The list begins with a u16 format version, not compared, and the u16
// number of entries.
constexpr uint32_t kFormatVersionSize = 2;

// One entry: two counted texts, each followed directly by the next field,
// then the storing stamp, of which only the date is sent.
constexpr std::array kEntryFields{
    CountedText(SDC_PROP_VERSION_NAME),
    CountedText(SDC_PROP_VERSION_COMMENT),
    Skip(kTextCountSize + kStampNameWidth),
    Date(SDC_PROP_VERSION_DATE),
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
