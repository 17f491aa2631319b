// The table printed after the benchmarks: times as ratios to their floors,
// the costs per 1,000 cells, and the budget's verdicts.
#pragma once

#include "bench_documents.h"
#include "bench_hosts.h"
#include "testing/memory_storage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace sdcbench {

// What one counted conversation over a document asked of heap and host.
struct CostRecord {
    ConversationCosts conversation;
    sdchost::HostCallCounts host;  // every stream of the document
    uint64_t calcBytesRead = 0;    // delivered by the host from "StarCalcDocument"
    uint64_t reads = 0;
    uint64_t readsOfOtherSize = 0;  // reads that did not ask for one whole buffer
};

// Reads the storage's counts and trace after a counted conversation.
[[nodiscard]] CostRecord CostsFrom(const BenchDocument& document, const sdchost::MemoryStorage& storage,
                                   const ConversationCosts& costs, uint32_t bufferSize);
void RecordCosts(const std::string& document, const CostRecord& record);
[[nodiscard]] bool CostsRecorded(const std::string& document);

// Prints what the console reporter prints, and keeps the medians (or the
// single run) of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Without colours: the table is read from logs as often as on a terminal.
    SummaryReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override;

    // Prints the tables and the verdicts; false when a budget is missed.
    bool printSummary(std::FILE* out) const;
    // One line per benchmark: its name, CPU and real milliseconds.
    void writeSummaryFile(const std::string& path) const;

private:
    struct Times {
        double cpuMs = 0;
        double realMs = 0;
        int64_t repetitions = 1;
    };
    [[nodiscard]] const Times* find(const std::string& name) const;
    std::map<std::string, Times> times_;
};

}  // namespace sdcbench
