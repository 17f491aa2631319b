#include "archive/batch.h"

#include "archive/batch_document.h"
#include "archive/batch_names.h"
#include "archive/batch_report.h"
#include "archive/exit_status.h"
#include "archive/input_tree.h"
#include "archive/interruption.h"
#include "archive/manifest.h"
#include "archive/output_files.h"
#include "archive/path_list.h"
#include "archive/processors.h"
#include "archive/progress_line.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <istream>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace sdctool {
namespace {

// A gate the threads wait at until it opens once. A mutex and a condition
// rather than an atomic's wait: the C++ library of the Windows cross build
// has no futex under it, and its atomic wait could miss the wake-up and
// leave a worker asleep for good.
class Gate {
public:
    void Open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// A run: its names planned, its documents shared out among the workers
// (threads, the calling one among them), each document reported as it ends.
class Batch {
public:
    Batch(const ArchiveSettings& options, const std::vector<InputDocument>& inputs, std::ostream& out,
          std::ostream& errors, bool showProgress)
        : options_(options),
          inputs_(inputs),
          periodicProgress_(!options.quiet && options.progress.value_or(!showProgress)),
          directory_(options.outputDir, options.force),
          names_(options, inputs, directory_),
          report_(options, inputs, out, errors, showProgress),
          converter_(options, inputs, directory_, names_, report_) {}

    int Run() {
        if (std::string error; !names_.NameOutputs(error)) {
            report_.Fail(error);
            return kExitOutput;
        }
        if (!report_.OpenManifest(names_.inputIdentities())) return kExitOutput;
        unsigned jobs = options_.jobs != 0 ? options_.jobs : std::clamp(ProcessorsAvailable(), 1u, kDefaultJobsLimit);
        jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(inputs_.size())));
        converter_.SetJobs(jobs);
        {
            const Interruption interruption;
            const auto progress =
                StartProgressLine(periodicProgress_, [this](double seconds) { report_.PrintProgress(seconds); });
            // The calling thread is one of the workers. Where the system
            // gives fewer threads than asked (a limit on address space or
            // processes), half of those it gave go on and the others end
            // before their first document, their stacks freed, leaving the
            // documents room.
            std::vector<std::thread> workers;
            try {
                while (workers.size() + 1 < jobs) {
                    workers.emplace_back([this, worker = workers.size() + 1] {
                        workersDecided_.Wait();
                        if (worker >= workersAllowed_) return;
                        workersGo_.Wait();
                        Work(true);
                    });
                }
            } catch (const std::system_error&) {
                workersAllowed_ = std::max<size_t>(1, (workers.size() + 1) / 2);
            } catch (const std::bad_alloc&) {
                workersAllowed_ = std::max<size_t>(1, (workers.size() + 1) / 2);
            }
            workersDecided_.Open();
            for (size_t i = workers.size(); i-- > 0 && i + 1 >= workersAllowed_;) workers[i].join();
            workersGo_.Open();
            Work(false);
            for (std::thread& worker : workers) {
                if (worker.joinable()) worker.join();
            }
        }
        return report_.Summarise();
    }

    bool NameOutputs(std::string& error) { return names_.NameOutputs(error); }
    [[nodiscard]] const std::vector<std::string>& targets() const { return names_.targets(); }

    // The one document of this batch converted under the name a run gave it.
    ManifestEntry ConvertAlone(std::string target) {
        names_.NameAlone(std::move(target));
        std::string error;
        // Its name is planned already: the record is read only to skip by it.
        if (!options_.outputDir.empty() && !directory_.Prepare(error, options_.skipExisting)) {
            return EntryOf(inputs_[0].path, {Outcome::failed, {kExitOutput, error}, {}, 0}, Provenance{});
        }
        const auto decoder = sdchost::TextDecoder::Create(options_.encoding, error);
        Provenance provenance;
        const Finished finished = converter_.ConvertTimed(0, decoder.get(), error, provenance);
        return EntryOf(inputs_[0].path, finished, provenance);
    }

private:
    // Converts documents until none is left. A worker beside the calling
    // thread (`mayLeave`) without memory for its decoder leaves them to the others.
    void Work(bool mayLeave) {
        std::string error;
        std::unique_ptr<sdchost::TextDecoder> decoder;
        try {
            decoder = sdchost::TextDecoder::Create(options_.encoding, error);
        } catch (const std::bad_alloc&) {
            if (mayLeave) return;
            error = "out of memory for the character set's decoder";
        }
        for (;;) {
            if (Interruption::happened()) return;
            const size_t index = next_++;
            if (index >= inputs_.size()) return;
            try {
                Provenance provenance;
                const Finished finished = converter_.ConvertTimed(index, decoder.get(), error, provenance);
                report_.Report(index, finished, provenance);
            } catch (const std::bad_alloc&) {
                report_.CountOutOfMemory(index);
            }
        }
    }

