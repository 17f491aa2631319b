/*
 * Runs a filter instance through its entry points, from allocation to release, for tests that need
 * whole readings. Open records the storage that the later document calls pass on, so it comes
 * before them. A whole reading alternates section calls with runs of chunk reads, and learns where
 * sheets and the document end from the break callback, which it replaces for the duration and then
 * restores.
 */
#include "testing/filter_session.h"

#include <cstring>

namespace sdchost {

FilterSession::FilterSession(const EntryPoints& entries, RecordingHost& host) : entries_(entries), host_(host) {
    proc_ = entries_.allocProc();
    // Without an instance ready() stays false, and the destructor has nothing to undo.
    if (proc_ == nullptr) return;
    uint64_t ignored = 0;
    entries_.localUp(0, &ignored, proc_);
    host_.RegisterWith(proc_, entries_.setSoRtn, entries_.setUser);
}

FilterSession::~FilterSession() {
    if (proc_ == nullptr) return;
    // The document is closed while the instance still exists; freeProc comes last because
    // streamClose takes proc_.
    Close();
    uint64_t ignored = 0;
    entries_.localDown(0, &ignored);
    entries_.freeProc(proc_);
}

int16_t FilterSession::Open(MemoryStorage& storage, FileInfo* info) {
    // Set before the call, so that Close also reaches the filter after a failed open.
    storage_ = storage.storage();
    FileInfo scratch{};
    return entries_.streamOpen(storage_, 0, 0, info != nullptr ? info : &scratch, proc_);
}

int16_t FilterSession::Section() { return entries_.streamSection(storage_, proc_); }
int16_t FilterSession::Read() { return entries_.streamRead(storage_, proc_); }
int16_t FilterSession::Tell() { return entries_.streamTell(storage_, proc_); }
int16_t FilterSession::Seek() { return entries_.streamSeek(storage_, proc_); }

void FilterSession::Close() {
    if (storage_ != nullptr) entries_.streamClose(storage_, proc_);
}

std::array<uint8_t, 20> FilterSession::GetData() {
    std::array<uint8_t, 20> data{};
    entries_.getData(data.data(), proc_);
    return data;
}

void FilterSession::SetData(const std::array<uint8_t, 20>& data) { entries_.setData(data.data(), proc_); }

uint16_t FilterSession::ReadSection(const ReadingPlan& plan) {
    uint64_t cellEnds = 0;
    const auto previous = host_.answerBreak;
    uint16_t ended = 0;
    // The lambda refers to locals of this call, so the previous handler must be back in place
    // before returning.
    host_.answerBreak = [&](uint16_t kind, uint64_t) -> uint16_t {
        if (kind == SDC_BREAK_SHEET_END || kind == SDC_BREAK_DOCUMENT_END) ended = kind;
        // A sheet's end must end the chunk too: answered 0, the filter would
        // read on into the next sheet's records in the same chunk.
        if (kind == SDC_BREAK_SHEET_END) return 1;
        // The count runs on across the section's chunks: with stopEvery 3, cell ends 3, 6 and 9
        // are answered 1.
        if (kind == SDC_BREAK_CELL_END && plan.stopEvery != 0 && ++cellEnds % plan.stopEvery == 0) return 1;
        return 0;
    };
    for (uint64_t chunk = 0; chunk < plan.maxChunksPerSection && ended == 0; ++chunk) {
        Read();
        if (plan.markChunks && ended == 0) host_.Add("-- chunk");
    }
    host_.answerBreak = previous;
    return ended;
}

int16_t FilterSession::ReadAll(const ReadingPlan& plan) {
    for (;;) {
        bool documentEnded = false;
        const auto previous = host_.answerBreak;
        host_.answerBreak = [&](uint16_t kind, uint64_t number) -> uint16_t {
            if (kind == SDC_BREAK_DOCUMENT_END) documentEnded = true;
            // The earlier handler still sees each break and decides the answer; this wrapper just
            // notes the document's end.
            return previous ? previous(kind, number) : 0;
        };
        const int16_t status = Section();
        host_.answerBreak = previous;
        if (status != 0) return status;
        // A section call that sends the document's end brings no section.
        if (documentEnded) return 0;
        // The result is not used: after a document end, or when the chunk bound is hit, the loop
        // goes on to another Section call, and that call's outcome ends the reading.
        ReadSection(plan);
    }
}

}  // namespace sdchost
