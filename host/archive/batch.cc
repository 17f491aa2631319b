#include "archive/batch.h"

#include "archive/dry_run.h"
#include "archive/file_identity.h"
#include "archive/input_open.h"
#include "archive/input_tree.h"
#include "archive/interruption.h"
#include "archive/manifest.h"
#include "archive/message_text.h"
#include "archive/output_files.h"
#include "archive/output_formats.h"
#include "archive/path_list.h"
#include "archive/processors.h"
#include "archive/progress_line.h"
#include "archive/read_document.h"
#include "archive/scratch_file.h"
#include "archive/sheet_selection.h"
#include "archive/temporary_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <streambuf>
#include <system_error>
#include <thread>

namespace sdctool {
namespace {

// The name a document's output files start with: its file name without the extension.
std::string DocumentBase(const std::string& path) {
    const std::filesystem::path file(path);
    std::string stem = file.stem().string();
    if (stem.empty()) stem = file.filename().string();
    return SafeNamePart(stem, "document");
}

// The path a document is recorded under: absolute, so that a rerun from
// another folder still knows it.
std::string RecordedPath(const std::string& path) {
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.lexically_normal().string();
}

// The casefolded bases of the documents writing sheet files into each folder
// of a run.
using FolderBases = std::map<std::string, std::set<std::string>>;

// The file names of one document's sheets, "<base>-<sheet>.csv", each
// reserved once, when the sheet is first met. Which document a name goes to
// never depends on which document's sheet came first: "a-b-c.csv" could be
// "a.sdc"'s sheet "b-c" or "a-b.sdc"'s sheet "c", and it belongs to the
// document with the longest base that the name starts with (and a dash);
// the other takes "a-b_c.csv". Names recorded for another document in the
// folder are never taken.
class SheetFileNames {
public:
    SheetFileNames(OutputDirectory& directory, std::filesystem::path folder, std::string base, std::string extension,
                   std::string recordedPath, const std::set<std::string>* bases)
        : directory_(directory),
          folder_(std::move(folder)),
          base_(std::move(base)),
          extension_(std::move(extension)),
          recordedPath_(std::move(recordedPath)),
          bases_(bases) {}

    const std::string& For(const sdchost::SheetSummary& sheet) {
        while (names_.size() <= sheet.index) {
            const uint32_t number = static_cast<uint32_t>(names_.size()) + 1;
            const std::string fallback = "sheet" + std::to_string(number);
            const std::string name = number == sheet.index + 1 ? sheet.name : std::string();
            names_.push_back(NameFor(SafeNamePart(name, fallback), fallback));
        }
        return names_[sheet.index];
    }
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

private:
    std::string NameFor(std::string part, const std::string& fallback) {
        std::string stem = SafeNamePart(base_ + "-" + part, fallback);
        char separator = '-';
        if (OwnedByAnother(stem)) {
            // Without a dash after ours no other base can start the name.
            std::replace(part.begin(), part.end(), '-', '_');
            stem = SafeNamePart(base_ + "-" + part, fallback);
            separator = '_';
        } else if (bases_ != nullptr && bases_->count(CaseFolded(stem)) > 0) {
            separator = '_';  // "<stem>-2" would belong to the document whose base is the stem
        }
        return directory_.Reserve(folder_, stem, extension_, separator, [this](const std::string& candidate) {
            return !directory_.RecordedForAnother(folder_, candidate, recordedPath_, false);
        });
    }

    [[nodiscard]] bool OwnedByAnother(const std::string& stem) const {
        if (bases_ == nullptr) return false;
        const std::string folded = CaseFolded(stem);
        for (size_t dash = folded.size(); dash-- > 0;) {
            if (folded[dash] != '-') continue;
            const std::string prefix = folded.substr(0, dash);
            if (bases_->count(prefix) > 0) return prefix != CaseFolded(base_);
        }
        return false;
    }

