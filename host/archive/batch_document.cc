#include "archive/batch_document.h"

#include "archive/dry_run.h"
#include "archive/exit_status.h"
#include "archive/input_open.h"
#include "archive/interruption.h"
#include "archive/message_text.h"
#include "archive/sheet_selection.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace sdctool {
namespace {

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

}  // namespace

DocumentConverter::DocumentConverter(const ArchiveSettings& options, const std::vector<InputDocument>& inputs,
                                     OutputDirectory& directory, RunNames& names, RunReport& report)
    : options_(options), inputs_(inputs), directory_(directory), names_(names), report_(report) {}

// The document converted, however it ends; its provenance and times noted.
Finished DocumentConverter::ConvertTimed(size_t index, sdchost::TextDecoder* decoder, const std::string& decoderError,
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

ReadSettings DocumentConverter::Settings(std::atomic<bool>* stop) const {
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

Finished DocumentConverter::Convert(size_t index, sdchost::TextDecoder& decoder, Provenance& provenance) {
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
            if (const std::string error = report_.HandOn(targets.output()); !error.empty()) {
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
    budget.limit =
        settings.maxOutputMegabytes > UINT64_MAX / kMegabyte ? UINT64_MAX : settings.maxOutputMegabytes * kMegabyte;
    budget.onExceeded = [&stop] { stop.store(true); };
    if (options_.skipExisting && provenance.known) {
        if (const auto trusted = names_.TrustedFiles(index, provenance.facts, *folder)) {
            use.leftFiles = true;
            return Skipped(*folder, *trusted);
        }
    }
    // --skip-existing converts again a document its record does not vouch
    // for, over the names that are its own (no other document's record
    // holds them).
    DocumentFiles files(*folder, options_.force || options_.skipExisting, &budget, &names_.inputIdentities());
    std::optional<SheetFileNames> names;
    if (options_.to->filesPer == FilesPer::sheet) {
        names.emplace(names_.SheetNames(index));
    }
    FolderTargets targets(files, names ? &*names : nullptr, names_.target(index));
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
        if (const std::string taken = names_.TakenByAnother(index, *folder, files.names()); !taken.empty()) {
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
void DocumentConverter::Record(size_t index, const InputFacts& facts, const DocumentFiles& files) {
    RecordedDocument document{names_.recordedPath(index),
                              facts.size,
                              facts.modifiedNanoseconds,
                              facts.sha256,
                              inputs_[index].folder.generic_string(),
                              names_.target(index),
                              files.sizes()};
    if (std::string error; !directory_.Record(std::move(document), error)) {
        report_.RecordFailed((directory_.directory() / kRecordName).string(), error);
    }
}

// The writer of the --to format over `targets`. A damaged document is
// written as far as it was read, so its writer hears of a success; a
// writer failing after a good reading failed to write its output.
DocumentResult DocumentConverter::ConvertInto(DocumentTargets& targets, const WriterSettings& writing,
                                              const OpenedInput& opened, sdchost::TextDecoder& decoder,
                                              const ReadSettings& settings) {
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
Finished DocumentConverter::DryRun(size_t index, const OpenedInput& opened, sdchost::TextDecoder& decoder,
                                   const ReadSettings& settings) {
    const InputDocument& input = inputs_[index];
    Finished finished;
    std::vector<std::string> names{names_.target(index)};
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
        SheetFileNames sheetNames = names_.SheetNames(index);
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
    report_.Print(lines);
    return Classified(std::move(finished));
}

std::string DocumentConverter::ShownPath(const OutputFolder& folder, const std::string& name) {
    return (folder.path() / name).string();
}

Finished DocumentConverter::Skipped(const OutputFolder& folder, const std::vector<std::string>& names) {
    Finished finished;
    finished.outcome = Outcome::skipped;
    for (const std::string& name : names) finished.outputs.push_back(ShownPath(folder, name));
    return finished;
}

}  // namespace sdctool
