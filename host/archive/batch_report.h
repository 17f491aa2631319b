// What a run tells while and after it converts: a line for each document
// that failed (or, with --verbose, each one), the live progress line of a
// terminal, the manifest, the summary and the run's exit status. Every
// document's lines on standard output pass here too, whole and in turn.
#pragma once

#include "archive/archive_settings.h"
#include "archive/batch_outcome.h"
#include "archive/batch_targets.h"
#include "archive/input_tree.h"
#include "archive/manifest.h"

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace sdctool {

// The document's manifest entry.
[[nodiscard]] ManifestEntry EntryOf(const std::string& path, const Finished& finished, const Provenance& provenance);

class RunReport {
public:
    RunReport(const ArchiveSettings& options, const std::vector<InputDocument>& inputs, std::ostream& out,
              std::ostream& errors, bool showProgress);

    // The manifest of --manifest opened; false with a message said otherwise.
    bool OpenManifest(const InputIdentities& inputs);
    // A failure of the run's own, before any document.
    void Fail(const std::string& error);

    // The document done: its lines, its manifest entry, its count.
    void Report(size_t index, const Finished& finished, const Provenance& provenance);
    // A document whose result could not even be kept or reported for want of
    // memory still counts as failed, in words that need no memory.
    void CountOutOfMemory(size_t index);
    void PrintProgress(double seconds);

    // A document's held lines handed on to standard output; empty, or why
    // they did not all get there. Once standard output failed, every later
    // document's lines are lost for the same reason.
    [[nodiscard]] std::string HandOn(HeldOutput& output);
    // Lines of a document on standard output, whole.
    void Print(const std::string& lines);
    // The output folder's record could not be added to: said once.
    void RecordFailed(const std::string& recordPath, const std::string& error);

    // The summary after the run; the run's exit status.
    int Summarise();

private:
    [[nodiscard]] int MostSevereStatus() const;

    const ArchiveSettings& options_;
    const std::vector<InputDocument>& inputs_;
    std::ostream& out_;
    std::ostream& errors_;
    bool showProgress_;  // the live line of a terminal
    std::vector<int> statuses_;
    std::vector<char> reported_;  // per document: counted in the summary
    std::unique_ptr<Manifest> manifest_;
    std::string manifestError_;
    std::string recordError_;
    std::string outputFailure_;  // why standard output failed, once it did
    std::mutex outMutex_;
    std::mutex errorsMutex_;
    size_t existing_ = 0;
    size_t done_ = 0;
    size_t failed_ = 0;
    size_t damaged_ = 0;
    size_t skipped_ = 0;
    size_t interrupted_ = 0;
    size_t filesWritten_ = 0;
};

}  // namespace sdctool