    OutputDirectory& directory_;
    std::filesystem::path folder_;
    std::string base_;
    std::string extension_;
    std::string recordedPath_;
    const std::set<std::string>* bases_;
    std::vector<std::string> names_;
};

// The names of the sheets' files, one for each sheet the listener hears of.
class PlannedSheetNames final : public sdchost::DocumentListener {
public:
    explicit PlannedSheetNames(SheetFileNames& names) : names_(names) {}
    bool OnSheetStart(const sdchost::SheetSummary& summary) override {
        planned_.push_back(names_.For(summary));
        return false;
    }
    [[nodiscard]] const std::vector<std::string>& names() const { return planned_; }

private:
    SheetFileNames& names_;
    std::vector<std::string> planned_;
};

// One file of a document as a writer's target.
class PendingTarget final : public OutputTarget {
public:
    PendingTarget(PendingFile& file, std::string shown) : file_(file), shown_(std::move(shown)) {}
    [[nodiscard]] std::ostream& stream() override { return file_.stream(); }
    [[nodiscard]] bool Seekable(SeekableFile& seekable, std::string& error) override {
        if (file_.WritablePath(seekable.path, error)) return true;
        error = QuotedName(shown_) + ": " + error;
        return false;
    }

private:
    PendingFile& file_;
    std::string shown_;  // the file's name to be, for a message
};

// A document's files in the output folder, written aside; they get their
// names together once the whole document is converted (DocumentFiles).
class FolderTargets final : public DocumentTargets {
public:
    FolderTargets(DocumentFiles& files, SheetFileNames* sheetNames, std::string documentFile)
        : files_(files), sheetNames_(sheetNames), documentFile_(std::move(documentFile)) {}

    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override {
        const std::string& name = sheet != nullptr && sheetNames_ != nullptr ? sheetNames_->For(*sheet) : documentFile_;
        PendingFile* file = files_.Add(name, error);
        if (file == nullptr) {
            failure_ = error;
            return nullptr;
        }
        targets_.push_back(std::make_unique<PendingTarget>(*file, (files_.folder().path() / name).string()));
        return targets_.back().get();
    }
    bool Close(OutputTarget&, std::string&) override { return true; }
    // Why a file could not be made, if one could not.
    [[nodiscard]] const std::string& failure() const { return failure_; }

private:
    DocumentFiles& files_;
    SheetFileNames* sheetNames_;
    std::string documentFile_;
    std::vector<std::unique_ptr<PendingTarget>> targets_;
    std::string failure_;
};

// Standard output shared by the documents of a batch, as one document's
// target: its lines are held until the document is done (in memory up to
// kHeldInMemory, beyond that in a scratch file), then handed on whole under
// the output's lock and flushed, so that lines of different documents never
// mix, a document that fails leaves nothing, and one whose lines did not all
// reach the output is known.
class HeldOutput final : public OutputTarget, private std::streambuf {
public:
    static constexpr size_t kHeldInMemory = size_t{4} << 20;

    static constexpr size_t kGatheredBytes = size_t{1} << 16;

    HeldOutput() : gathered_(kGatheredBytes), stream_(this) {
        setp(gathered_.data(), gathered_.data() + gathered_.size());
    }
    [[nodiscard]] std::ostream& stream() override { return stream_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override {
        (void)file;
        error = "standard output takes records one a line only";
        return false;
    }

    // Everything held, to `out`, flushed; false with the reason when it did
    // not all get there (or could not be held).
    bool HandTo(std::ostream& out, std::string& error) {
        (void)Drain();
        if (!failure_.empty()) {
            error = failure_;
            return false;
        }
        if (spill_) {
            if (!spill_->CopyTo(out, error)) return false;
        } else {
            out.write(held_.data(), static_cast<std::streamsize>(held_.size()));
        }
        errno = 0;
        out.flush();
        if (!out) {
            const int reason = errno;
            error = std::string("writing standard output failed (") +
                    (reason != 0 ? std::strerror(reason) : "an error of the output") + ")";
            return false;
        }
        return true;
    }

private:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override { return Drain() ? 0 : -1; }

    // What the put area gathered, to the held text.
    bool Drain() {
        const bool put = Put(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(gathered_.data(), gathered_.data() + gathered_.size());
        return put;
    }

    bool Put(const char* data, size_t size) {
        if (!failure_.empty()) return false;
        if (!spill_ && held_.size() + size <= kHeldInMemory) {
            held_.append(data, size);
            return true;
        }
        if (!spill_) {
            spill_ = ScratchFile::Create(failure_);
            if (!spill_) return false;
            if (!WriteAllBytes(spill_->descriptor(), held_.data(), held_.size())) {
                failure_ = std::string("holding the lines failed (") + std::strerror(errno) + ")";
                return false;
            }
            std::string().swap(held_);
        }
        if (!WriteAllBytes(spill_->descriptor(), data, size)) {
            failure_ = std::string("holding the lines failed (") + std::strerror(errno) + ")";
            return false;
        }
        return true;
    }

    std::vector<char> gathered_;
    std::string held_;
    std::unique_ptr<ScratchFile> spill_;
    std::string failure_;
    std::ostream stream_;
};

class HeldOutputTargets final : public DocumentTargets {
public:
    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override {
        (void)sheet;
        (void)error;
        return &output_;
    }
    bool Close(OutputTarget& target, std::string& error) override {
        (void)target;
        (void)error;
        return true;
    }
    HeldOutput& output() { return output_; }

private:
    HeldOutput output_;
};

// A document's hold on its output folder, given back however it ends.
struct FolderUse {
    FolderUse(OutputDirectory& owner, std::filesystem::path folder) : directory(owner), relative(std::move(folder)) {}
    OutputDirectory& directory;
    std::filesystem::path relative;
    bool leftFiles = false;
    FolderUse(const FolderUse&) = delete;
    FolderUse& operator=(const FolderUse&) = delete;
    ~FolderUse() { directory.Release(relative, leftFiles); }
};

enum class Outcome { converted, skipped, damaged, failed, interrupted };

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::converted: return "converted";
        case Outcome::skipped: return "skipped";
        case Outcome::damaged: return "damaged";
        case Outcome::failed:
        case Outcome::interrupted: return "failed";
    }
    return "failed";
}

struct Finished {
    Outcome outcome = Outcome::converted;
    DocumentResult result;
    std::vector<std::string> outputs;
    uint64_t bytes = 0;
    bool exists = false;  // failed because its files were there already
};

// The input as read for its provenance, and when its work began and ended.
struct Provenance {
    bool known = false;
    InputFacts facts;
    int64_t started = 0;
    int64_t ended = 0;
};

class Batch {
public:
    Batch(const ArchiveSettings& options, const std::vector<InputDocument>& inputs, std::ostream& out, std::ostream& errors,
          bool showProgress)
        : options_(options),
          inputs_(inputs),
          out_(out),
          errors_(errors),
          showProgress_(showProgress && !options.quiet && !options.progress.has_value()),
          periodicProgress_(!options.quiet && options.progress.value_or(!showProgress)),
          directory_(options.outputDir, options.force),
          statuses_(inputs.size(), kExitSuccess),
          reported_(inputs.size(), 0) {
        for (const InputDocument& input : inputs_) {
            inputIdentities_.Add(IdentityOfPath(input.path));
            recordedPaths_.push_back(RecordedPath(input.path));
        }
    }