    const ArchiveSettings& options_;
    const std::vector<InputDocument>& inputs_;
    bool periodicProgress_;  // a line every kProgressSeconds
    OutputDirectory directory_;
    RunNames names_;
    RunReport report_;
    DocumentConverter converter_;
    std::atomic<size_t> next_{0};
    Gate workersDecided_;
    Gate workersGo_;                    // once the workers beyond those allowed ended
    size_t workersAllowed_ = SIZE_MAX;  // set before workersDecided_ opens
};

}  // namespace

int MoreSevere(int a, int b) {
    // Our own failure first, then a document that gave nothing, then one
    // whose output was lost, then one cut short at a limit, then one damaged.
    static constexpr int kOrder[] = {kExitUsage,     kExitFailed, kExitUnreadable, kExitNotCalc, kExitNoSheet,
                                     kExitProtected, kExitOutput, kExitLimit,      kExitDamaged};
    const auto rank = [](int status) {
        if (status == kExitSuccess) return 0;
        const auto* found = std::find(std::begin(kOrder), std::end(kOrder), status);
        // A status not in the order (a signal's) goes first.
        return found == std::end(kOrder) ? 100 : static_cast<int>(std::end(kOrder) - found);
    };
    return rank(b) > rank(a) ? b : a;
}

std::vector<std::string> ReadPathList(std::istream& in, char separator) {
    std::vector<std::string> paths;
    std::string unusedReason;
    (void)ReadBoundedPathList(in, separator, paths, unusedReason);
    return paths;
}

namespace {

// The documents of the command line, directories walked with --recursive.
// A folder that cannot be read is one of them, failed; with --verbose every
// link the walk passed by is said.
void InputsOf(const ArchiveSettings& options, const std::vector<std::string>& files, std::vector<InputDocument>& inputs,
              std::ostream& errors) {
    WalkNotes notes;
    for (const std::string& file : files) {
        AddInputs(file, options.recursive, options.include, options.exclude, inputs, notes);
    }
    if (!options.verbose) return;
    for (const std::string& line : notes.linksSkipped) errors << "sdcfilter: " << line << '\n';
}

}  // namespace

std::vector<PlannedDocument> PlanDocuments(const ArchiveSettings& options, std::string& error) {
    std::vector<InputDocument> inputs;
    std::ostringstream unused;
    InputsOf(options, options.files, inputs, unused);
    Batch batch(options, inputs, unused, unused, false);
    if (!batch.NameOutputs(error)) return {};
    std::vector<PlannedDocument> planned;
    for (size_t i = 0; i < inputs.size(); ++i) planned.push_back({inputs[i], batch.targets()[i]});
    return planned;
}

ManifestEntry ConvertPlannedDocument(const ArchiveSettings& options, const PlannedDocument& document) {
    const std::vector<InputDocument> inputs{document.input};
    std::ostringstream unused;
    Batch batch(options, inputs, unused, unused, false);
    return batch.ConvertAlone(document.target);
}

int RunBatch(const ArchiveSettings& options, const std::vector<std::string>& files, std::ostream& out,
             std::ostream& errors, bool showProgress) {
    std::vector<InputDocument> inputs;
    InputsOf(options, files, inputs, errors);
    if (inputs.empty()) {
        errors << "sdcfilter: no documents to convert\n";
        return kExitUsage;
    }
    Batch batch(options, inputs, out, errors, showProgress);
    return batch.Run();
}

}  // namespace sdctool
