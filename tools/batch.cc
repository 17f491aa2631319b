#include "batch.h"

#include "dry_run.h"
#include "input_open.h"
#include "input_tree.h"
#include "interruption.h"
#include "manifest.h"
#include "message_text.h"
#include "output_files.h"
#include "output_formats.h"
#include "path_list.h"
#include "processors.h"
#include "progress_line.h"
#include "read_document.h"
#include "sheet_selection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <mutex>
#include <ostream>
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

// The file names of one document's sheets, each reserved once, when the
// sheet is first met (a look ahead for --skip-existing, or its conversion).
class SheetFileNames {
public:
    SheetFileNames(OutputDirectory& directory, std::filesystem::path folder, std::string base, std::string extension)
        : directory_(directory), folder_(std::move(folder)), base_(std::move(base)), extension_(std::move(extension)) {}

    const std::string& For(const sdchost::SheetSummary& sheet) {
        while (names_.size() <= sheet.index) {
            const uint32_t number = static_cast<uint32_t>(names_.size()) + 1;
            const std::string fallback = "sheet" + std::to_string(number);
            const std::string name = number == sheet.index + 1 ? sheet.name : std::string();
            names_.push_back(directory_.Reserve(
                folder_, SafeNamePart(base_ + "-" + SafeNamePart(name, fallback), fallback), extension_));
        }
        return names_[sheet.index];
    }
    [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

private:
    OutputDirectory& directory_;
    std::filesystem::path folder_;
    std::string base_;
    std::string extension_;
    std::vector<std::string> names_;
};

// The sheets' names and nothing else (no cells are read).
class SheetNamesListener final : public sdchost::DocumentListener {
public:
    explicit SheetNamesListener(SheetFileNames& names) : names_(names) {}
    bool OnSheetStart(const sdchost::SheetSummary& summary) override {
        (void)names_.For(summary);
        return false;
    }

private:
    SheetFileNames& names_;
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
    explicit PendingTarget(PendingFile& file) : file_(file) {}
    [[nodiscard]] std::ostream& stream() override { return file_.stream(); }
    [[nodiscard]] bool Seekable(SeekableFile& seekable, std::string& error) override {
        return file_.WritablePath(seekable.path, error);
    }

private:
    PendingFile& file_;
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
            error = QuotedName((files_.folder().path() / name).string()) + ": " + error;
            failure_ = error;
            return nullptr;
        }
        targets_.push_back(std::make_unique<PendingTarget>(*file));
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
// target: its text is collected and handed on in whole lines under the
// output's lock, so that lines of different documents never mix. A line
// longer than the buffer holds the lock until its end.
class SharedOutput final : public OutputTarget, private std::streambuf {
public:
    static constexpr size_t kBufferBytes = size_t{1} << 16;

    SharedOutput(std::ostream& out, std::mutex& mutex) : out_(out), mutex_(mutex), buffer_(kBufferBytes), stream_(this) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~SharedOutput() override {
        // A document that ended inside a line: what there is, then the lock goes.
        Hand(pptr() - pbase());
        if (lock_.owns_lock()) lock_.unlock();
    }
    [[nodiscard]] std::ostream& stream() override { return stream_; }
    [[nodiscard]] bool Seekable(SeekableFile& file, std::string& error) override {
        (void)file;
        error = "standard output takes records one a line only";
        return false;
    }

private:
    int_type overflow(int_type c) override {
        HandLines(true);
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override {
        HandLines(false);
        return 0;
    }

    // Hands on the complete lines collected; with `full`, a line filling the
    // whole buffer too, keeping the lock until that line ends.
    void HandLines(bool full) {
        const std::ptrdiff_t used = pptr() - pbase();
        const char* begin = pbase();
        std::ptrdiff_t lines = used;
        while (lines > 0 && begin[lines - 1] != '\n') --lines;
        if (lines == 0 && (full || lock_.owns_lock())) {
            if (!lock_.owns_lock()) lock_ = std::unique_lock(mutex_);
            Hand(used);
            return;
        }
        if (lines == 0) return;
        if (!lock_.owns_lock()) lock_ = std::unique_lock(mutex_);
        Hand(lines);
        lock_.unlock();
    }
    // The first `bytes` of the buffer to the output, the rest moved to its start.
    void Hand(std::ptrdiff_t bytes) {
        if (bytes <= 0) return;
        if (!lock_.owns_lock()) lock_ = std::unique_lock(mutex_);
        out_.write(pbase(), bytes);
        const std::ptrdiff_t rest = (pptr() - pbase()) - bytes;
        std::memmove(buffer_.data(), pbase() + bytes, static_cast<size_t>(rest));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        pbump(static_cast<int>(rest));
    }

    std::ostream& out_;
    std::mutex& mutex_;
    std::unique_lock<std::mutex> lock_;
    std::vector<char> buffer_;
    std::ostream stream_;
};

class SharedOutputTargets final : public DocumentTargets {
public:
    SharedOutputTargets(std::ostream& out, std::mutex& mutex) : output_(out, mutex) {}
    OutputTarget* Open(const sdchost::SheetSummary* sheet, std::string& error) override {
        (void)sheet;
        (void)error;
        return &output_;
    }
    bool Close(OutputTarget& target, std::string& error) override {
        (void)target;
        (void)error;
        output_.stream().flush();
        return true;
    }

private:
    SharedOutput output_;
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
};

class Batch {
public:
    Batch(const Options& options, const std::vector<InputDocument>& inputs, std::ostream& out, std::ostream& errors,
          bool showProgress)
        : options_(options),
          inputs_(inputs),
          out_(out),
          errors_(errors),
          showProgress_(showProgress && !options.quiet && !options.progress.has_value()),
          periodicProgress_(!options.quiet && options.progress.value_or(!showProgress)),
          directory_(options.outputDir, options.force),
          statuses_(inputs.size(), kExitSuccess),
          reported_(inputs.size(), 0) {}

