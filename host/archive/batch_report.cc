/*
 * Gathers what worker threads hand in, document by document, into counters, a status per document,
 * manifest entries and lines on the error stream, then turns them into one summary and one exit
 * status. OpenManifest has to come before the first Report, and Summarise after the last, since
 * neither takes a lock. In between, calls that touch the counters or the error stream hold both
 * mutexes, while those that only append to standard output hold just the output's.
 */
#include "archive/batch_report.h"

#include "archive/batch.h"
#include "archive/exit_status.h"
#include "archive/interruption.h"
#include "archive/message_text.h"
#include "archive/progress_line.h"

namespace sdctool {

ManifestEntry EntryOf(const std::string& path, const Finished& finished, const Provenance& provenance) {
    const DocumentResult& result = finished.result;
    // A skipped document counts as success in the manifest, whatever status its result carries.
    const int status = finished.outcome == Outcome::skipped ? kExitSuccess : result.status;
    constexpr double kNanoseconds = 1e9;
    ManifestEntry entry;
    entry.path = path;
    entry.status = OutcomeName(finished.outcome);
    entry.exitStatus = status;
    // An entry has room for one text: the failure's message goes first, and a warning fills in
    // only when there is none.
    entry.message = result.message.empty() ? result.warning : result.message;
    entry.outputs = finished.outputs;
    entry.sheets = result.sheets;
    entry.cells = result.cells;
    entry.bytes = finished.bytes;
    // Subtracted as integers before the cast, because large nanosecond counts lose their last
    // digits in a double. A difference of 2,500,000,000 gives 2.5 seconds.
    entry.seconds = static_cast<double>(provenance.ended - provenance.started) / kNanoseconds;
    // When the input was not read, its hash, size and time keep the entry's defaults; the start
    // and end of the work are written regardless.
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

// Settings, inputs and both streams are held by reference and must outlive the report. The two
// per-document vectors get their full size here, so an index into the inputs is valid in them too.
// The live line gives way to --quiet and to a progress setting.
RunReport::RunReport(const ArchiveSettings& options, const std::vector<InputDocument>& inputs, std::ostream& out,
                     std::ostream& errors, bool showProgress)
    : options_(options),
      inputs_(inputs),
      out_(out),
      errors_(errors),
      showProgress_(showProgress && !options.quiet && !options.progress.has_value()),
      statuses_(inputs.size(), kExitSuccess),
      reported_(inputs.size(), 0) {}

bool RunReport::OpenManifest(const InputIdentities& inputs) {
    // No manifest wanted is a success as well: manifest_ stays null, and Report tests for that.
    if (!options_.manifest || options_.dryRun) return true;
    std::string error;
    manifest_ = Manifest::Open(*options_.manifest, error, inputs);
    if (manifest_) return true;
    Fail(error);
    return false;
}

// Takes no lock, so it must not be called while other threads report.
void RunReport::Fail(const std::string& error) { errors_ << "sdcfilter: " << error << '\n'; }

void RunReport::CountOutOfMemory(size_t index) {
    const std::scoped_lock lock(outMutex_, errorsMutex_);
    // Memory may run out after Report has already counted the document; the flag keeps it from
    // being counted twice.
    if (reported_[index] != 0) return;
    reported_[index] = 1;
    statuses_[index] = kExitFailed;
    ++done_;
    ++failed_;
    errors_ << "sdcfilter: " << inputs_[index].path << ": out of memory while converting it\n";
}

void RunReport::PrintProgress(double seconds) {
    // The counters are read under the same locks that Report changes them under, so done and
    // failed belong together.
    const std::scoped_lock lock(outMutex_, errorsMutex_);
    errors_ << ProgressText({done_, failed_, inputs_.size()}, seconds) << '\n' << std::flush;
}

std::string RunReport::HandOn(HeldOutput& output) {
    const std::lock_guard lock(outMutex_);
    std::string error = outputFailure_;
    // Only a failure of the stream itself is remembered for later documents. If a document's lines
    // could not be held, the stream is still good and just that document fails.
    if (error.empty() && !output.HandTo(out_, error) && out_.fail()) outputFailure_ = error;
    return error;
}

void RunReport::Print(const std::string& lines) {
    const std::lock_guard lock(outMutex_);
    out_ << lines;
}

void RunReport::RecordFailed(const std::string& recordPath, const std::string& error) {
    const std::scoped_lock lock(outMutex_, errorsMutex_);
    // Later failures are dropped; the first one is enough to bring kExitOutput into the exit
    // status.
    if (!recordError_.empty()) return;
    recordError_ = error;
    errors_ << "sdcfilter: " << QuotedName(recordPath) << ": cannot add to the record of the output folder (" << error
            << "); --skip-existing will convert its documents again\n";
}

void RunReport::Report(size_t index, const Finished& finished, const Provenance& provenance) {
    // The errors stream flushes standard output before every write when
    // it is tied to it (std::cerr is to std::cout): the output's lock is
    // held too, or the flush races the lines other threads append.
    const std::scoped_lock lock(outMutex_, errorsMutex_);
    const DocumentResult& result = finished.result;
    if (finished.outcome == Outcome::interrupted) {
        // Neither the status nor the reported flag is set: the run's exit status then comes from
        // the signal, and the summary counts the document as not done.
        ++interrupted_;
        return;  // not done: a rerun converts it
    }
    statuses_[index] = finished.outcome == Outcome::skipped ? kExitSuccess : result.status;
    reported_[index] = 1;
    ++done_;
    if (finished.exists) ++existing_;
    // A skipped document may list outputs, but this run did not write them.
    filesWritten_ += finished.outcome == Outcome::skipped ? 0 : finished.outputs.size();
    if (finished.outcome == Outcome::failed) ++failed_;
    if (finished.outcome == Outcome::damaged) ++damaged_;
    if (finished.outcome == Outcome::skipped) ++skipped_;
    // Returns to the start of the line and erases it, so that the messages below do not run into
    // the live line, which is drawn again at the end.
    if (showProgress_) errors_ << "\r\033[K";
    if (!result.message.empty()) {
        errors_ << "sdcfilter: " << result.message << '\n';
    } else if (options_.verbose) {
        errors_ << "sdcfilter: " << QuotedName(inputs_[index].path) << ": " << OutcomeName(finished.outcome) << '\n';
    }
    if (!result.warning.empty()) errors_ << "sdcfilter: " << result.warning << '\n';
    if (manifest_) {
        std::string error;
        // Write stands first in the condition, so each later entry is still tried after a failure;
        // only the first error is kept and printed.
        if (!manifest_->Write(EntryOf(inputs_[index].path, finished, provenance), error) && manifestError_.empty()) {
            manifestError_ = error;
            errors_ << "sdcfilter: " << QuotedName(*options_.manifest) << ": " << error << '\n';
        }
    }
    if (showProgress_) {
        errors_ << "[" << done_ << "/" << inputs_.size() << "] "
                << (failed_ > 0 ? std::to_string(failed_) + " failed, " : "") << QuotedName(inputs_[index].path)
                << std::flush;
    }
}

// Works out the counts from the totals and prints them unless --quiet is set; the exit status is
// the same either way.
int RunReport::Summarise() {
    // Every document whose lines were lost has said so and failed; the
    // stream's state is cleared so that the last flush of the command
    // tries once more and, failing, names its own reason, not a stale one.
    if (!outputFailure_.empty()) out_.clear();
    if (showProgress_) errors_ << "\r\033[K";
    if (options_.quiet) return MostSevereStatus();
    const bool interrupted = Interruption::happened();
    // Damaged documents stay among the converted ones and are named again in brackets. With 10
    // inputs, 7 done, 1 failed and 2 skipped, this gives 4 converted, and an interrupted run adds
    // 3 not done.
    const size_t good = done_ - failed_ - skipped_;
    errors_ << "sdcfilter: ";
    if (options_.dryRun) {
        errors_ << "dry run: " << good << " of " << inputs_.size() << (inputs_.size() == 1 ? " document" : " documents")
                << " would be converted into " << filesWritten_ << (filesWritten_ == 1 ? " file" : " files") << " in "
                << QuotedName(options_.outputDir) << (failed_ > 0 ? ", " + std::to_string(failed_) + " failed" : "")
                << "; nothing was written\n";
        return MostSevereStatus();
    }
    if (interrupted) errors_ << "interrupted (" << Interruption::signalName() << "); ";
    errors_ << "converted " << good << " of " << inputs_.size() << (inputs_.size() == 1 ? " document" : " documents");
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
        errors_ << "sdcfilter: the files of " << existing_ << (existing_ == 1 ? " document exist" : " documents exist")
                << " already: --skip-existing resumes an earlier run (converting what it did not finish or what "
                   "changed since), --force replaces them\n";
    }
    return MostSevereStatus();
}

int RunReport::MostSevereStatus() const {
    // A signal outranks every document's status: signal 2 gives 128 + 2 = 130.
    if (Interruption::happened()) return kExitSignalBase + Interruption::signal();
    int status = kExitSuccess;
    for (int each : statuses_) status = MoreSevere(status, each);
    // A run whose documents all converted still must not end with success when its manifest or its
    // folder's record is incomplete.
    if (!manifestError_.empty() || !recordError_.empty()) status = MoreSevere(status, kExitOutput);
    return status;
}

}  // namespace sdctool