    int Run() {
        if (std::string error; !NameOutputs(error)) {
            errors_ << "sdcfilter: " << error << '\n';
            return kExitOutput;
        }
        if (options_.manifest && !options_.dryRun) {
            std::string error;
            manifest_ = Manifest::Open(*options_.manifest, error, inputIdentities_);
            if (!manifest_) {
                errors_ << "sdcfilter: " << error << '\n';
                return kExitOutput;
            }
        }
        unsigned jobs = options_.jobs != 0 ? options_.jobs : std::clamp(ProcessorsAvailable(), 1u, kDefaultJobsLimit);
        jobs = std::max(1u, std::min<unsigned>(jobs, static_cast<unsigned>(inputs_.size())));
        jobs_ = jobs;
        {
            const Interruption interruption;
            const auto progress =
                StartProgressLine(periodicProgress_, [this](double seconds) { PrintProgress(seconds); });
            // The calling thread is one of the workers. Where the system
            // gives fewer threads than asked (a limit on address space or
            // processes), half of those it gave go on and the others end
            // before their first document, their stacks freed, leaving the
            // documents room.
            std::vector<std::thread> workers;
            try {
                while (workers.size() + 1 < jobs) {
                    workers.emplace_back([this, worker = workers.size() + 1] {
                        workersDecided_.wait(false);
                        if (worker >= workersAllowed_) return;
                        workersGo_.wait(false);
                        Work(true);
                    });
                }
            } catch (const std::system_error&) {
                workersAllowed_ = std::max<size_t>(1, (workers.size() + 1) / 2);
            } catch (const std::bad_alloc&) {
                workersAllowed_ = std::max<size_t>(1, (workers.size() + 1) / 2);
            }
            workersDecided_ = true;
            workersDecided_.notify_all();
            for (size_t i = workers.size(); i-- > 0 && i + 1 >= workersAllowed_;) workers[i].join();
            workersGo_ = true;
            workersGo_.notify_all();
            Work(false);
            for (std::thread& worker : workers) {
                if (worker.joinable()) worker.join();
            }
        }
        // Every document whose lines were lost has said so and failed; the
        // stream's state is cleared so that the last flush of the command
        // tries once more and, failing, names its own reason, not a stale one.
        if (!outputFailure_.empty()) out_.clear();
        return Summarise();
    }

