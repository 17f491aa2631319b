#include "index/index_run.h"

#include "archive/exit_status.h"
#include "archive/file_identity.h"
#include "archive/input_open.h"
#include "archive/input_tree.h"
#include "archive/interruption.h"
#include "archive/manifest.h"
#include "archive/message_text.h"
#include "archive/progress_line.h"
#include "archive/read_document.h"
#include "index/index_schema.h"
#include "index/index_writer.h"

#include <nettle/sha2.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>

namespace sdchost {
namespace {

// The run is the archive engine's: its walk, its reading of one document
// with its limits, its interruption and its manifest.
using namespace sdctool;

constexpr size_t kHashChunkBytes = size_t{1} << 20;

// The value index is built when every reader has finished: its sort takes
// the threads the run was given, the writer's own among them.
int SortThreads(size_t jobs) { return static_cast<int>(std::min<size_t>(jobs, 64)) - 1; }

std::string AbsolutePath(const std::string& path) {
    std::error_code code;
    std::filesystem::path absolute = std::filesystem::absolute(path, code);
    if (code) return path;
    return absolute.lexically_normal().string();
}

// The SHA-256 of the file's bytes in hex; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    sha256_ctx context;
    sha256_init(&context);
    const auto chunk = std::make_unique_for_overwrite<char[]>(kHashChunkBytes);
    while (in) {
        in.read(chunk.get(), static_cast<std::streamsize>(kHashChunkBytes));
        const auto got = static_cast<size_t>(in.gcount());
        if (got > 0) sha256_update(&context, got, reinterpret_cast<const uint8_t*>(chunk.get()));
    }
    if (in.bad()) return {};
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        hex.push_back(kHex[byte >> 4]);
        hex.push_back(kHex[byte & 15]);
    }
    return hex;
}

const char* StatusName(int status) {
    switch (status) {
    case kExitSuccess: return "ok";
    case kExitUnreadable: return "unreadable";
    case kExitNotCalc: return "not-calc";
    case kExitNoSheet: return "no-sheet";
    case kExitProtected: return "protected";
    case kExitDamaged: return "damaged";
    case kExitLimit: return "limit";
    default: return "failed";
    }
}

// The index file held for this run alone: a second `index` on the same file
// is refused at once rather than interleaving its documents with ours. The
// lock is taken on the file itself (flock, which SQLite's own locks do not
// touch) and let go only after the database is closed: closing another
// descriptor of the file earlier would drop SQLite's locks.
class IndexLock {
public:
    ~IndexLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Take(const std::string& path, std::string& error) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error = QuotedName(path) + ": cannot open the index (" + std::strerror(errno) + ")";
            return false;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = QuotedName(path) + ": the index must be a regular file";
            return false;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? QuotedName(path) +
                                               ": another `sdcfilter index` is updating this index; run again once "
                                               "it has finished"
                                         : QuotedName(path) + ": cannot lock the index (" + std::strerror(errno) + ")";
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
};

DocumentFile FileAt(const std::string& path) {
    DocumentFile file;
    file.path = path;
    return file;
}

// What the manifest says of a document as the index holds it.
constexpr const char* kIndexed = "indexed";
constexpr const char* kSkipped = "skipped";
constexpr const char* kDamaged = "damaged";
constexpr const char* kFailed = "failed";
constexpr const char* kRemoved = "removed";

struct Tally {
    uint64_t read = 0, unchanged = 0, restamped = 0, moved = 0, removed = 0, failed = 0, damaged = 0;
};

class IndexRun {
public:
    IndexRun(const IndexRunSettings& options, Database& database, TextDecoder& decoder, std::ostream& errors)
        : options_(options),
          database_(database),
          writer_(database, options.toolVersion),
          toolVersion_(options.toolVersion),
          decoder_(decoder),
          errors_(errors) {}

