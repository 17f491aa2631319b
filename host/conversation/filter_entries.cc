/*
 * Turns the filter's untyped table of entry points into typed pointers, and complete() tells
 * whether a conversation can run on them.
 */
#include "conversation/filter_entries.h"

namespace sdchost {
namespace {

// The cast checks nothing: the type named by the caller must be the one the filter stored in that
// slot.
template <typename Function>
Function Slot(void* const* table, int slot) {
    return reinterpret_cast<Function>(table[slot]);
}

}  // namespace

FilterEntries FilterEntries::FromTable(VwGetRtnsFunc getRtns, uint16_t version) {
    // Zeroed first, so a slot that getRtns leaves alone becomes a null pointer, which complete()
    // can detect. A null getRtns gives an entirely empty set.
    void* table[SDC_ENTRY_TABLE_SLOTS] = {};
    FilterEntries e;
    if (getRtns == nullptr) return e;
    getRtns(table, version);
    e.streamOpen = Slot<VwStreamOpenFunc>(table, SDC_ENTRY_STREAM_OPEN);
    e.streamSection = Slot<VwStreamStepFunc>(table, SDC_ENTRY_STREAM_SECTION);
    e.streamRead = Slot<VwStreamStepFunc>(table, SDC_ENTRY_STREAM_READ);
    e.streamTell = Slot<VwStreamStepFunc>(table, SDC_ENTRY_STREAM_TELL);
    e.streamSeek = Slot<VwStreamStepFunc>(table, SDC_ENTRY_STREAM_SEEK);
    e.streamClose = Slot<VwStreamCloseFunc>(table, SDC_ENTRY_STREAM_CLOSE);
    e.getInfo = Slot<VwGetInfoFunc>(table, SDC_ENTRY_GET_INFO);
    e.getData = Slot<VwGetDataFunc>(table, SDC_ENTRY_GET_DATA);
    e.setData = Slot<VwSetDataFunc>(table, SDC_ENTRY_SET_DATA);
    e.localUp = Slot<VwLocalUpFunc>(table, SDC_ENTRY_LOCAL_UP);
    e.localDown = Slot<VwLocalDownFunc>(table, SDC_ENTRY_LOCAL_DOWN);
    e.allocProc = Slot<VwAllocProcFunc>(table, SDC_ENTRY_ALLOC_PROC);
    e.freeProc = Slot<VwFreeProcFunc>(table, SDC_ENTRY_FREE_PROC);
    e.setUser = Slot<VwSetUserFunc>(table, SDC_ENTRY_SET_USER);
    e.setSoRtn = Slot<VwSetSoRtnFunc>(table, SDC_ENTRY_SET_SO_RTN);
    return e;
}

// streamTell, streamSeek, getInfo, getData and setData are left out, because RunConversation does
// not call them; test them separately before use.
bool FilterEntries::complete() const {
    return streamOpen && streamSection && streamRead && streamClose && localUp && localDown && allocProc &&
           freeProc && setUser && setSoRtn;
}

}  // namespace sdchost
