/*
 * Gathers what the benchmarks measured and prints it as two tables and a list of budget verdicts.
 * Times arrive through ReportRuns, one entry per benchmark name; costs arrive through RecordCosts
 * in a map that the whole process shares under one mutex. printSummary joins the two by document
 * name, with times under prefixes such as "floor/" and "quiet/", so it has to run after the
 * benchmarks. Its result is false as soon as one checked budget is missed.
 */
#include "bench_summary.h"

#include <cstring>
#include <fstream>
#include <mutex>

namespace sdcbench {
namespace {

// The conversation with do-nothing routines over these documents may take at
// most this many times its floor with calls: every byte fetched and as many
// calls to a routine that does nothing as the conversation makes. (The byte
// floor alone is no bound for a conversation that calls a routine per
// character: those calls take four times as long as the fetches.)
constexpr double kMostTimesFloor = 2.5;
// Spelled as NameOf spells them: a name that matches no document finds no ratio in printSummary
// and gets no verdict.
constexpr const char* kBudgetDocuments[] = {"number_heavy", "text_heavy"};

// Must be held around every use of Costs(). Both are local statics, created on first use, so they
// are ready even during start-up.
std::mutex& CostLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, CostRecord>& Costs() {
    static std::map<std::string, CostRecord> costs;
    return costs;
}

// "read(StarCalcDocument,2048)=2048": the size asked for.
bool ReadLine(const std::string& line, uint64_t* asked) {
    constexpr const char* kRead = "read(";
    if (line.compare(0, std::strlen(kRead), kRead) != 0) return false;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    *asked = std::strtoull(line.c_str() + comma + 1, nullptr, 10);
    return true;
}

// 500 allocations over 1,000,000 cells give 0.5; a document without cells gives 0 instead of a
// division by zero.
double PerThousand(uint64_t count, uint64_t cells) {
    return cells == 0 ? 0.0 : static_cast<double>(count) * 1000.0 / static_cast<double>(cells);
}

const char* Verdict(bool kept) { return kept ? "kept" : "MISSED"; }

}  // namespace

CostRecord CostsFrom(const BenchDocument& document, const sdchost::MemoryStorage& storage,
                     const ConversationCosts& costs, uint32_t bufferSize) {
    (void)document;
    CostRecord record;
    record.conversation = costs;
    // The storage's counters run on from call to call, so these are the costs of one conversation
    // only if the storage has served no other.
    record.host = storage.TotalCounts();
    record.calcBytesRead = storage.Counts("StarCalcDocument").bytesRead;
    for (const std::string& line : storage.trace()) {
        uint64_t asked = 0;
        if (!ReadLine(line, &asked)) continue;
        // Reads of any stream count, not only those of the calc stream: with a buffer of 2,048, a
        // traced request for 512 bytes adds to both counters.
        ++record.reads;
        if (asked != bufferSize) ++record.readsOfOtherSize;
    }
    return record;
}

void RecordCosts(const std::string& document, const CostRecord& record) {
    std::lock_guard guard(CostLock());
    // A later record for the same name replaces the earlier one; nothing is added up.
    Costs()[document] = record;
}

bool CostsRecorded(const std::string& document) {
    std::lock_guard guard(CostLock());
    return Costs().count(document) != 0;
}

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred) continue;
        // With repetitions the library reports each of them and then the aggregates; only the
        // median is kept then. Without repetitions the one run is kept.
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!single && !median) continue;
        // Times in milliseconds whatever unit the benchmark shows.
        const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        // The multiplier is units per second, so for nanoseconds toMs is 1e3 / 1e9, and 2,500,000
        // ns become 2.5 ms.
        times_[run.run_name.function_name] =
            Times{run.GetAdjustedCPUTime() * toMs, run.GetAdjustedRealTime() * toMs, run.repetitions};
    }
}

// Null means that no usable run of that name was reported, as when it was filtered out or ended in
// an error; callers must test for it.
const SummaryReporter::Times* SummaryReporter::find(const std::string& name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? nullptr : &found->second;
}

