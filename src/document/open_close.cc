// VwStreamOpen and VwStreamClose: a storage turned into an open document held
// in the instance, and all of it released again.
#include "docinfo/docinfo.h"
#include "document/document.h"
#include "interface/host_services.h"
#include "interface/process_heap.h"
#include "structure/sheet_table.h"
#include "structure/style_scan.h"

#include <cstddef>
#include <cstring>

namespace sdc {
namespace {

// What the file type record carries, as objects to copy from.
constexpr uint32_t kFileInfoCode = SDC_FILE_INFO_CODE;
constexpr uint32_t kFileInfoVersion = SDC_FILE_INFO_VERSION;
constexpr char kFileTypeName[] = SDC_FILE_TYPE_NAME;
// Written field by field into the host's bytes, which need not be aligned.
constexpr size_t kFileInfoCodeOffset = offsetof(FileInfo, code);
constexpr size_t kFileInfoVersionOffset = offsetof(FileInfo, version);
constexpr size_t kFileInfoNameOffset = offsetof(FileInfo, typeName);

// Bytes 8 to 11 of the host's record are left as the host had them.
void FillFileInfo(void* fileInfo) {
    auto* bytes = static_cast<uint8_t*>(fileInfo);
    std::memcpy(bytes + kFileInfoCodeOffset, &kFileInfoCode, sizeof kFileInfoCode);
    std::memcpy(bytes + kFileInfoVersionOffset, &kFileInfoVersion, sizeof kFileInfoVersion);
    std::memcpy(bytes + kFileInfoNameOffset, kFileTypeName, sizeof kFileTypeName);
}

// The protection check: the information stream is opened for it alone.
// Answers the status the check leads to.
Status CheckProtection(HostStream* storage, FilterProc* proc) {
    DocumentState& state = proc->state;
    state.infoReader = OpenStreamReader(storage, kDocumentInfoStream);
    if (state.infoReader == nullptr) return Status::streamMissing;
    const uint8_t flag = ReadDocumentInfo(state.infoReader, kInfoCheckMode, proc);
    ReleaseStreamReader(state.infoReader);
    return flag != 0 ? Status::isProtected : Status::ok;
}

Status OpenDocument(HostStream* storage, void* fileInfo, FilterProc* proc) {
    DocumentState& state = proc->state;
    if (HostQuery(storage, SDC_QUERY_STREAM_REFUSED) != 0) return Status::streamMissing;
    state.docReader = OpenStreamReader(storage, kCalcDocumentStream);
    if (state.docReader == nullptr) return Status::streamMissing;
    state.styleReader = OpenStreamReader(storage, kStyleSheetsStream);
    if (state.styleReader == nullptr) return Status::streamMissing;
    // Without the item pool the edit cells look nothing up: the reader goes.
    const StylePool pool = ScanStylePool(state.styleReader);
    state.stylePosition = pool.firstArray;
    if (!pool.found) ReleaseStreamReader(state.styleReader);
    const Status check = CheckProtection(storage, proc);
    if (check != Status::ok) return check;
    FillFileInfo(fileInfo);
    return BuildSheetTable(proc);
}

}  // namespace

void CloseDocument(FilterProc* proc) {
    DocumentState& state = proc->state;
    ReleaseStreamReader(state.docReader);
    ReleaseStreamReader(state.styleReader);
    ReleaseStreamReader(state.infoReader);
    if (state.sheetTableBlock != nullptr) HeapRelease(state.sheetTableBlock);
    // Nothing the close released may be reached afterwards.
    state.sheetTableBlock = nullptr;
    state.sheetTable = nullptr;
    state.sheetCount = 0;
    state.sheetCapacity = 0;
}

}  // namespace sdc

extern "C" {

SDC_EXPORT int16_t SDC_CALL VwStreamOpen(HostStream* storage, uintptr_t /*reserved1*/, uintptr_t /*reserved2*/,
                                         void* fileInfo, FilterProc* proc) {
    // A document still open on this instance is released first: clearing the
    // state alone would leave its streams open for good.
    sdc::CloseDocument(proc);
    std::memset(&proc->state, 0, sizeof proc->state);
    proc->state.save.sheetIndex = sdc::kNoSheetYet;
    const sdc::Status status = sdc::OpenDocument(storage, fileInfo, proc);
    if (status != sdc::Status::ok) sdc::CloseDocument(proc);
    return sdc::ToResult(status);
}

SDC_EXPORT void SDC_CALL VwStreamClose(HostStream* /*storage*/, FilterProc* proc) { sdc::CloseDocument(proc); }

}  // extern "C"