    // `buildValueIndex`: the value index is missing, to be built once the
    // documents are in.
    int Run(const std::vector<std::string>& inputs, bool buildValueIndex) {
        std::vector<std::string> roots, named;
        std::vector<InputDocument> found;
        for (const std::string& input : inputs) {
            const std::string path = AbsolutePath(input);
            std::error_code code;
            if (std::filesystem::is_directory(path, code)) {
                roots.push_back(path);
                std::vector<InputDocument> walked;
                WalkNotes notes;
                AddInputs(path, true, options_.include, options_.exclude, walked, notes);
                for (InputDocument& document : walked) {
                    // A folder that could not be read is one failure; the walk went on.
                    if (!document.failure.empty()) {
                        Fail(kExitUnreadable, document.failure);
                        unfound_.push_back({document.path, document.failure});
                        // What lies below it was not seen: none of it is taken for gone.
                        if (!roots.empty() && roots.back() == path) roots.pop_back();
                    } else {
                        found.push_back(std::move(document));
                    }
                }
            } else {
                named.push_back(path);
                struct stat info {};
                if (::stat(path.c_str(), &info) == 0) {
                    found.push_back({path, {}});
                } else {
                    const std::string message = QuotedName(input) + ": no such document (" + std::strerror(errno) + ")";
                    Fail(kExitUnreadable, message);
                    unfound_.push_back({path, message});
                }
            }
        }
        std::set<std::string> present;
        // A path both walked and named is opened as the walk found it.
        std::map<std::string, InputDocument> inputOf;
        for (InputDocument& input : found) {
            present.insert(input.path);
            auto [at, added] = inputOf.try_emplace(input.path, input);
            if (!added && at->second.root.empty()) at->second = std::move(input);
        }
        if (options_.manifest) {
            // Neither a document of the run nor the index itself.
            InputIdentities identities;
            identities.Add(IdentityOfPath(options_.index));
            for (const std::string& path : present) identities.Add(IdentityOfPath(path));
            std::string error;
            manifest_ = Manifest::Open(*options_.manifest, error, identities);
            if (!manifest_) {
                Fail(kExitOutput, error);
                return status_;
            }
        }
        total_ = present.size();
        for (const auto& [path, message] : unfound_) {
            Done(FileAt(path), kFailed, kExitUnreadable, message, NowNanoseconds(), false, 0, 0, false);
        }
        NoteOtherVersions();
        present_ = &present;
        Interruption interruption;
        bool going = true;
        {
            const bool periodic = !options_.quiet && options_.progress.value_or(::isatty(STDERR_FILENO) != 1);
            const auto progress = StartProgressLine(periodic, [this](double seconds) {
                const std::lock_guard lock(errorsMutex_);
                errors_ << ProgressText({done_, failed_, total_}, seconds) << '\n' << std::flush;
            });
            for (const std::string& path : present) {
                if (Interruption::happened() || !(going = IndexOne(inputOf.at(path), present))) break;
                NoteCommits();
            }
            if (going && !Interruption::happened()) WriteAll();
            // Readers still at work stop at the interruption; what they read
            // is not written.
            for (InFlight& pending : inFlight_) pending.read.wait();
            inFlight_.clear();
        }
        if (Interruption::happened()) {
            std::string error;
            if (!writer_.Commit(error)) DatabaseFailure(error);
            FlushManifest(error);
            Say("interrupted by " + std::string(Interruption::signalName()) +
                "; the documents finished are in the index, a rerun goes on from there");
            return kExitSignalBase + Interruption::signal();
        }
        if (!databaseFailed_ && !options_.keepMissing) RemoveMissing(roots, named, present);
        std::string error;
        if (!databaseFailed_ && !writer_.NoteUpdate(error)) DatabaseFailure(error);
        // After a failure the documents finished before it are still
        // committed, if the index takes them.
        if (databaseFailed_ && writer_.Commit(error)) databaseError_.clear();
        FlushManifest(databaseError_);
        // Not after a failure or an interruption: the next run builds it.
        if (buildValueIndex && !databaseFailed_) {
            if (options_.verbose) Say(QuotedName(options_.index) + ": building the value index");
            if (!BuildValueIndex(database_, SortThreads(options_.jobs), error)) {
                Fail(kExitOutput, QuotedName(options_.index) + ": building the value index failed (" + error +
                                      "); the documents are in the index, and the next run builds it");
            }
        }
        const std::lock_guard lock(errorsMutex_);
        if (!options_.quiet) {
            errors_ << "sdcfilter: index: " << present.size() << " documents: " << tally_.read << " read, "
                    << tally_.unchanged << " unchanged, " << tally_.restamped << " re-stamped, " << tally_.moved
                    << " moved, " << tally_.removed << " removed; " << tally_.damaged << " damaged, " << tally_.failed
                    << " failed\n";
        }
        return status_;
    }

private:
    void Fail(int status, const std::string& message) {
        {
            const std::lock_guard lock(errorsMutex_);
            errors_ << "sdcfilter: " << message << '\n';
        }
        if (status_ == kExitSuccess) status_ = status;
    }
    void DatabaseFailure(const std::string& error) {
        databaseFailed_ = true;
        databaseError_ = error;
        Fail(kExitOutput, QuotedName(options_.index) + ": writing the index failed (" + error + ")");
    }
    void Say(const std::string& path, const char* what) {
        if (!options_.verbose) return;
        const std::lock_guard lock(errorsMutex_);
        errors_ << "sdcfilter: " << QuotedName(path) << ": " << what << '\n';
    }
    void Say(const std::string& line) {
        const std::lock_guard lock(errorsMutex_);
        errors_ << "sdcfilter: " << line << '\n';
    }