    // The folder made, and the documents' names handed out: first a
    // document keeps the name the folder's record gives it, then the others
    // get theirs in the order of the list, never one recorded for another
    // document, so that a second "report.sdc" is "report-2" however the
    // threads (or the machines of a cluster) run, and a list that changed
    // between runs never gives one document's name to another.
    bool NameOutputs(std::string& error) {
        if (options_.outputDir.empty()) return true;
        // A dry run makes nothing, but names the documents by the record as a run would.
        if (options_.dryRun) directory_.ReadRecordIfThere();
        if (!options_.dryRun && !directory_.Prepare(error)) return false;
        const bool perSheet = options_.to->filesPer == FilesPer::sheet;
        const std::string extension = perSheet ? "" : std::string(options_.to->Extension(options_.lines));
        targets_.assign(inputs_.size(), std::string());
        for (size_t i = 0; i < inputs_.size(); ++i) {
            const std::optional<RecordedDocument> recorded = directory_.Recorded(recordedPaths_[i]);
            if (!recorded || recorded->folder != inputs_[i].folder.generic_string()) continue;
            const std::string& target = recorded->target;
            const std::string base = DocumentBase(inputs_[i].path);
            const bool sameForm = target.size() >= base.size() + extension.size() &&
                                  target.compare(0, base.size(), base) == 0 &&
                                  target.compare(target.size() - extension.size(), extension.size(), extension) == 0;
            if (sameForm && !directory_.RecordedForAnother(inputs_[i].folder, target, recordedPaths_[i], true) &&
                directory_.ReserveExact(inputs_[i].folder, target)) {
                targets_[i] = target;
            }
        }
        for (size_t i = 0; i < inputs_.size(); ++i) {
            if (!targets_[i].empty()) continue;
            targets_[i] = directory_.Reserve(
                inputs_[i].folder, DocumentBase(inputs_[i].path), extension, '-', [&](const std::string& name) {
                    return !directory_.RecordedForAnother(inputs_[i].folder, name, recordedPaths_[i], true);
                });
        }
        if (perSheet) {
            for (size_t i = 0; i < inputs_.size(); ++i) {
                folderBases_[CaseFolded(inputs_[i].folder.generic_string())].insert(CaseFolded(targets_[i]));
            }
        }
        return true;
    }
    [[nodiscard]] const std::vector<std::string>& targets() const { return targets_; }

    // The one document of this batch converted under the name a run gave it.
    ManifestEntry ConvertAlone(std::string target) {
        targets_ = {std::move(target)};
        std::string error;
        // Its name is planned already: the record is read only to skip by it.
        if (!options_.outputDir.empty() && !directory_.Prepare(error, options_.skipExisting)) {
            return EntryOf(0, {Outcome::failed, {kExitOutput, error}, {}, 0}, Provenance{});
        }
        const auto decoder = sdchost::TextDecoder::Create(options_.encoding, error);
        Provenance provenance;
        const Finished finished = ConvertTimed(0, decoder.get(), error, provenance);
        return EntryOf(0, finished, provenance);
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
                const Finished finished = ConvertTimed(index, decoder.get(), error, provenance);
                Report(index, finished, provenance);
            } catch (const std::bad_alloc&) {
                CountOutOfMemory(index);
            }
        }
    }

    // A document whose result could not even be kept or reported for want of
    // memory still counts as failed, in words that need no memory.
    void CountOutOfMemory(size_t index) {
        const std::scoped_lock lock(outMutex_, errorsMutex_);
        if (reported_[index] != 0) return;
        reported_[index] = 1;
        statuses_[index] = kExitFailed;
        ++done_;
        ++failed_;
        errors_ << "sdcfilter: " << inputs_[index].path << ": out of memory while converting it\n";
    }

    // The document converted, however it ends; its provenance and times noted.
    Finished ConvertTimed(size_t index, sdchost::TextDecoder* decoder, const std::string& decoderError,
                          Provenance& provenance) {
        provenance.started = NowNanoseconds();
        Finished finished;
        if (decoder == nullptr) {
            finished = {Outcome::failed, {kExitUsage, decoderError}, {}, 0};
        } else {
            const std::string& path = inputs_[index].path;
            DocumentResult failure = FailureOf(path, [&] { finished = Convert(index, *decoder, provenance); });
            if (failure.status != kExitSuccess) finished = {Outcome::failed, failure, {}, 0};
        }
        provenance.ended = NowNanoseconds();
        return finished;
    }

    ReadSettings Settings(std::atomic<bool>* stop) const {
        ReadSettings settings;
        settings.positions = options_.positions;
        if (options_.maxCells) settings.maxCells = *options_.maxCells;
        if (options_.maxOutputMegabytes) settings.maxOutputMegabytes = *options_.maxOutputMegabytes;
        // The documents converted at once share the memory for texts evenly,
        // so that what one may keep does not depend on what the others do.
        settings.maxKeptTextMegabytes =
            std::max<uint64_t>(1, options_.maxMemoryMegabytes.value_or(kDefaultMaxMemoryMegabytes) / jobs_);
        settings.timeoutSeconds = options_.timeoutSeconds.value_or(kDefaultTimeoutSeconds);
        settings.stop = stop;
        settings.runStop = &Interruption::flag();
        return settings;
    }

