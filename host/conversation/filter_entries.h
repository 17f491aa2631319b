// The filter's entry points as a host learns them: from the table that
// VwGetRtns fills.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>

namespace sdchost {

inline constexpr uint16_t kHostEntryTableVersion = 30;

struct FilterEntries {
    VwStreamOpenFunc streamOpen = nullptr;
    VwStreamStepFunc streamSection = nullptr;
    VwStreamStepFunc streamRead = nullptr;
    VwStreamStepFunc streamTell = nullptr;
    VwStreamStepFunc streamSeek = nullptr;
    VwStreamCloseFunc streamClose = nullptr;
    VwGetInfoFunc getInfo = nullptr;
    VwGetDataFunc getData = nullptr;
    VwSetDataFunc setData = nullptr;
    VwLocalUpFunc localUp = nullptr;
    VwLocalDownFunc localDown = nullptr;
    VwAllocProcFunc allocProc = nullptr;
    VwFreeProcFunc freeProc = nullptr;
    VwSetUserFunc setUser = nullptr;
    VwSetSoRtnFunc setSoRtn = nullptr;

    // Asks the filter for its table once; every slot the conversation needs
    // must be filled for `complete()`.
    [[nodiscard]] static FilterEntries FromTable(VwGetRtnsFunc getRtns, uint16_t version = kHostEntryTableVersion);
    [[nodiscard]] bool complete() const;
};

}  // namespace sdchost
