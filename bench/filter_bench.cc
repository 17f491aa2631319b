// The filter's speed over the benchmark documents: for each document the
// floor (every byte of "StarCalcDocument" fetched through the reader and
// nothing else), the floor with as many calls to a routine that does nothing
// as the conversation makes, the whole conversation with output routines that do nothing,
// and the same with the recording host. A summary after the runs gives each
// time as a ratio to its floor, the host calls and allocations per 1,000
// cells, and the budget's verdicts.
#include "bench_documents.h"
#include "bench_hosts.h"
#include "bench_summary.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace sdcbench {
namespace {

constexpr const char* kCalcStream = "StarCalcDocument";

// One storage per document, kept for the whole run: the benchmark loops open
// it again and again without copying its bytes.
sdchost::MemoryStorage& StorageOf(DocumentKind kind) {
    static std::map<DocumentKind, std::unique_ptr<sdchost::MemoryStorage>> storages;
    auto& slot = storages[kind];
    if (!slot) slot = std::make_unique<sdchost::MemoryStorage>(Document(kind).streams);
    return *slot;
}

void SetRates(benchmark::State& state, const BenchDocument& document) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document.calcStream().size()));
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(document.cells), benchmark::Counter::kIsIterationInvariantRate);
}

void Floor(benchmark::State& state, DocumentKind kind) {
    const BenchDocument& document = Document(kind);
    sdchost::MemoryStorage& storage = StorageOf(kind);
    for (auto _ : state) benchmark::DoNotOptimize(ScanStream(storage, kCalcStream));
    SetRates(state, document);
}

// The byte floor with the quiet conversation's own routine calls.
void Calls(benchmark::State& state, DocumentKind kind, const sdchost::EntryPoints& entries) {
    const BenchDocument& document = Document(kind);
    sdchost::MemoryStorage& storage = StorageOf(kind);
    const uint64_t calls = CountRoutineCalls(entries, storage);
    const uint64_t bytes = document.calcStream().size();
    for (auto _ : state) benchmark::DoNotOptimize(ScanStreamCalling(storage, kCalcStream, bytes, calls));
    state.counters["calls/byte"] = static_cast<double>(calls) / static_cast<double>(bytes);
    SetRates(state, document);
}

// What a conversation asks of the heap and the host, from one counted run
// outside the timing; checked against the budget and shown per 1,000 cells.
void CountCosts(benchmark::State& state, DocumentKind kind, const sdchost::EntryPoints& entries) {
    const BenchDocument& document = Document(kind);
    sdchost::MemoryStorage storage(document.streams);
    storage.behaviour.trace = true;
    const ConversationCosts costs = ConverseCounting(entries, storage);
    CostRecord record = CostsFrom(document, storage, costs, DefaultBufferSize());
    const double perThousand = 1000.0 / static_cast<double>(document.cells);
    state.counters["allocs/1k"] = static_cast<double>(record.conversation.allocations) * perThousand;
    state.counters["calls/1k"] = static_cast<double>(record.host.Total()) * perThousand;
    RecordCosts(document.name, record);
}

void Quiet(benchmark::State& state, DocumentKind kind, const sdchost::EntryPoints& entries) {
    const BenchDocument& document = Document(kind);
    sdchost::MemoryStorage& storage = StorageOf(kind);
    if (state.thread_index() == 0 && !CostsRecorded(document.name)) CountCosts(state, kind, entries);
    for (auto _ : state) ConverseQuietly(entries, storage);
    SetRates(state, document);
}

void Recording(benchmark::State& state, DocumentKind kind, const sdchost::EntryPoints& entries) {
    const BenchDocument& document = Document(kind);
    sdchost::MemoryStorage& storage = StorageOf(kind);
    for (auto _ : state) ConverseRecording(entries, storage);
    SetRates(state, document);
}

void Model(benchmark::State& state, DocumentKind kind, const sdchost::EntryPoints& entries) {
    const BenchDocument& document = Document(kind);
    sdchost::MemoryStorage& storage = StorageOf(kind);
    for (auto _ : state) ConverseIntoModel(entries, storage);
    SetRates(state, document);
}

void RegisterAll(const sdchost::EntryPoints& entries) {
    for (DocumentKind kind : kAllKinds) {
        const std::string name = NameOf(kind);
        benchmark::RegisterBenchmark(("floor/" + name).c_str(), Floor, kind)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("calls/" + name).c_str(), Calls, kind, entries)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("quiet/" + name).c_str(), Quiet, kind, entries)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("model/" + name).c_str(), Model, kind, entries)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("recording/" + name).c_str(), Recording, kind, entries)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace
}  // namespace sdcbench

int main(int argc, char** argv) {
    // Our own flag, taken out before the library sees the rest.
    std::string summaryFile;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        constexpr const char* kSummaryFlag = "--summary_file=";
        if (std::strncmp(argv[i], kSummaryFlag, std::strlen(kSummaryFlag)) == 0) {
            summaryFile = argv[i] + std::strlen(kSummaryFlag);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    sdcbench::RegisterAll(sdchost::LinkedEntryPoints());
    sdcbench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool budgetKept = reporter.printSummary(stdout);
    if (!summaryFile.empty()) reporter.writeSummaryFile(summaryFile);
    benchmark::Shutdown();
    return budgetKept ? 0 : 1;
}