    Finished Convert(size_t index, sdchost::TextDecoder& decoder, Provenance& provenance) {
        const InputDocument& input = inputs_[index];
        const std::string& path = input.path;
        if (!input.failure.empty()) return {Outcome::failed, {kExitUnreadable, input.failure}, {}, 0};
        OpenedInput opened;
        if (DocumentResult failure; !opened.Open(input, failure)) return {Outcome::failed, failure, {}, 0};
        std::atomic<bool> stop{false};
        const ReadSettings settings = Settings(&stop);
        if (options_.dryRun) return DryRun(index, opened, decoder, settings);
        // The file as opened, for the output folder's record and the manifest;
        // the conversion itself says why a document cannot be read.
        if (std::string unread; !options_.outputDir.empty() || options_.manifest) {
            provenance.known = ReadInputFacts(opened.readPath(), provenance.facts, unread);
        }
        const WriterSettings writing{options_, path, kDefaultTimeoutSeconds};
        if (options_.outputDir.empty()) {
            HeldOutputTargets targets;
            Finished finished;
            finished.result = ConvertInto(targets, writing, opened, decoder, settings);
            if (Interruption::happened()) {
                return {Outcome::interrupted, {Interruption::signal() + kExitSignalBase, {}}, {}, 0};
            }
            DocumentResult& result = finished.result;
            if (result.status == kExitSuccess || result.status == kExitDamaged) {
                const std::lock_guard lock(outMutex_);
                // Once standard output failed, every later document's lines are lost for the same reason.
                std::string error = outputFailure_;
                if (error.empty() && !targets.output().HandTo(out_, error) && out_.fail()) outputFailure_ = error;
                if (!error.empty()) {
                    result = {kExitOutput, QuotedName(path) + ": " + error + "; its lines did not all get there"};
                }
            }
            return Classified(std::move(finished));
        }
        std::string error;
        const OutputFolder* folder = directory_.Folder(input.folder, error);
        if (folder == nullptr) return {Outcome::failed, {kExitOutput, error}, {}, 0};
        FolderUse use{directory_, input.folder};

        OutputBudget budget;
        budget.limit = settings.maxOutputMegabytes > UINT64_MAX / kMegabyte ? UINT64_MAX
                                                                            : settings.maxOutputMegabytes * kMegabyte;
        budget.onExceeded = [&stop] { stop.store(true); };
        if (options_.skipExisting && provenance.known) {
            if (const auto trusted = TrustedFiles(index, provenance.facts, *folder)) {
                use.leftFiles = true;
                return Skipped(*folder, *trusted);
            }
        }
        // --skip-existing converts again a document its record does not vouch
        // for, over the names that are its own (no other document's record
        // holds them).
        DocumentFiles files(*folder, options_.force || options_.skipExisting, &budget, &inputIdentities_);
        std::optional<SheetFileNames> names;
        if (options_.to->filesPer == FilesPer::sheet) {
            const auto bases = folderBases_.find(CaseFolded(input.folder.generic_string()));
            names.emplace(directory_, input.folder, targets_[index],
                          std::string(options_.to->Extension(options_.lines)), recordedPaths_[index],
                          bases == folderBases_.end() ? nullptr : &bases->second);
        }
        FolderTargets targets(files, names ? &*names : nullptr, targets_[index]);
        Finished finished;
        finished.result = ConvertInto(targets, writing, opened, decoder, settings);
        if (!targets.failure().empty() &&
            (finished.result.status == kExitSuccess || finished.result.status == kExitDamaged)) {
            finished.result = {kExitOutput, targets.failure()};
        }
        if (Interruption::happened()) return {Outcome::interrupted, {Interruption::signal() + kExitSignalBase, {}}, {}, 0};
        DocumentResult& result = finished.result;
        if (budget.exceeded) result = {kExitLimit, LimitMessage(path, OutputLimit(settings.maxOutputMegabytes))};
        if (result.status != kExitSuccess && result.status != kExitDamaged) return Classified(std::move(finished));
        if (options_.skipExisting && !options_.force) {
            if (const std::string taken = TakenByAnother(index, *folder, files.names()); !taken.empty()) {
                result = {kExitOutput, QuotedName(ShownPath(*folder, taken)) +
                                           ": exists already, made from another document since this run began"};
                finished.exists = true;
                return Classified(std::move(finished));
            }
        }
        std::string commitError;
        const CommitEnd end = files.Commit(commitError);
        if (end == CommitEnd::budgetSpent) {
            result = {kExitLimit, LimitMessage(path, OutputLimit(settings.maxOutputMegabytes))};
        } else if (end != CommitEnd::committed) {
            result = {kExitOutput, commitError};
            finished.exists = end == CommitEnd::exists;
        } else {
            for (const std::string& name : files.names()) finished.outputs.push_back(ShownPath(*folder, name));
            finished.bytes = files.bytes();
            use.leftFiles = true;
            if (provenance.known) Record(index, provenance.facts, files);
        }
        return Classified(std::move(finished));
    }

