#include "structure/records.h"

namespace sdc {

WalkEnd WalkRecords(StreamReader* reader, const RecordContainers& containers, uint32_t* regionEnd,
                    RecordHandler handler, void* walker) {
    for (;;) {
        const uint32_t recordStart = ReaderTell(reader);
        const RecordHeader header = ReadRecordHeader(reader);
        WalkStep step = WalkStep::goOn;
        if (header.id == kEndOfDataId) return WalkEnd::endOfData;
        if (header.id == containers.region) {
            *regionEnd = ReaderTell(reader) + header.length;
        } else if (header.id != containers.entered) {
            step = handler(walker, reader, header);
        }
        if (step == WalkStep::fail) return WalkEnd::failed;
        const uint32_t position = ReaderTell(reader);
        if (position >= *regionEnd) return WalkEnd::regionEnd;
        if (step == WalkStep::stop) return WalkEnd::byWalker;
        // Going on from a position not past the record's start would read the
        // same records again; the walk ends there as at the end of the data.
        if (position <= recordStart) return WalkEnd::endOfData;
    }
}

void SkipCellPayload(StreamReader* reader, uint8_t kind, uint32_t* formulaSizePosition) {
    switch (kind) {
    case kNumberCell: (void)ReaderSkip(reader, kNumberSize); break;
    case kTextCell:
    case kOtherTextCell: (void)ReaderSkip(reader, ReaderGetU16(reader)); break;
    case kFormulaCell: {
        // The size counts the unused byte, which is already passed over.
        const uint32_t size = ReaderReadU32At(reader, formulaSizePosition);
        (void)ReaderSkip(reader, size - 1);
        break;
    }
    case kEditCell: {
        const RecordHeader nested = ReadRecordHeader(reader);
        SkipRecordBody(reader, nested.length);
        break;
    }
    default: break;
    }
}

}  // namespace sdc
