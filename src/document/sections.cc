// VwStreamSection: the next sheet of the table announced to the host, with
// the document information on the first one.
#include "docinfo/docinfo.h"
#include "document/document.h"
#include "interface/routines.h"
#include "structure/sheet_header.h"
#include "structure/sheet_table.h"

#include <array>

namespace sdc {
namespace {

constexpr uint32_t kLetters = 26;
constexpr uint16_t kLetterA = 'A';
constexpr uint16_t kBeforeLetterA = 'A' - 1;

// The heading of column k: A to Z, then two letters from AA on.
uint32_t ColumnHeading(uint32_t column, std::array<uint16_t, 2>& text) {
    if (column < kLetters) {
        text[0] = static_cast<uint16_t>(kLetterA + column);
        return 1;
    }
    text[0] = static_cast<uint16_t>(kBeforeLetterA + column / kLetters);
    text[1] = static_cast<uint16_t>(kLetterA + column % kLetters);
    return 2;
}

void SendColumnHeadings(const FilterProc* proc) {
    OutColumnsBegin(proc);
    for (uint32_t column = 0; column < proc->state.save.columnCount; ++column) {
        std::array<uint16_t, 2> text{};
        const uint32_t length = ColumnHeading(column, text);
        uint32_t identifier = 0;
        OutDefineText(proc, text.data(), SDC_DEFINE_TEXT_KIND, length, &identifier);
        OutColumnAttr(proc, SDC_COLUMN_ATTR_HEADING, identifier, SDC_COLUMN_HEADING_VALUE);
        OutProperty(proc, SDC_PROPERTY_COLUMN_WIDTH, SDC_COLUMN_WIDTH_VALUE);
    }
    OutColumnsEnd(proc);
}

// The version list is optional: missing or without a reader it is left out.
void SendVersionList(HostStream* storage, FilterProc* proc) {
    StreamReader*& reader = proc->state.infoReader;
    reader = OpenStreamReader(storage, kVersionListStream);
    if (reader == nullptr) return;
    ReadVersionList(reader, proc);
    ReleaseStreamReader(reader);
}

// The first section's document information; streamMissing when the
// information stream cannot be read any more.
Status SendDocumentInformation(HostStream* storage, FilterProc* proc) {
    DocumentState& state = proc->state;
    state.infoReader = OpenStreamReader(storage, kDocumentInfoStream);
    if (state.infoReader == nullptr) return Status::streamMissing;
    (void)ReadDocumentInfo(state.infoReader, kInfoOutputMode, proc);
    ReleaseStreamReader(state.infoReader);
    SendVersionList(storage, proc);
    SendDateFormats(proc);
    state.firstSectionDone = 1;
    return Status::ok;
}

// The sheet's name and flag go to the host; its used range stays in SaveData
// for the column headings, the section information and the cell reader.
void AnnounceSheet(StreamReader* docReader, FilterProc* proc) {
    SaveData& save = Save(proc);
    SheetHeader header = ScanSheetHeader(docReader, &save.regionEnd);
    if (header.name != nullptr) {
        OutSectionName(proc, reinterpret_cast<const char*>(header.name));
        if (header.flag == 0) OutSectionAttr(proc, SDC_SECTION_ATTR, SDC_SECTION_FLAG_CLEAR, 0);
    }
    ReleaseSheetHeader(&header);
    save.rowCount = header.rowCount;
    save.columnCount = header.columnCount;
}

// Moves sheetIndex to the next entry with cell data; false when none is left.
bool NextSheet(FilterProc* proc) {
    SaveData& save = proc->state.save;
    const uint16_t count = proc->state.sheetCount;
    // Once past the last sheet the index stays there, so that it never wraps
    // round to the first sheet again.
    if (save.sheetIndex != kNoSheetYet && save.sheetIndex >= count) return false;
    ++save.sheetIndex;
    while (save.sheetIndex < count && SheetEntryKind(proc, save.sheetIndex) != kSheetWithCells) ++save.sheetIndex;
    return save.sheetIndex < count;
}

}  // namespace
}  // namespace sdc

extern "C" SDC_EXPORT int16_t SDC_CALL VwStreamSection(HostStream* storage, FilterProc* proc) {
    using namespace sdc;
    if (!DocumentIsOpen(proc) || !NextSheet(proc)) {
        (void)OutBreak(proc, SDC_BREAK_DOCUMENT_END);
        return ToResult(Status::ok);
    }
    StreamReader* docReader = proc->state.docReader;
    (void)ReaderSeek(docReader, SheetEntryOffset(proc, Save(proc).sheetIndex));
    OutSectionAttr(proc, SDC_SECTION_ATTR, SDC_SECTION_START, 0);
    AnnounceSheet(docReader, proc);
    if (proc->state.firstSectionDone == 0) {
        const Status status = SendDocumentInformation(storage, proc);
        if (status != Status::ok) {
            CloseDocument(proc);
            return ToResult(status);
        }
    }
    SendColumnHeadings(proc);
    const SectionInfo info{SDC_SECTION_INFO_SIZE, Save(proc).rowCount, 1};
    OutSectionInfo(proc, &info);
    return ToResult(Status::ok);
}