    // The committed document added to the folder's record. A record that
    // cannot be written is said once; its documents are only converted
    // again by a rerun.
    void Record(size_t index, const InputFacts& facts, const DocumentFiles& files) {
        RecordedDocument document{recordedPaths_[index], facts.size, facts.modifiedNanoseconds, facts.sha256,
                                  inputs_[index].folder.generic_string(), targets_[index], files.sizes()};
        if (std::string error; !directory_.Record(std::move(document), error)) {
            const std::scoped_lock lock(outMutex_, errorsMutex_);
            if (recordError_.empty()) {
                recordError_ = error;
                errors_ << "sdcfilter: " << QuotedName((directory_.directory() / kRecordName).string())
                        << ": cannot add to the record of the output folder (" << error
                        << "); --skip-existing will convert its documents again\n";
            }
        }
    }

    // --skip-existing replaces the document's own files only: a name that
    // another run (or another task of a cluster) filled for another document
    // since the record was read is not replaced. Empty when none is.
    std::string TakenByAnother(size_t index, const OutputFolder& folder, const std::vector<std::string>& names) {
        const auto there =
            std::find_if(names.begin(), names.end(), [&](const std::string& name) { return folder.Holds(name); });
        if (there == names.end()) return {};
        directory_.ReadNewRecords();
        for (const std::string& name : names) {
            if (directory_.RecordedForAnother(inputs_[index].folder, name, recordedPaths_[index], false)) return name;
        }
        return {};
    }