    // A document's line for the manifest, held until the index holds what
    // it says (`committed`: at the next commit) so that an interrupted or
    // failed run's manifest names only what its index has.
    void Done(const DocumentFile& file, const char* status, int exitStatus, const std::string& message, int64_t started,
              bool committed, uint32_t sheets = 0, uint64_t cells = 0, bool counted = true) {
        if (counted) ++done_;
        if (counted && std::string_view(status) == kFailed) ++failed_;
        if (!manifest_) return;
        ManifestEntry entry;
        entry.path = file.path;
        entry.status = status;
        entry.exitStatus = exitStatus;
        entry.message = message;
        if (std::string_view(status) == kIndexed || std::string_view(status) == kDamaged) {
            entry.outputs.push_back(AbsolutePath(options_.index));
        }
        entry.sheets = sheets;
        entry.cells = cells;
        entry.sha256 = file.sha256;
        if (file.size > 0 || !file.sha256.empty()) {
            entry.size = static_cast<uint64_t>(file.size);
            entry.modified = UtcTimeText(file.mtimeNs);
        }
        entry.version = toolVersion_;
        const int64_t ended = NowNanoseconds();
        constexpr double kNanoseconds = 1e9;
        entry.seconds = static_cast<double>(ended - started) / kNanoseconds;
        entry.started = UtcTimeText(started);
        entry.ended = UtcTimeText(ended);
        pending_.push_back({std::move(entry), committed});
    }
    // After each document: the lines of what a commit made lasting.
    void NoteCommits() {
        if (writer_.commits() == commitsSeen_) return;
        commitsSeen_ = writer_.commits();
        FlushManifest({});
    }
    // Writes the lines held; those waiting for a commit that did not come
    // (`failure` says why) are written as failed.
    void FlushManifest(const std::string& failure) {
        const bool committed = failure.empty();
        commitsSeen_ = writer_.commits();
        for (auto& [entry, needsCommit] : pending_) {
            if (needsCommit && !committed) {
                entry.status = kFailed;
                entry.exitStatus = kExitOutput;
                entry.message = QuotedName(options_.index) + ": writing the index failed (" + failure + ")";
                entry.outputs.clear();
            }
            std::string error;
            if (manifest_ && !manifest_->Write(entry, error) && !manifestFailed_) {
                manifestFailed_ = true;
                Fail(kExitOutput, QuotedName(*options_.manifest) + ": " + error);
            }
        }
        pending_.clear();
    }

    // Tells once when documents were indexed by another version of the tool.
    void NoteOtherVersions() {
        Statement others(database_, "SELECT count(*), min(tool_version) FROM documents WHERE tool_version != ?");
        others.Bind(1, toolVersion_);
        if (!others.Step() || others.Int(0) == 0 || options_.quiet) return;
        errors_ << "sdcfilter: " << QuotedName(options_.index) << ": " << others.Int(0)
                << " documents were indexed by sdcfilter " << others.Text(1) << " (this is " << toolVersion_ << ")"
                << (options_.reindex ? "; they are read again" : "; --reindex reads them again") << '\n';
    }

