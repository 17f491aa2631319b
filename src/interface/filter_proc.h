// Chief header of interface/: entry points without a document, instance block, routine slots,
// host services, heap and platform code. Includes no other folder of the filter.
//
// The per-instance block and the constants every subsystem shares. The block's
// layout is the host's binary interface and lives in the public header; this
// header adds what the filter's own parts need around it.
#pragma once

#include <sdcfilter/sdcfilter.h>

#include <cstdint>

namespace sdc {

// sheetIndex after an open, so that the first section starts with entry 0.
inline constexpr uint16_t kNoSheetYet = 0xFFFF;

enum class Status : int16_t {
    ok = SDC_STATUS_OK,
    streamMissing = SDC_STATUS_STREAM_MISSING,
    noSheet = SDC_STATUS_NO_SHEET,
    isProtected = SDC_STATUS_PROTECTED,
};

[[nodiscard]] constexpr int16_t ToResult(Status status) { return static_cast<int16_t>(status); }

inline SaveData& Save(FilterProc* proc) { return proc->state.save; }

static_assert(sizeof(SaveData) == 20);
static_assert(sizeof(DocumentState) == 88);
static_assert(offsetof(FilterProc, state) == 0);

}  // namespace sdc
