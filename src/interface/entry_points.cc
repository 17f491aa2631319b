// The entry table, the information answers, the instance block and the
// entry points that do nothing.
#include "interface/filter_proc.h"
#include "interface/process_heap.h"

#include <array>
#include <cstring>

namespace {

constexpr uint16_t kTableVersionDoSpecial = 19;
constexpr uint16_t kTableVersionSlots19To22 = 23;
constexpr uint16_t kTableVersionSlots23To33 = 30;

// The build date and time are fixed texts, so that every build answers alike.
constexpr char kBuildDate[] = "Apr 27 2008";
constexpr char kBuildTime[] = "22:31:28";
static_assert(sizeof kBuildDate == 12 && sizeof kBuildTime == 9);

constexpr uint16_t kFilterIdentifier = 1449;
constexpr uint32_t kInfoMagic = 0x12345678;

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
    table[15] = nullptr;
    table[16] = nullptr;
    table[SDC_ENTRY_STREAM_READ_RECORD] = Entry(&VwStreamReadRecord);
    if (version >= kTableVersionDoSpecial) table[SDC_ENTRY_DO_SPECIAL] = Entry(&VwDoSpecial);
    if (version >= kTableVersionSlots19To22)
        for (size_t slot = 19; slot <= 22; ++slot) table[slot] = nullptr;
    if (version >= kTableVersionSlots23To33)
        for (size_t slot = 23; slot <= 33; ++slot) table[slot] = nullptr;
}

SDC_EXPORT uint32_t SDC_CALL VwGetInfo(void* answer, uint16_t code) {
    switch (code) {
    case 1: WriteU16(answer, sizeof(SaveData)); break;
    case 2: WriteU16(answer, sizeof(DocumentState)); break;
    case 3: WriteU16(answer, 0); break;
    case 4: WriteU16(answer, 400); break;
    case 5: WriteU16(answer, 440); break;
    case 6: WriteU16(answer, 1); break;
    case 7: WriteU16(answer, kFilterIdentifier); break;
    case 8: std::memcpy(answer, kBuildDate, sizeof kBuildDate); break;
    case 9: std::memcpy(answer, kBuildTime, sizeof kBuildTime); break;
    case 10: WriteU16(answer, 0); break;
    case 11: WriteU16(answer, 0); break;
    case 12: WriteU32(answer, kInfoMagic); break;
    case 13: WriteU32(answer, 0); break;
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