    // False when the run cannot go on (the index could not be written).
    // A document to be read is read here (one job) or handed to a reader
    // thread, its hold written once earlier ones are.
    // A walked file is opened without following a link, as convert opens
    // it; its stamp, bytes and cells are all read from what was opened.
    bool IndexOne(const InputDocument& input, const std::set<std::string>& present) {
        const std::string& path = input.path;
        const int64_t started = NowNanoseconds();
        struct stat info {};
        DocumentFile file;
        file.path = path;
        auto opened = std::make_shared<OpenedInput>();
        DocumentResult unopened;
        if (!opened->Open(input, unopened)) {
            // After those read ahead: the run's status stays the first failure in path order.
            if (!WriteAll()) return false;
            std::string error;
            if (!writer_.BeginDocument(file, error)) return DatabaseFailure(error), false;
            return Record(file, unopened, started);
        }
        const std::string& readPath = opened->readPath();
        const bool regular = ::stat(readPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        if (regular) {
            file.size = info.st_size;
            file.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        const std::optional<IndexedStamp> stamp = writer_.StampOf(path);
        // A document stopped at a limit (cells, output, time) was stopped by
        // that run's settings, not by its bytes: every run reads it again,
        // so that a higher limit indexes it.
        const bool sameVersion =
            stamp && (!options_.reindex || stamp->toolVersion == toolVersion_) && stamp->status != kExitLimit;
        if (stamp && sameVersion && stamp->size == file.size && stamp->mtimeNs == file.mtimeNs) {
            ++tally_.unchanged;
            Say(path, "unchanged");
            Done(file, kSkipped, kExitSuccess, "unchanged", started, false);
            return true;
        }
        if (options_.jobs <= 1) {
            // Only a regular file's bytes are hashed: a FIFO or a device would
            // hold the run or never end; the reader says what it is.
            if (regular) file.sha256 = Sha256OfFile(readPath);
            bool settled = false;
            if (!Settle(file, stamp, sameVersion, present, started, settled)) return false;
            if (settled) return true;
            std::string error;
            if (!writer_.BeginDocument(file, error)) return DatabaseFailure(error), false;
            DocumentResult read;
            const DocumentResult failure = FailureOf(
                path, [&] { read = ReadDocument(readPath, LinkedFilter(), writer_.listener(), decoder_, Settings()); });
            DocumentResult outcome = failure.status != kExitSuccess ? failure : read;
            opened->Rename(outcome);
            return Record(file, outcome, started);
        }
        // The reader thread hashes the bytes too, off the writer's thread;
        // bytes the index holds under this path already are not read.
        const std::optional<std::string> heldBytes =
            stamp && sameVersion ? std::optional<std::string>(stamp->sha256) : std::nullopt;
        inFlight_.push_back({file, stamp, sameVersion, started,
                             std::async(std::launch::async, [this, path, opened, regular, heldBytes] {
                                 std::string sha256 = regular ? Sha256OfFile(opened->readPath()) : std::string();
                                 if (heldBytes && !sha256.empty() && *heldBytes == sha256) {
                                     auto unread = std::make_unique<HeldDocument>();
                                     unread->sha256 = std::move(sha256);
                                     return unread;
                                 }
                                 auto held = ReadWhole(path, opened->readPath());
                                 held->sha256 = std::move(sha256);
                                 opened->Rename(held->result);
                                 return held;
                             })});
        return inFlight_.size() < options_.jobs || WriteOldest();
    }

    // A document whose bytes the index holds already: under its path with
    // another time (re-stamped), or under a path that is gone (moved).
    // `settled` tells whether it was one; false when the run cannot go on.
    bool Settle(const DocumentFile& file, const std::optional<IndexedStamp>& stamp, bool sameVersion,
                const std::set<std::string>& present, int64_t started, bool& settled) {
        settled = false;
        const std::string& path = file.path;
        std::string error;
        if (stamp && sameVersion && !file.sha256.empty() && stamp->sha256 == file.sha256) {
            if (!writer_.Restamp(file, error)) return DatabaseFailure(error), false;
            ++tally_.restamped;
            Say(path, "re-stamped (its bytes are unchanged)");
            Done(file, kSkipped, kExitSuccess, "re-stamped (its bytes are unchanged)", started, true);
            settled = true;
            return true;
        }
        if (!stamp && !file.sha256.empty()) {
            // The same bytes at an indexed path that is gone: a move.
            for (const std::string& former : writer_.PathsWithSha256(file.sha256)) {
                std::error_code code;
                if (present.count(former) != 0 || std::filesystem::exists(former, code) || code) continue;
                if (!writer_.Move(former, file, error)) return DatabaseFailure(error), false;
                ++tally_.moved;
                Say(path, "moved");
                Done(file, kSkipped, kExitSuccess, "moved from " + QuotedName(former), started, true);
                settled = true;
                return true;
            }
        }
        return true;
    }

    // The documents the reader threads still hold, written in their order.
    bool WriteAll() {
        while (!inFlight_.empty()) {
            if (!WriteOldest()) return false;
        }
        return true;
    }

private:
    ReadSettings Settings() const {
        ReadSettings settings;
        settings.maxCells = options_.maxCells;
        settings.timeoutSeconds = options_.timeoutSeconds;
        settings.runStop = &Interruption::flag();
        return settings;
    }

    // A document read whole on a reader thread, with a decoder of its own,
    // until the writer takes it.
    struct HeldDocument final : DocumentListener {
        DocumentHeader header;
        std::vector<Sheet> sheets;
        DocumentResult result;
        std::string sha256;  // of its bytes; empty when they are no regular file's
        void OnHeader(const DocumentHeader& read) override { header = read; }
        void OnSheet(Sheet& sheet) override { sheets.push_back(std::move(sheet)); }
    };
    struct InFlight {
        DocumentFile file;
        std::optional<IndexedStamp> stamp;
        bool sameVersion = false;
        int64_t started = 0;
        std::future<std::unique_ptr<HeldDocument>> read;
    };

    std::unique_ptr<HeldDocument> ReadWhole(const std::string& path, const std::string& readPath) const {
        auto held = std::make_unique<HeldDocument>();
        DocumentResult read;
        const DocumentResult failure = FailureOf(path, [&] {
            std::string error;
            auto decoder = TextDecoder::Create(options_.encoding, error);
            if (!decoder) throw std::runtime_error(error);
            read = ReadDocument(readPath, LinkedFilter(), *held, *decoder, Settings());
        });
        held->result = failure.status != kExitSuccess ? failure : read;
        return held;
    }

    bool WriteOldest() {
        InFlight next = std::move(inFlight_.front());
        inFlight_.pop_front();
        const std::unique_ptr<HeldDocument> held = next.read.get();
        if (Interruption::happened()) return false;
        next.file.sha256 = held->sha256;
        bool settled = false;
        if (!Settle(next.file, next.stamp, next.sameVersion, *present_, next.started, settled)) return false;
        if (settled) return true;
        std::string error;
        if (!writer_.BeginDocument(next.file, error)) return DatabaseFailure(error), false;
        DocumentListener& listener = writer_.listener();
        listener.OnHeader(held->header);
        for (Sheet& sheet : held->sheets) {
            if (!listener.OnSheetStart(sheet.summary)) break;
            listener.OnSheet(sheet);
        }
        return Record(next.file, held->result, next.started);
    }

    // The document's outcome recorded after its cells; false when the run
    // cannot go on.
    bool Record(const DocumentFile& file, const DocumentResult& outcome, int64_t started) {
        if (Interruption::happened()) {
            writer_.AbandonDocument();
            return false;
        }
        DocumentOutcome recorded;
        recorded.status = outcome.status;
        recorded.statusName = StatusName(outcome.status);
        recorded.message = outcome.message.empty() ? outcome.warning : outcome.message;
        recorded.keepContents = outcome.status == kExitSuccess || outcome.status == kExitDamaged;
        std::string error;
        if (!writer_.FinishDocument(recorded, error)) return DatabaseFailure(error), false;
        ++tally_.read;
        const char* status = outcome.status == kExitSuccess   ? kIndexed
                             : outcome.status == kExitDamaged ? kDamaged
                                                              : kFailed;
        Done(file, status, outcome.status, recorded.message, started, true, recorded.keepContents ? outcome.sheets : 0,
             recorded.keepContents ? outcome.cells : 0);
        if (outcome.status == kExitDamaged) {
            ++tally_.damaged;
            Fail(kExitDamaged, outcome.message + " (indexed as far as it was read)");
        } else if (outcome.status != kExitSuccess) {
            ++tally_.failed;
            Fail(outcome.status, outcome.message);
        } else {
            Say(file.path, "read");
        }
        return true;
    }

    // Documents below a directory walked, or named, that are no longer there.
    void RemoveMissing(const std::vector<std::string>& roots, const std::vector<std::string>& named,
                       const std::set<std::string>& present) {
        const std::set<std::string> names(named.begin(), named.end());
        for (const std::string& path : writer_.IndexedPaths()) {
            if (present.count(path) != 0) continue;
            bool walked = names.count(path) != 0;
            for (const std::string& root : roots) {
                const std::string prefix = root.ends_with('/') ? root : root + "/";
                walked = walked || path.starts_with(prefix);
            }
            if (!walked) continue;
            std::string error;
            if (!writer_.RemoveDocument(path, error)) return DatabaseFailure(error);
            ++tally_.removed;
            Say(path, "removed (no longer there)");
            Done(FileAt(path), kRemoved, kExitSuccess, "no longer there", NowNanoseconds(), true, 0, 0, false);
        }
    }

    const IndexRunSettings& options_;
    Database& database_;
    IndexWriter writer_;
    std::string toolVersion_;
    TextDecoder& decoder_;
    Tally tally_;
    std::mutex errorsMutex_;  // standard error, which the progress line shares
    std::atomic<size_t> done_ = 0, failed_ = 0;
    size_t total_ = 0;
    std::unique_ptr<Manifest> manifest_;
    std::vector<std::pair<ManifestEntry, bool>> pending_;  // lines, and whether they wait for a commit
    uint64_t commitsSeen_ = 0;
    bool manifestFailed_ = false;
    std::string databaseError_;
    std::vector<std::pair<std::string, std::string>> unfound_;  // paths that could not be looked at, and why
    int status_ = kExitSuccess;
    bool databaseFailed_ = false;
    std::deque<InFlight> inFlight_;
    const std::set<std::string>* present_ = nullptr;  // the run's documents, while it runs
    std::ostream& errors_;
};

}  // namespace

int UpdateIndex(const IndexRunSettings& settings, const std::vector<std::string>& inputs, std::ostream& errors) {
    std::string error;
    auto decoder = TextDecoder::Create(settings.encoding, error);
    if (!decoder) {
        errors << "sdcfilter: " << error << '\n';
        return kExitUsage;
    }
    if (!LinkedFilter().complete()) {
        errors << "sdcfilter: the filter library lacks an entry point\n";
        return kExitUnreadable;
    }
    IndexLock lock;  // outlives the database below
    if (!lock.Take(settings.index, error)) {
        errors << "sdcfilter: " << error << '\n';
        return kExitOutput;
    }
    auto database = Database::Open(settings.index, OpenMode::readWrite, error);
    if (database && HoldsEarlierLayout(*database) && !settings.quiet) {
        errors << "sdcfilter: " << QuotedName(settings.index)
               << ": bringing the index to this version's layout first (once; every cell is rewritten)\n";
    }
    if (!database || !PrepareIndex(*database, error)) {
        errors << "sdcfilter: " << QuotedName(settings.index) << ": cannot use it as the index (" << error << ")\n";
        return kExitOutput;
    }
    if (settings.substring && !AddSubstringIndex(*database, error)) {
        errors << "sdcfilter: " << QuotedName(settings.index) << ": writing the index failed (" << error << ")\n";
        return kExitOutput;
    }
    bool valueIndexDeferred = false;
    if (!DeferValueIndex(*database, valueIndexDeferred, error)) {
        errors << "sdcfilter: " << QuotedName(settings.index) << ": writing the index failed (" << error << ")\n";
        return kExitOutput;
    }
    IndexRun run(settings, *database, *decoder, errors);
    return run.Run(inputs, valueIndexDeferred);
}

}  // namespace sdchost
