#include "bench_hosts.h"

#include "interface/host_services.h"
#include "interface/process_heap.h"
#include "io/stream_reader.h"
#include "conversation/recording_host.h"
#include "conversation/routine_sink.h"

#include <benchmark/benchmark.h>

namespace sdcbench {
namespace {

constexpr const char* kCalcStream = "StarCalcDocument";
// Against a filter that never ends a sheet: no benchmark document needs as many.
constexpr uint64_t kMostChunksPerSheet = uint64_t{1} << 24;

QuietHost& Host(uint64_t user1) { return *reinterpret_cast<QuietHost*>(static_cast<uintptr_t>(user1)); }

int32_t SDC_CALL QuietChar(uint16_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietSpecial(uint16_t, uint64_t, uint64_t) { return 0; }
// A sheet's end also ends the chunk, as a host that reads sheet by sheet asks.
int32_t SDC_CALL QuietBreak(uint16_t kind, uint32_t, uint64_t user1, uint64_t) {
    if (kind == SDC_BREAK_DOCUMENT_END) Host(user1).documentEnded = true;
    if (kind != SDC_BREAK_SHEET_END) return 0;
    Host(user1).sheetEnded = true;
    return 1;
}
int32_t SDC_CALL QuietColumnsBegin(uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietColumnsEnd(uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietSectionAttr(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietSectionName(const char*, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietSectionInfo(const SectionInfo*, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietTagBegin(uint32_t, uint32_t, const uint32_t*, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietTagEnd(uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietDefineText(const uint16_t*, uint32_t, uint32_t, uint32_t* identifier, uint64_t, uint64_t) {
    *identifier = 1;
    return 0;
}
int32_t SDC_CALL QuietColumnAttr(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietBlankCells(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietTextCell(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietCellAttr(uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietNumberCell(uint16_t, uint32_t, const void*, uint64_t, uint64_t) { return 0; }
int32_t SDC_CALL QuietProperty(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint64_t) { return 0; }

template <typename Routine>
SdcRoutine Untyped(Routine routine) {
    return reinterpret_cast<SdcRoutine>(routine);
}

void RegisterQuietly(const sdchost::EntryPoints& e, FilterProc* proc, QuietHost* host) {
    e.setSoRtn(SDC_OUT_CHAR, Untyped(&QuietChar), proc);
    e.setSoRtn(SDC_OUT_SPECIAL, Untyped(&QuietSpecial), proc);
    e.setSoRtn(SDC_OUT_BREAK, Untyped(&QuietBreak), proc);
    e.setSoRtn(SDC_OUT_COLUMNS_BEGIN, Untyped(&QuietColumnsBegin), proc);
    e.setSoRtn(SDC_OUT_COLUMNS_END, Untyped(&QuietColumnsEnd), proc);
    e.setSoRtn(SDC_OUT_SECTION_ATTR, Untyped(&QuietSectionAttr), proc);
    e.setSoRtn(SDC_OUT_SECTION_NAME, Untyped(&QuietSectionName), proc);
    e.setSoRtn(SDC_OUT_SECTION_INFO, Untyped(&QuietSectionInfo), proc);
    e.setSoRtn(SDC_OUT_TAG_BEGIN, Untyped(&QuietTagBegin), proc);
    e.setSoRtn(SDC_OUT_TAG_END, Untyped(&QuietTagEnd), proc);
    e.setSoRtn(SDC_OUT_DEFINE_TEXT, Untyped(&QuietDefineText), proc);
    e.setSoRtn(SDC_OUT_COLUMN_ATTR, Untyped(&QuietColumnAttr), proc);
    e.setSoRtn(SDC_OUT_BLANK_CELLS, Untyped(&QuietBlankCells), proc);
    e.setSoRtn(SDC_OUT_TEXT_CELL, Untyped(&QuietTextCell), proc);
    e.setSoRtn(SDC_OUT_CELL_ATTR, Untyped(&QuietCellAttr), proc);
    e.setSoRtn(SDC_OUT_NUMBER_CELL, Untyped(&QuietNumberCell), proc);
    e.setSoRtn(SDC_OUT_PROPERTY, Untyped(&QuietProperty), proc);
    e.setUser(reinterpret_cast<uintptr_t>(host), 0, proc);
}

// Between two chunks, as a host that notes a position and returns to it.
void TryTellSeekPair(const sdchost::EntryPoints& e, sdchost::MemoryStorage& storage, HostStream* storageObject,
                     FilterProc* proc, ConversationCosts* costs) {
    ++costs->tellSeekPairs;
    const uint64_t before = storage.Counts(kCalcStream).Total();
    (void)e.streamTell(storageObject, proc);
    // The noted position lies inside the buffer while bytes of it are left.
    const bool inBuffer = proc->state.docReader != nullptr && proc->state.docReader->bytesLeft > 0;
    (void)e.streamSeek(storageObject, proc);
    if (!inBuffer) return;
    ++costs->tellSeekInBuffer;
    costs->tellSeekHostCalls += storage.Counts(kCalcStream).Total() - before;
}

void Converse(const sdchost::EntryPoints& e, sdchost::MemoryStorage& storage, ConversationCosts* costs) {
    const uint64_t allocationsBefore = sdc::heap_seam::AllocationCount();
    QuietHost host;
    FilterProc* proc = e.allocProc();
    if (proc == nullptr) return;
    uint64_t ignored = 0;
    e.localUp(0, &ignored, proc);
    RegisterQuietly(e, proc, &host);
    HostStream* storageObject = storage.storage();
    FileInfo info{};
    if (e.streamOpen(storageObject, 0, 0, &info, proc) == 0) {
        while (!host.documentEnded) {
            host.sheetEnded = false;
            if (e.streamSection(storageObject, proc) != 0) break;
            for (uint64_t chunk = 0; chunk < kMostChunksPerSheet && !host.sheetEnded && !host.documentEnded;
                 ++chunk) {
                if (costs == nullptr) {
                    (void)e.streamRead(storageObject, proc);
                    continue;
                }
                const uint64_t before = sdc::heap_seam::AllocationCount();
                (void)e.streamRead(storageObject, proc);
                costs->readAllocations += sdc::heap_seam::AllocationCount() - before;
                ++costs->chunks;
                TryTellSeekPair(e, storage, storageObject, proc, costs);
            }
        }
        e.streamClose(storageObject, proc);
    }
    e.localDown(0, &ignored);
    e.freeProc(proc);
    if (costs != nullptr) costs->allocations = sdc::heap_seam::AllocationCount() - allocationsBefore;
}

}  // namespace

void ConverseQuietly(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage) {
    Converse(entries, storage, nullptr);
}

ConversationCosts ConverseCounting(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage) {
    ConversationCosts costs;
    Converse(entries, storage, &costs);
    return costs;
}

void ConverseIntoModel(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage) {
    // Sheets are dropped as they come, as a renderer that wrote them would.
    struct DroppingListener final : sdchost::DocumentListener {
        void OnSheet(sdchost::Sheet& sheet) override { benchmark::DoNotOptimize(sheet.cells.size()); }
    };
    std::string error;
    const auto decoder = sdchost::TextDecoder::Create("windows-1252", error);
    DroppingListener listener;
    sdchost::RoutineSink sink(listener, *decoder);
    (void)sdchost::RunConversation(entries, storage.storage(), sink);
}

void ConverseRecording(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage) {
    sdchost::RecordingHost host;
    host.keepLines = false;
    sdchost::FilterSession session(entries, host);
    if (session.Open(storage) == 0) (void)session.ReadAll();
}

namespace {

// A routine that does nothing, called as the filter calls OutChar: through a
// pointer read from a table in memory.
int32_t SDC_CALL NothingDone(uint16_t, uint64_t, uint64_t) { return 0; }
using CharRoutine = int32_t(SDC_CALL*)(uint16_t, uint64_t, uint64_t);
CharRoutine volatile gRoutineTable[1] = {&NothingDone};

// Every byte of the stream through the reader, one at a time, `onByte(byte)`
// for each. The reader's cursor and count are held in registers while a
// buffer lasts, as the filter's inner loops hold them; stepping them in the
// reader's memory for every byte instead made the floor a chain of stores
// and loads whose speed changes with the processor's store forwarding
// (memory renaming, speculative store bypass) far more than the filter's.
template <typename OnByte>
uint64_t Scan(sdchost::MemoryStorage& storage, const std::string& name, OnByte onByte) {
    HostStream* stream = sdc::OpenSubStream(storage.storage(), name.c_str());
    if (stream == nullptr) return 0;
    StreamReader* reader = sdc::ReaderCreate(stream, sdc::ReaderBufferSizeFromHost());
    if (reader == nullptr) {
        (void)sdc::HostClose(stream);
        return 0;
    }
    uint64_t sum = 0;
    for (uint16_t first = sdc::ReaderGetByte(reader); first != sdc::kEndOfData16; first = sdc::ReaderGetByte(reader)) {
        sum += first;
        onByte(first);
        const uint8_t* cursor = reader->cursor;
        const int32_t left = reader->bytesLeft;
        for (int32_t i = 0; i < left; ++i) {
            const uint16_t byte = cursor[i];
            sum += byte;
            // One byte at a time, as a fetch gives it: no vector sums.
            asm volatile("" : "+r"(sum));
            onByte(byte);
        }
        reader->cursor += left;
        reader->bytesLeft = 0;
    }
    (void)sdc::HostClose(sdc::ReaderDestroy(reader));
    return sum;
}

}  // namespace

uint64_t ScanStream(sdchost::MemoryStorage& storage, const std::string& name) {
    return Scan(storage, name, [](uint16_t) {});
}

uint64_t ScanStreamCalling(sdchost::MemoryStorage& storage, const std::string& name, uint64_t bytes,
                           uint64_t calls) {
    if (bytes == 0) return 0;
    // The calls spread evenly over the bytes, as the cells and characters lie.
    uint64_t due = 0;
    return Scan(storage, name, [&](uint16_t byte) {
        due += calls;
        while (due >= bytes) {
            due -= bytes;
            (void)gRoutineTable[0](byte, 0, 0);
        }
    });
}

uint64_t CountRoutineCalls(const sdchost::EntryPoints& entries, sdchost::MemoryStorage& storage) {
    sdchost::RecordingHost host;
    host.keepLines = false;
    sdchost::FilterSession session(entries, host);
    if (session.Open(storage) == 0) (void)session.ReadAll();
    return host.calls;
}

uint32_t DefaultBufferSize() { return sdc::kDefaultBufferKilobytes * sdc::kBytesPerKilobyte; }

}  // namespace sdcbench
