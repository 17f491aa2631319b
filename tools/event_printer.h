// The `events` command's host: every output routine call as one line, in the
// recording host's format, printed after each entry-point call (so memory
// holds one chunk's lines at most). Lines starting with "-- " name the entry
// point the calls below them came from.
#pragma once

#include "conversation/conversation.h"
#include "conversation/recording_host.h"

#include <ostream>

namespace sdctool {

class EventPrinter final : public sdchost::ConversationHost {
public:
    // Every `stopEvery`-th end-of-cell break is answered 1 (0: none).
    EventPrinter(std::ostream& out, uint64_t stopEvery);

    void RegisterWith(FilterProc* proc, const sdchost::FilterEntries& entries) override;
    void AfterEntryCall(std::string_view entry, int16_t result) override;

private:
    std::ostream& out_;
    uint64_t stopEvery_;
    uint64_t cellEnds_ = 0;
    sdchost::RecordingHost recorder_;
};

}  // namespace sdctool