    // The files of the document, when the folder's record vouches for them:
    // its latest line names this document as it is now (size, time, SHA-256)
    // under this name, and every file it names is there, as large as it was
    // written, and recorded for no other document since.
    std::optional<std::vector<std::string>> TrustedFiles(size_t index, const InputFacts& facts,
                                                         const OutputFolder& folder) const {
        const std::optional<RecordedDocument> recorded = directory_.Recorded(recordedPaths_[index]);
        if (!recorded || recorded->files.empty() || recorded->folder != inputs_[index].folder.generic_string() ||
            recorded->target != targets_[index] || recorded->size != facts.size ||
            recorded->modifiedNanoseconds != facts.modifiedNanoseconds || recorded->sha256 != facts.sha256) {
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (const auto& [name, bytes] : recorded->files) {
            uint64_t size = 0;
            if (directory_.RecordedForAnother(inputs_[index].folder, name, recordedPaths_[index], false) ||
                !folder.FileSize(name, size) || size != bytes) {
                return std::nullopt;
            }
            names.push_back(name);
        }
        return names;
    }

    // The writer of the --to format over `targets`. A damaged document is
    // written as far as it was read, so its writer hears of a success; a
    // writer failing after a good reading failed to write its output.
    DocumentResult ConvertInto(DocumentTargets& targets, const WriterSettings& writing, const OpenedInput& opened,
                               sdchost::TextDecoder& decoder, const ReadSettings& settings) {
        const auto writer = SelectSheets(options_, options_.to->makeBatch(targets, writing), writing.documentPath);
        if (DocumentResult started = writer->Start(); started.status != kExitSuccess) {
            if (started.status == kExitUnreadable) started.status = kExitOutput;
            return started;
        }
        DocumentResult reading = ReadDocument(opened.readPath(), LinkedFilter(), *writer, decoder, settings);
        opened.Rename(reading);
        const bool read = reading.status == kExitSuccess || reading.status == kExitDamaged;
        DocumentResult written = writer->Finish(read ? DocumentResult{} : reading);
        if (!read) return written;
        // A sheet asked for and not there is the user's request, not the output.
        if (written.status == kExitUsage) return written;
        // A writer stopped at a limit (its time) says so; any other failure is the output's.
        if (written.status != kExitSuccess) {
            return {written.status == kExitLimit ? kExitLimit : kExitOutput, written.message};
        }
        return reading;
    }

    // --dry-run: the files the document would be written to, said and not
    // made; a format with a file per sheet reads the sheets' names for them.
    Finished DryRun(size_t index, const OpenedInput& opened, sdchost::TextDecoder& decoder,
                    const ReadSettings& settings) {
        const InputDocument& input = inputs_[index];
        Finished finished;
        std::vector<std::string> names{targets_[index]};
        if (options_.to->filesPer != FilesPer::sheet) {
            // Not read, but a document that is not there would not convert either.
            std::error_code code;
            const auto status = std::filesystem::status(opened.readPath(), code);
            if (code || !std::filesystem::is_regular_file(status)) {
                finished.result = {kExitUnreadable,
                                   QuotedName(input.path) + ": " + (code ? code.message() : "is not a regular file")};
                return Classified(std::move(finished));
            }
        } else {
            const auto bases = folderBases_.find(CaseFolded(input.folder.generic_string()));
            SheetFileNames sheetNames(directory_, input.folder, targets_[index],
                                      std::string(options_.to->Extension(options_.lines)), recordedPaths_[index],
                                      bases == folderBases_.end() ? nullptr : &bases->second);
            PlannedSheetNames listener(sheetNames);
            SheetSelection chosen(options_.sheets, listener, input.path);
            finished.result = ReadDocument(opened.readPath(), LinkedFilter(), chosen, decoder, settings);
            opened.Rename(finished.result);
            finished.result = chosen.Finish(finished.result);
            names = listener.names();
        }
        if (finished.result.status != kExitSuccess && finished.result.status != kExitDamaged) {
            return Classified(std::move(finished));
        }
        std::string lines;
        for (const std::string& name : names) {
            const std::filesystem::path output = directory_.directory() / input.folder / name;
            finished.outputs.push_back(output.string());
            lines += DryRunLine(input.path, output, options_.force, options_.skipExisting);
        }
        const std::lock_guard lock(outMutex_);
        out_ << lines;
        return Classified(std::move(finished));
    }

    void PrintProgress(double seconds) {
        const std::scoped_lock lock(outMutex_, errorsMutex_);
        errors_ << ProgressText({done_, failed_, inputs_.size()}, seconds) << '\n' << std::flush;
    }

    static std::string ShownPath(const OutputFolder& folder, const std::string& name) {
        return (folder.path() / name).string();
    }

    Finished Skipped(const OutputFolder& folder, const std::vector<std::string>& names) {
        Finished finished;
        finished.outcome = Outcome::skipped;
        for (const std::string& name : names) finished.outputs.push_back(ShownPath(folder, name));
        return finished;
    }

    static Finished Classified(Finished finished) {
        const int status = finished.result.status;
        finished.outcome = status == kExitSuccess ? Outcome::converted
                           : status == kExitDamaged ? Outcome::damaged
                                                    : Outcome::failed;
        return finished;
    }

    ManifestEntry EntryOf(size_t index, const Finished& finished, const Provenance& provenance) const {
        const DocumentResult& result = finished.result;
        const int status = finished.outcome == Outcome::skipped ? kExitSuccess : result.status;
        constexpr double kNanoseconds = 1e9;
        ManifestEntry entry;
        entry.path = inputs_[index].path;
        entry.status = OutcomeName(finished.outcome);
        entry.exitStatus = status;
        entry.message = result.message.empty() ? result.warning : result.message;
        entry.outputs = finished.outputs;
        entry.sheets = result.sheets;
        entry.cells = result.cells;
        entry.bytes = finished.bytes;
        entry.seconds = static_cast<double>(provenance.ended - provenance.started) / kNanoseconds;
        if (provenance.known) {
            entry.sha256 = provenance.facts.sha256;
            entry.size = provenance.facts.size;
            entry.modified = UtcTimeText(provenance.facts.modifiedNanoseconds);
        }
        entry.version = SDCFILTER_VERSION;
        entry.started = UtcTimeText(provenance.started);
        entry.ended = UtcTimeText(provenance.ended);
        return entry;
    }

    void Report(size_t index, const Finished& finished, const Provenance& provenance) {
        // The errors stream flushes standard output before every write when
        // it is tied to it (std::cerr is to std::cout): the output's lock is
        // held too, or the flush races the lines other threads append.
        const std::scoped_lock lock(outMutex_, errorsMutex_);
        const DocumentResult& result = finished.result;
        if (finished.outcome == Outcome::interrupted) {
            ++interrupted_;
            return;  // not done: a rerun converts it
        }
        statuses_[index] = finished.outcome == Outcome::skipped ? kExitSuccess : result.status;
        reported_[index] = 1;
        ++done_;
        if (finished.exists) ++existing_;
        filesWritten_ += finished.outcome == Outcome::skipped ? 0 : finished.outputs.size();
        if (finished.outcome == Outcome::failed) ++failed_;
        if (finished.outcome == Outcome::damaged) ++damaged_;
        if (finished.outcome == Outcome::skipped) ++skipped_;
        if (showProgress_) errors_ << "\r\033[K";
        if (!result.message.empty()) {
            errors_ << "sdcfilter: " << result.message << '\n';
        } else if (options_.verbose) {
            errors_ << "sdcfilter: " << QuotedName(inputs_[index].path) << ": " << OutcomeName(finished.outcome) << '\n';
        }
        if (!result.warning.empty()) errors_ << "sdcfilter: " << result.warning << '\n';
        if (manifest_) {
            std::string error;
            if (!manifest_->Write(EntryOf(index, finished, provenance), error) && manifestError_.empty()) {
                manifestError_ = error;
                errors_ << "sdcfilter: " << QuotedName(*options_.manifest) << ": " << error << '\n';
            }
        }
        if (showProgress_) {
            errors_ << "[" << done_ << "/" << inputs_.size() << "] "
                    << (failed_ > 0 ? std::to_string(failed_) + " failed, " : "")
                    << QuotedName(inputs_[index].path) << std::flush;
        }
    }

    int Summarise() {
        if (showProgress_) errors_ << "\r\033[K";
        if (options_.quiet) return MostSevereStatus();
        const bool interrupted = Interruption::happened();
        const size_t good = done_ - failed_ - skipped_;
        errors_ << "sdcfilter: ";
        if (options_.dryRun) {
            errors_ << "dry run: " << good << " of " << inputs_.size()
                    << (inputs_.size() == 1 ? " document" : " documents") << " would be converted into "
                    << filesWritten_ << (filesWritten_ == 1 ? " file" : " files") << " in "
                    << QuotedName(options_.outputDir) << (failed_ > 0 ? ", " + std::to_string(failed_) + " failed" : "")
                    << "; nothing was written\n";
            return MostSevereStatus();
        }
        if (interrupted) errors_ << "interrupted (" << Interruption::signalName() << "); ";
        errors_ << "converted " << good << " of " << inputs_.size()
                << (inputs_.size() == 1 ? " document" : " documents");
        if (damaged_ > 0) errors_ << " (" << damaged_ << " damaged)";
        if (skipped_ > 0) errors_ << ", " << skipped_ << " skipped";
        if (failed_ > 0) errors_ << ", " << failed_ << " failed";
        if (interrupted) errors_ << ", " << inputs_.size() - done_ << " not done";
        if (!options_.outputDir.empty()) {
            errors_ << "; " << filesWritten_ << (filesWritten_ == 1 ? " file" : " files") << " written to "
                    << QuotedName(options_.outputDir);
        }
        errors_ << '\n';
        // Said once for the run, not with every document.
        if (existing_ > 0) {
            errors_ << "sdcfilter: the files of " << existing_
                    << (existing_ == 1 ? " document exist" : " documents exist")
                    << " already: --skip-existing resumes an earlier run (converting what it did not finish or what "
                       "changed since), --force replaces them\n";
        }
        return MostSevereStatus();
    }

    [[nodiscard]] int MostSevereStatus() const {
        if (Interruption::happened()) return kExitSignalBase + Interruption::signal();
        int status = kExitSuccess;
        for (int each : statuses_) status = MoreSevere(status, each);
        if (!manifestError_.empty() || !recordError_.empty()) status = MoreSevere(status, kExitOutput);
        return status;
    }

    const ArchiveSettings& options_;
    const std::vector<InputDocument>& inputs_;
    std::ostream& out_;
    std::ostream& errors_;
    bool showProgress_;      // the live line of a terminal
    bool periodicProgress_;  // a line every kProgressSeconds
    OutputDirectory directory_;
    std::vector<std::string> targets_;  // per document: its file name, or the csv files' base
    std::vector<std::string> recordedPaths_;
    InputIdentities inputIdentities_;
    FolderBases folderBases_;
    std::string recordError_;
    std::string outputFailure_;  // why standard output failed, once it did
    size_t existing_ = 0;
    std::vector<int> statuses_;
    std::vector<char> reported_;  // per document: counted in the summary
    std::unique_ptr<Manifest> manifest_;
    std::string manifestError_;
    std::atomic<size_t> next_{0};
    unsigned jobs_ = 1;  // documents converted at once
    std::atomic<bool> workersDecided_{false};
    std::atomic<bool> workersGo_{false};  // once the workers beyond those allowed ended
    size_t workersAllowed_ = SIZE_MAX;  // set before workersDecided_
    std::mutex outMutex_;
    std::mutex errorsMutex_;
    size_t done_ = 0;
    size_t failed_ = 0;
    size_t damaged_ = 0;
    size_t skipped_ = 0;
    size_t interrupted_ = 0;
    size_t filesWritten_ = 0;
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

int RunBatch(const ArchiveSettings& options, const std::vector<std::string>& files, std::ostream& out, std::ostream& errors,
             bool showProgress) {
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