    int Run() {
        if (std::string error; !NameOutputs(error)) {
            errors_ << "sdcfilter: " << error << '\n';
            return kExitOutput;
        }
        if (options_.manifest && !options_.dryRun) {
            std::string error;
            manifest_ = Manifest::Open(*options_.manifest, error);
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
        return Summarise();
    }

    // The folder made, and the documents' names handed out in the order of
    // the list, so that a second "report.sdc" is "report-2" however the
    // threads (or the machines of a cluster) run.
    bool NameOutputs(std::string& error) {
        if (options_.outputDir.empty()) return true;
        if (!options_.dryRun && !directory_.Prepare(error)) return false;
        const bool perSheet = options_.to->filesPer == FilesPer::sheet;
        const std::string extension = perSheet ? "" : std::string(options_.to->Extension(options_.lines));
        for (const InputDocument& input : inputs_) {
            targets_.push_back(directory_.Reserve(input.folder, DocumentBase(input.path), extension));
        }
        return true;
    }
    [[nodiscard]] const std::vector<std::string>& targets() const { return targets_; }

    // The one document of this batch converted under the name a run gave it.
    ManifestEntry ConvertAlone(std::string target) {
        targets_ = {std::move(target)};
        std::string error;
        if (!options_.outputDir.empty() && !directory_.Prepare(error)) {
            return EntryOf(0, {Outcome::failed, {kExitOutput, error}, {}, 0}, 0);
        }
        const auto decoder = sdchost::TextDecoder::Create(options_.encoding, error);
        const auto [finished, seconds] = ConvertTimed(0, decoder.get(), error);
        return EntryOf(0, finished, seconds);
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
                const auto [finished, seconds] = ConvertTimed(index, decoder.get(), error);
                Report(index, finished, seconds);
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

    // The document converted, however it ends, and the seconds it took.
    std::pair<Finished, double> ConvertTimed(size_t index, sdchost::TextDecoder* decoder,
                                             const std::string& decoderError) {
        const auto start = std::chrono::steady_clock::now();
        Finished finished;
        if (decoder == nullptr) {
            finished = {Outcome::failed, {kExitUsage, decoderError}, {}, 0};
        } else {
            const std::string& path = inputs_[index].path;
            DocumentResult failure = FailureOf(path, [&] { finished = Convert(index, *decoder); });
            if (failure.status != kExitSuccess) finished = {Outcome::failed, failure, {}, 0};
        }
        return {finished, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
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

    Finished Convert(size_t index, sdchost::TextDecoder& decoder) {
        const InputDocument& input = inputs_[index];
        const std::string& path = input.path;
        if (!input.failure.empty()) return {Outcome::failed, {kExitUnreadable, input.failure}, {}, 0};
        OpenedInput opened;
        if (DocumentResult failure; !opened.Open(input, failure)) return {Outcome::failed, failure, {}, 0};
        std::atomic<bool> stop{false};
        const ReadSettings settings = Settings(&stop);
        if (options_.dryRun) return DryRun(index, opened, decoder, settings);
        const WriterSettings writing{options_, path};
        if (options_.outputDir.empty()) {
            SharedOutputTargets targets(out_, outMutex_);
            Finished finished;
            finished.result = ConvertInto(targets, writing, opened, decoder, settings);
            return Classified(std::move(finished));
        }
        std::string error;
        const OutputFolder* folder = directory_.Folder(input.folder, error);
        if (folder == nullptr) return {Outcome::failed, {kExitOutput, error}, {}, 0};

        OutputBudget budget;
        budget.limit = settings.maxOutputMegabytes > UINT64_MAX / kMegabyte ? UINT64_MAX
                                                                            : settings.maxOutputMegabytes * kMegabyte;
        budget.onExceeded = [&stop] { stop.store(true); };
        DocumentFiles files(*folder, options_.force, &budget);
        std::optional<SheetFileNames> names;
        if (options_.to->filesPer == FilesPer::sheet) {
            names.emplace(directory_, input.folder, targets_[index], std::string(options_.to->Extension(options_.lines)));
            if (options_.skipExisting && AllPresent(opened, *names, *folder, decoder, settings)) {
                return Skipped(*folder, names->names());
            }
        } else if (options_.skipExisting && folder->Holds(targets_[index])) {
            return Skipped(*folder, {targets_[index]});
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
        std::string commitError;
        const CommitEnd end = files.Commit(commitError);
        if (end == CommitEnd::budgetSpent) {
            result = {kExitLimit, LimitMessage(path, OutputLimit(settings.maxOutputMegabytes))};
        } else if (end != CommitEnd::committed) {
            result = {kExitOutput, commitError};
        } else {
            for (const std::string& name : files.names()) finished.outputs.push_back(ShownPath(*folder, name));
            finished.bytes = files.bytes();
        }
        return Classified(std::move(finished));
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
            SheetFileNames sheetNames(directory_, input.folder, targets_[index],
                                      std::string(options_.to->Extension(options_.lines)));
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

    // Whether every csv file of the document is there already; the sheets'
    // names are read for it, not their cells.
    bool AllPresent(const OpenedInput& opened, SheetFileNames& names, const OutputFolder& folder,
                    sdchost::TextDecoder& decoder, const ReadSettings& settings) {
        SheetNamesListener listener(names);
        SheetSelection chosen(options_.sheets, listener, {});
        const DocumentResult result = ReadDocument(opened.readPath(), LinkedFilter(), chosen, decoder, settings);
        if (result.status != kExitSuccess || names.names().empty()) return false;
        return std::all_of(names.names().begin(), names.names().end(),
                           [&](const std::string& name) { return folder.Holds(name); });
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

    ManifestEntry EntryOf(size_t index, const Finished& finished, double seconds) const {
        const DocumentResult& result = finished.result;
        const int status = finished.outcome == Outcome::skipped ? kExitSuccess : result.status;
        return {inputs_[index].path, OutcomeName(finished.outcome), status,
                result.message.empty() ? result.warning : result.message,
                finished.outputs, result.sheets, result.cells, finished.bytes, seconds};
    }

    void Report(size_t index, const Finished& finished, double seconds) {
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
            if (!manifest_->Write(EntryOf(index, finished, seconds), error) && manifestError_.empty()) {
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
        if (options_.quiet) return FirstFailure();
        const bool interrupted = Interruption::happened();
        const size_t good = done_ - failed_ - skipped_;
        errors_ << "sdcfilter: ";
        if (options_.dryRun) {
            errors_ << "dry run: " << good << " of " << inputs_.size()
                    << (inputs_.size() == 1 ? " document" : " documents") << " would be converted into "
                    << filesWritten_ << (filesWritten_ == 1 ? " file" : " files") << " in "
                    << QuotedName(options_.outputDir) << (failed_ > 0 ? ", " + std::to_string(failed_) + " failed" : "")
                    << "; nothing was written\n";
            return FirstFailure();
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
        return FirstFailure();
    }

    [[nodiscard]] int FirstFailure() const {
        if (Interruption::happened()) return kExitSignalBase + Interruption::signal();
        for (int status : statuses_) {
            if (status != kExitSuccess) return status;
        }
        if (!manifestError_.empty()) return kExitOutput;
        return kExitSuccess;
    }

    const Options& options_;
    const std::vector<InputDocument>& inputs_;
    std::ostream& out_;
    std::ostream& errors_;
    bool showProgress_;      // the live line of a terminal
    bool periodicProgress_;  // a line every kProgressSeconds
    OutputDirectory directory_;
    std::vector<std::string> targets_;  // per document: its file name, or the csv files' base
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
void InputsOf(const Options& options, const std::vector<std::string>& files, std::vector<InputDocument>& inputs,
              std::ostream& errors) {
    WalkNotes notes;
    for (const std::string& file : files) {
        AddInputs(file, options.recursive, options.include, options.exclude, inputs, notes);
    }
    if (!options.verbose) return;
    for (const std::string& line : notes.linksSkipped) errors << "sdcfilter: " << line << '\n';
}

}  // namespace

std::vector<PlannedDocument> PlanDocuments(const Options& options, std::string& error) {
    std::vector<InputDocument> inputs;
    std::ostringstream unused;
    InputsOf(options, options.files, inputs, unused);
    Batch batch(options, inputs, unused, unused, false);
    if (!batch.NameOutputs(error)) return {};
    std::vector<PlannedDocument> planned;
    for (size_t i = 0; i < inputs.size(); ++i) planned.push_back({inputs[i], batch.targets()[i]});
    return planned;
}

ManifestEntry ConvertPlannedDocument(const Options& options, const PlannedDocument& document) {
    const std::vector<InputDocument> inputs{document.input};
    std::ostringstream unused;
    Batch batch(options, inputs, unused, unused, false);
    return batch.ConvertAlone(document.target);
}

int RunBatch(const Options& options, const std::vector<std::string>& files, std::ostream& out, std::ostream& errors,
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
