// The entry table, the information answers, the instance block and the
// entry points that do nothing.
#include "interface/filter_proc.h"
#include "interface/process_heap.h"

#include <array>
#include <cstring>

namespace {

// The build date and time are fixed texts, so that every build answers alike.
constexpr char kBuildDate[] = SDC_BUILD_DATE;
constexpr char kBuildTime[] = SDC_BUILD_TIME;

void WriteU16(void* answer, uint16_t value) { std::memcpy(answer, &value, sizeof value); }
void WriteU32(void* answer, uint32_t value) { std::memcpy(answer, &value, sizeof value); }

template <typename Function>
void* Entry(Function function) {
    return reinterpret_cast<void*>(function);
}

}  // namespace

extern "C" {

SDC_EXPORT void SDC_CALL VwGetRtns(void** table, uint16_t version) {
    table[SDC_ENTRY_STREAM_OPEN] = Entry(&VwStreamOpen);
    table[SDC_ENTRY_STREAM_SECTION] = Entry(&VwStreamSection);
    table[SDC_ENTRY_STREAM_READ] = Entry(&VwStreamRead);
    table[SDC_ENTRY_STREAM_TELL] = Entry(&VwStreamTell);
    table[SDC_ENTRY_STREAM_SEEK] = Entry(&VwStreamSeek);
    table[SDC_ENTRY_GET_INFO] = Entry(&VwGetInfo);
    table[SDC_ENTRY_GET_DATA] = Entry(&VwGetData);
    table[SDC_ENTRY_SET_DATA] = Entry(&VwSetData);
    table[SDC_ENTRY_LOCAL_UP] = Entry(&VwLocalUp);
    table[SDC_ENTRY_LOCAL_DOWN] = Entry(&VwLocalDown);
    table[SDC_ENTRY_ALLOC_PROC] = Entry(&VwAllocProc);
    table[SDC_ENTRY_FREE_PROC] = Entry(&VwFreeProc);
    table[SDC_ENTRY_SET_USER] = Entry(&VwSetUser);
    table[SDC_ENTRY_SET_SO_RTN] = Entry(&VwSetSoRtn);
    table[SDC_ENTRY_STREAM_CLOSE] = Entry(&VwStreamClose);
    table[SDC_ENTRY_EMPTY_15] = nullptr;
    table[SDC_ENTRY_EMPTY_16] = nullptr;
    table[SDC_ENTRY_STREAM_READ_RECORD] = Entry(&VwStreamReadRecord);
    if (version >= SDC_TABLE_VERSION_DO_SPECIAL) table[SDC_ENTRY_DO_SPECIAL] = Entry(&VwDoSpecial);
    if (version >= SDC_TABLE_VERSION_NEWER)
        for (size_t slot = SDC_ENTRY_NEWER_FIRST; slot <= SDC_ENTRY_NEWER_LAST; ++slot) table[slot] = nullptr;
    if (version >= SDC_TABLE_VERSION_NEWEST)
        for (size_t slot = SDC_ENTRY_NEWEST_FIRST; slot <= SDC_ENTRY_NEWEST_LAST; ++slot) table[slot] = nullptr;
}

SDC_EXPORT uint32_t SDC_CALL VwGetInfo(void* answer, uint16_t code) {
    switch (code) {
    case SDC_INFO_SAVE_DATA_SIZE: WriteU16(answer, sizeof(SaveData)); break;
    case SDC_INFO_DOCUMENT_STATE_SIZE: WriteU16(answer, sizeof(DocumentState)); break;
    case SDC_INFO_CODE_3: WriteU16(answer, SDC_INFO_ANSWER_3); break;
    case SDC_INFO_CODE_4: WriteU16(answer, SDC_INFO_ANSWER_4); break;
    case SDC_INFO_CODE_5: WriteU16(answer, SDC_INFO_ANSWER_5); break;
    case SDC_INFO_CODE_6: WriteU16(answer, SDC_INFO_ANSWER_6); break;
    case SDC_INFO_FILTER_ID: WriteU16(answer, SDC_FILTER_ID); break;
    case SDC_INFO_BUILD_DATE: std::memcpy(answer, kBuildDate, sizeof kBuildDate); break;
    case SDC_INFO_BUILD_TIME: std::memcpy(answer, kBuildTime, sizeof kBuildTime); break;
    case SDC_INFO_CODE_10: WriteU16(answer, SDC_INFO_ANSWER_10); break;
    case SDC_INFO_CODE_11: WriteU16(answer, SDC_INFO_ANSWER_11); break;
    case SDC_INFO_CODE_12: WriteU32(answer, SDC_INFO_ANSWER_12); break;
    case SDC_INFO_CODE_13: WriteU32(answer, SDC_INFO_ANSWER_13); break;
    default: return 0;
    }
    return 1;
}

SDC_EXPORT FilterProc* SDC_CALL VwAllocProc(void) {
    auto* proc = static_cast<FilterProc*>(sdc::HeapAllocateZeroed(sizeof(FilterProc)));
    if (proc != nullptr) proc->selfBlock = proc;
    return proc;
}

SDC_EXPORT void SDC_CALL VwFreeProc(FilterProc* proc) {
    if (proc == nullptr || proc->selfBlock == nullptr) return;
    sdc::HeapRelease(proc->selfBlock);
}

SDC_EXPORT void SDC_CALL VwGetData(void* buffer, FilterProc* proc) {
    std::memcpy(buffer, &proc->state.save, sizeof(SaveData));
}

SDC_EXPORT void SDC_CALL VwSetData(const void* buffer, FilterProc* proc) {
    std::memcpy(&proc->state.save, buffer, sizeof(SaveData));
}

SDC_EXPORT void SDC_CALL VwSetUser(uint64_t user1, uint64_t user2, FilterProc* proc) {
    proc->user1 = user1;
    proc->user2 = user2;
}

SDC_EXPORT void SDC_CALL VwLocalDown(uint64_t value, uint64_t* location) { *location = value; }

SDC_EXPORT void SDC_CALL VwStreamReadRecord(void) {}
SDC_EXPORT void SDC_CALL VwDoSpecial(void) {}
SDC_EXPORT void SDC_CALL VwGetSectionDataFunc(void) {}
SDC_EXPORT void SDC_CALL VwSetSectionDataFunc(void) {}

}  // extern "C"