bool SummaryReporter::printSummary(std::FILE* out) const {
    // Stays true when nothing was measured: a budget is missed by a figure, not by a benchmark
    // left out.
    bool kept = true;
    int64_t repetitions = 1;
    for (const auto& [name, t] : times_) repetitions = std::max(repetitions, t.repetitions);

    std::fprintf(out,
                 "\nSpeed: CPU time, median of %lld runs; x floor = time / floor time of the same document, "
                 "x calls = time / floor with calls; model = the host's routines into the document model, "
                 "x quiet = its time / the quiet conversation's\n",
                 static_cast<long long>(repetitions));
    std::fprintf(out, "%-16s %9s %8s %9s %9s %9s %7s %7s %10s %7s %9s %7s %9s %9s\n", "document", "cells", "MB",
                 "floor ms", "calls ms", "quiet ms", "x floor", "x calls", "record ms", "x floor", "model ms", "x quiet",
                 "quiet MB/s", "Mcells/s");
    std::map<std::string, double> quietRatio;
    for (DocumentKind kind : kAllKinds) {
        const std::string name = NameOf(kind);
        const Times* floor = find("floor/" + name);
        const Times* calls = find("calls/" + name);
        const Times* quiet = find("quiet/" + name);
        const Times* recording = find("recording/" + name);
        const Times* model = find("model/" + name);
        // Tested before Document is called, so that no document is built just for a row without
        // times.
        if (floor == nullptr && quiet == nullptr && recording == nullptr) continue;
        const BenchDocument& document = Document(kind);
        const double megabytes = static_cast<double>(document.calcStream().size()) / 1e6;
        auto ms = [](const Times* t) { return t == nullptr ? 0.0 : t->cpuMs; };
        auto ratio = [&](const Times* t) {
            return t == nullptr || floor == nullptr || floor->cpuMs <= 0 ? 0.0 : t->cpuMs / floor->cpuMs;
        };
        const double timesCalls = quiet == nullptr || calls == nullptr || calls->cpuMs <= 0 ? 0.0
                                                                                          : quiet->cpuMs / calls->cpuMs;
        // Entered only when both benchmarks ran; otherwise the document is left out of the budget
        // instead of being judged by a ratio of 0.
        if (quiet != nullptr && calls != nullptr) quietRatio[document.name] = timesCalls;
        const double quietSeconds = ms(quiet) / 1e3;
        const double timesQuiet = model == nullptr || quiet == nullptr || quiet->cpuMs <= 0 ? 0.0
                                                                                           : model->cpuMs / quiet->cpuMs;
        // For 1,000,000 cells, 8 ms for the floor, 16 ms with calls and 20 ms quiet, the row shows
        // 2.50 x floor, 1.25 x calls and 50.0 Mcells/s.
        std::fprintf(out, "%-16s %9llu %8.2f %9.2f %9.2f %9.2f %7.2f %7.2f %10.2f %7.2f %9.2f %7.2f %9.0f %9.1f\n",
                     document.name.c_str(), static_cast<unsigned long long>(document.cells), megabytes, ms(floor),
                     ms(calls), ms(quiet), ratio(quiet), timesCalls, ms(recording), ratio(recording), ms(model),
                     timesQuiet,
                     quietSeconds > 0 ? megabytes / quietSeconds : 0.0,
                     quietSeconds > 0 ? static_cast<double>(document.cells) / 1e6 / quietSeconds : 0.0);
    }

    std::fprintf(out, "\nCosts of one conversation (quiet host), per 1,000 cells; host bytes = bytes the host "
                      "delivered from StarCalcDocument / its size\n");
    std::fprintf(out, "%-16s %8s %8s %8s %8s %8s %8s %10s %7s\n", "document", "allocs", "reads", "seeks", "tells",
                 "queries", "seek64s", "host bytes", "chunks");
    uint64_t readAllocations = 0, pairs = 0, pairsInBuffer = 0, pairCalls = 0, reads = 0, otherReads = 0;
    bool anyCosts = false;
    {
        // Document takes its own lock inside this one, so nothing may take the two in the opposite
        // order, and building a document must not ask for the cost lock.
        std::lock_guard guard(CostLock());
        for (DocumentKind kind : kAllKinds) {
            const auto found = Costs().find(NameOf(kind));
            if (found == Costs().end()) continue;
            const BenchDocument& document = Document(kind);
            anyCosts = true;
            const CostRecord& c = found->second;
            const uint64_t cells = document.cells;
            // The "seek64s" column counts tell64s as well. Host bytes of 1.00 mean that as many
            // bytes were delivered as the stream holds, 2.00 twice as many.
            std::fprintf(out, "%-16s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %10.2f %7llu\n", document.name.c_str(),
                         PerThousand(c.conversation.allocations, cells), PerThousand(c.host.reads, cells),
                         PerThousand(c.host.seeks, cells), PerThousand(c.host.tells, cells),
                         PerThousand(c.host.queries, cells), PerThousand(c.host.seek64s + c.host.tell64s, cells),
                         static_cast<double>(c.calcBytesRead) / static_cast<double>(document.calcStream().size()),
                         static_cast<unsigned long long>(c.conversation.chunks));
            // The sums run over all documents with costs, not just those in kBudgetDocuments, so
            // one allocation in any of them misses the budget.
            readAllocations += c.conversation.readAllocations;
            pairs += c.conversation.tellSeekPairs;
            pairsInBuffer += c.conversation.tellSeekInBuffer;
            pairCalls += c.conversation.tellSeekHostCalls;
            reads += c.reads;
            otherReads += c.readsOfOtherSize;
        }
    }

    std::fprintf(out, "\nBudget\n");
    for (const char* name : kBudgetDocuments) {
        const auto found = quietRatio.find(name);
        if (found == quietRatio.end()) continue;
        // The limit itself is allowed: 5 ms against 2 ms with calls is 2.5 and still kept.
        const bool within = found->second <= kMostTimesFloor;
        std::fprintf(out, "  %-58s %5.2f x floor with calls (at most %.1f)  %s\n",
                     ("whole conversation, do-nothing routines, " + std::string(name)).c_str(), found->second,
                     kMostTimesFloor, Verdict(within));
        kept = kept && within;
    }
    // Without this test, sums that were never filled would be 0 and print as kept.
    if (anyCosts) {
        std::fprintf(out, "  %-58s %5llu allocations           %s\n", "heap allocations inside VwStreamRead",
                     static_cast<unsigned long long>(readAllocations), Verdict(readAllocations == 0));
        std::fprintf(out, "  %-58s %5llu host calls (%llu of %llu pairs inside the buffer)  %s\n",
                     "VwStreamTell/VwStreamSeek pair inside the buffer", static_cast<unsigned long long>(pairCalls),
                     static_cast<unsigned long long>(pairsInBuffer), static_cast<unsigned long long>(pairs),
                     Verdict(pairCalls == 0));
        std::fprintf(out, "  %-58s %5llu of %llu reads asked for another size  %s\n",
                     "each refill one read of the buffer's size", static_cast<unsigned long long>(otherReads),
                     static_cast<unsigned long long>(reads), Verdict(otherReads == 0));
        kept = kept && readAllocations == 0 && pairCalls == 0 && otherReads == 0;
    }
    return kept;
}

// Replaces an existing file. A line reads like "quiet/number_heavy cpu_ms=20 real_ms=20.5", with
// the stream's default of six significant digits.
void SummaryReporter::writeSummaryFile(const std::string& path) const {
    std::ofstream file(path);
    for (const auto& [name, t] : times_) file << name << " cpu_ms=" << t.cpuMs << " real_ms=" << t.realMs << "\n";
}

}  // namespace sdcbench
