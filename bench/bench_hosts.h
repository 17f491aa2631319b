// How the benchmarks drive the filter: a host whose output routines do
// nothing, the whole conversation over a storage, and the scan that sets the
// floor.
#pragma once

#include "testing/filter_session.h"
#include "testing/memory_storage.h"

#include <sdcfilter/sdcfilter.h>

#include <cstdint>
#include <string>

namespace sdcbench {

// Every routine the filter calls returns at once. OutBreak alone notes the
// breaks that end a sheet or the document, which any host must know to drive
// the reading.
struct QuietHost {
    bool sheetEnded = false;
    bool documentEnded = false;
};

// What one conversation cost besides time.
struct ConversationCosts {
    uint64_t allocations = 0;           // heap allocations of the whole conversation
    uint64_t readAllocations = 0;       // of them, inside VwStreamRead
    uint64_t chunks = 0;                // VwStreamRead calls
    uint64_t tellSeekPairs = 0;         // VwStreamTell/VwStreamSeek pairs tried between chunks
    uint64_t tellSeekInBuffer = 0;      // of them, those whose position lay inside the buffer
    uint64_t tellSeekHostCalls = 0;     // host calls made by the pairs inside the buffer
};

// Open, every section and every chunk, close: the conversation a host has
// with the filter for one document, with the quiet host's routines.
void ConverseQuietly(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage);

// The same, measuring what the budget bounds: allocations inside
// VwStreamRead, and a VwStreamTell/VwStreamSeek pair after every chunk.
[[nodiscard]] ConversationCosts ConverseCounting(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage);

// The same with the recording host, keeping no lines.
void ConverseRecording(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage);

// The same with the host's own routines (the routine sink) assembling every
// sheet into the document model, each sheet dropped once complete: what the
// command and the Python package do before they write or convert anything.
void ConverseIntoModel(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage);

// Fetches every byte of the named stream through the filter's reader and does
// nothing else; answers a sum of the bytes so that no fetch can be left out.
[[nodiscard]] uint64_t ScanStream(sdchost::MemoryStorage& storage, const std::string& name);

// The same, with `calls` calls to a routine that does nothing spread evenly
// over the stream's `bytes`: what a conversation that makes that many
// routine calls costs at least (for texts, one OutChar call per character).
[[nodiscard]] uint64_t ScanStreamCalling(sdchost::MemoryStorage& storage, const std::string& name, uint64_t bytes,
                                         uint64_t calls);

// The routine calls of one whole conversation over the storage.
[[nodiscard]] uint64_t CountRoutineCalls(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage);

// The reader's buffer size when the host gives no option, in bytes.
[[nodiscard]] uint32_t DefaultBufferSize();

}  // namespace sdcbench
