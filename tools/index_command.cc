#include "index_command.h"

#include "command_line.h"
#include "archive/exit_status.h"
#include "index/index_schema.h"
#include "index/index_writer.h"
#include "archive/input_open.h"
#include "archive/input_tree.h"
#include "archive/interruption.h"
#include "archive/message_text.h"
#include "archive/path_list.h"
#include "archive/read_document.h"

#include <nettle/sha2.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace sdctool {
namespace {

constexpr size_t kHashChunkBytes = size_t{1} << 20;

struct IndexOptions {
    std::string index;
    std::vector<std::string> inputs;
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    std::optional<std::string> filesFrom;
    bool nullSeparated = false;
    bool keepMissing = false;
    bool reindex = false;
    bool substring = false;
    bool quiet = false;
    bool verbose = false;
    size_t jobs = 1;
    std::string encoding = "WINDOWS-1252";
    uint64_t maxCells = kDefaultMaxCells;
    uint64_t timeoutSeconds = kDefaultTimeoutSeconds;
};

bool ParseCount(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return true;
}

bool ParseIndexOptions(const std::vector<std::string>& arguments, IndexOptions& options, std::string& error) {
    std::vector<std::string> positional;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                error = argument + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        std::string text;
        if (argument == "--include") {
            if (!value(text)) return false;
            options.include.push_back(text);
        } else if (argument == "--exclude") {
            if (!value(text)) return false;
            options.exclude.push_back(text);
        } else if (argument == "--files-from") {
            if (!value(text)) return false;
            options.filesFrom = text;
        } else if (argument == "--null" || argument == "-0") {
            options.nullSeparated = true;
        } else if (argument == "--keep-missing") {
            options.keepMissing = true;
        } else if (argument == "--reindex") {
            options.reindex = true;
        } else if (argument == "--substring") {
            options.substring = true;
        } else if (argument == "--quiet" || argument == "-q") {
            options.quiet = true;
        } else if (argument == "--verbose" || argument == "-v") {
            options.verbose = true;
        } else if (argument == "--encoding") {
            if (!value(options.encoding)) return false;
        } else if (argument == "--jobs" || argument == "-j") {
            uint64_t jobs = 0;
            if (!value(text)) return false;
            if (!ParseCount(text, jobs) || jobs == 0 || jobs > kMaxJobs) {
                error = argument + " takes a number of documents read at once from 1 to " + std::to_string(kMaxJobs);
                return false;
            }
            options.jobs = static_cast<size_t>(jobs);
        } else if (argument == "--max-cells" || argument == "--timeout") {
            if (!value(text)) return false;
            uint64_t& target = argument == "--max-cells" ? options.maxCells : options.timeoutSeconds;
            if (!ParseCount(text, target) || target == 0) {
                error = argument + " takes a whole number above 0, not " + QuotedName(text);
                return false;
            }
        } else if (argument == "--") {
            positional.insert(positional.end(), arguments.begin() + static_cast<long>(i) + 1, arguments.end());
            break;
        } else if (argument.size() > 1 && argument[0] == '-') {
            error = "index does not know the option " + QuotedName(argument);
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.empty()) {
        error = "index needs the index file and the documents: sdcfilter index INDEX FILE|DIR...";
        return false;
    }
    options.index = positional.front();
    options.inputs.assign(positional.begin() + 1, positional.end());
    if (options.inputs.empty() && !options.filesFrom) {
        error = "index needs documents or directories after " + QuotedName(options.index);
        return false;
    }
    return true;
}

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
    std::vector<char> chunk(kHashChunkBytes);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<size_t>(in.gcount());
        if (got > 0) sha256_update(&context, got, reinterpret_cast<const uint8_t*>(chunk.data()));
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

struct Tally {
    uint64_t read = 0, unchanged = 0, restamped = 0, moved = 0, removed = 0, failed = 0, damaged = 0;
};

class IndexRun {
public:
    IndexRun(const IndexOptions& options, sdchost::Database& database, const std::string& toolVersion,
             sdchost::TextDecoder& decoder)
        : options_(options),
          database_(database),
          writer_(database, toolVersion),
          toolVersion_(toolVersion),
          decoder_(decoder) {}

    int Run(const std::vector<std::string>& inputs) {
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
                    Fail(kExitUnreadable, QuotedName(input) + ": no such document (" + std::strerror(errno) + ")");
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
        NoteOtherVersions();
        Interruption interruption;
        bool going = true;
        for (const std::string& path : present) {
            if (Interruption::happened() || !(going = IndexOne(inputOf.at(path), present))) break;
        }
        if (going && !Interruption::happened()) WriteAll();
        // Readers still at work stop at the interruption; what they read is
        // not written.
        for (InFlight& pending : inFlight_) pending.read.wait();
        inFlight_.clear();
        if (Interruption::happened()) {
            std::string error;
            if (!writer_.Commit(error)) DatabaseFailure(error);
            std::cerr << "sdcfilter: interrupted by " << Interruption::signalName()
                      << "; the documents finished are in the index, a rerun goes on from there\n";
            return kExitSignalBase + Interruption::signal();
        }
        if (!databaseFailed_ && !options_.keepMissing) RemoveMissing(roots, named, present);
        std::string error;
        if (!databaseFailed_ && !writer_.NoteUpdate(error)) DatabaseFailure(error);
        if (!options_.quiet) {
            std::cerr << "sdcfilter: index: " << present.size() << " documents: " << tally_.read << " read, "
                      << tally_.unchanged << " unchanged, " << tally_.restamped << " re-stamped, " << tally_.moved
                      << " moved, " << tally_.removed << " removed; " << tally_.damaged << " damaged, " << tally_.failed
                      << " failed\n";
        }
        return status_;
    }

private:
    void Fail(int status, const std::string& message) {
        std::cerr << "sdcfilter: " << message << '\n';
        if (status_ == kExitSuccess) status_ = status;
    }
    void DatabaseFailure(const std::string& error) {
        databaseFailed_ = true;
        Fail(kExitOutput, QuotedName(options_.index) + ": writing the index failed (" + error + ")");
    }
    void Say(const std::string& path, const char* what) {
        if (options_.verbose) std::cerr << "sdcfilter: " << QuotedName(path) << ": " << what << '\n';
    }

    // Tells once when documents were indexed by another version of the tool.
    void NoteOtherVersions() {
        sdchost::Statement others(database_,
                                  "SELECT count(*), min(tool_version) FROM documents WHERE tool_version != ?");
        others.Bind(1, toolVersion_);
        if (!others.Step() || others.Int(0) == 0 || options_.quiet) return;
        std::cerr << "sdcfilter: " << QuotedName(options_.index) << ": " << others.Int(0)
                  << " documents were indexed by sdcfilter " << others.Text(1) << " (this is " << toolVersion_ << ")"
                  << (options_.reindex ? "; they are read again" : "; --reindex reads them again") << '\n';
    }

    // False when the run cannot go on (the index could not be written).
    // False when the run cannot go on (the index could not be written).
    // A document to be read is read here (one job) or handed to a reader
    // thread, its hold written once earlier ones are.
    // A walked file is opened without following a link, as convert opens
    // it; its stamp, bytes and cells are all read from what was opened.
    bool IndexOne(const InputDocument& input, const std::set<std::string>& present) {
        const std::string& path = input.path;
        struct stat info {};
        sdchost::DocumentFile file;
        file.path = path;
        auto opened = std::make_shared<OpenedInput>();
        DocumentResult unopened;
        if (!opened->Open(input, unopened)) {
            // After those read ahead: the run's status stays the first failure in path order.
            if (!WriteAll()) return false;
            std::string error;
            if (!writer_.BeginDocument(file, error)) return DatabaseFailure(error), false;
            return Record(file, unopened);
        }
        const std::string& readPath = opened->readPath();
        const bool regular = ::stat(readPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        if (regular) {
            file.size = info.st_size;
            file.mtimeNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        const std::optional<sdchost::IndexedStamp> stamp = writer_.StampOf(path);
        const bool sameVersion = stamp && (!options_.reindex || stamp->toolVersion == toolVersion_);
        if (stamp && sameVersion && stamp->size == file.size && stamp->mtimeNs == file.mtimeNs) {
            ++tally_.unchanged;
            Say(path, "unchanged");
            return true;
        }
        // Only a regular file's bytes are hashed: a FIFO or a device would
        // hold the run or never end; the reader says what it is.
        if (regular) file.sha256 = Sha256OfFile(readPath);
        std::string error;
        if (stamp && sameVersion && !file.sha256.empty() && stamp->sha256 == file.sha256) {
            if (!writer_.Restamp(file, error)) return DatabaseFailure(error), false;
            ++tally_.restamped;
            Say(path, "re-stamped (its bytes are unchanged)");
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
                return true;
            }
        }
        if (options_.jobs <= 1) {
            if (!writer_.BeginDocument(file, error)) return DatabaseFailure(error), false;
            DocumentResult read;
            const DocumentResult failure = FailureOf(
                path, [&] { read = ReadDocument(readPath, LinkedFilter(), writer_.listener(), decoder_, Settings()); });
            DocumentResult outcome = failure.status != kExitSuccess ? failure : read;
            opened->Rename(outcome);
            return Record(file, outcome);
        }
        inFlight_.push_back({file, std::async(std::launch::async, [this, path, opened] {
                                 auto held = ReadWhole(path, opened->readPath());
                                 opened->Rename(held->result);
                                 return held;
                             })});
        return inFlight_.size() < options_.jobs || WriteOldest();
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
    struct HeldDocument final : sdchost::DocumentListener {
        sdchost::DocumentHeader header;
        std::vector<sdchost::Sheet> sheets;
        DocumentResult result;
        void OnHeader(const sdchost::DocumentHeader& read) override { header = read; }
        void OnSheet(sdchost::Sheet& sheet) override { sheets.push_back(std::move(sheet)); }
    };
    struct InFlight {
        sdchost::DocumentFile file;
        std::future<std::unique_ptr<HeldDocument>> read;
    };

    std::unique_ptr<HeldDocument> ReadWhole(const std::string& path, const std::string& readPath) const {
        auto held = std::make_unique<HeldDocument>();
        DocumentResult read;
        const DocumentResult failure = FailureOf(path, [&] {
            std::string error;
            auto decoder = sdchost::TextDecoder::Create(options_.encoding, error);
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
        std::string error;
        if (!writer_.BeginDocument(next.file, error)) return DatabaseFailure(error), false;
        sdchost::DocumentListener& listener = writer_.listener();
        listener.OnHeader(held->header);
        for (sdchost::Sheet& sheet : held->sheets) {
            if (!listener.OnSheetStart(sheet.summary)) break;
            listener.OnSheet(sheet);
        }
        return Record(next.file, held->result);
    }

    // The document's outcome recorded after its cells; false when the run
    // cannot go on.
    bool Record(const sdchost::DocumentFile& file, const DocumentResult& outcome) {
        if (Interruption::happened()) {
            writer_.AbandonDocument();
            return false;
        }
        sdchost::DocumentOutcome recorded;
        recorded.status = outcome.status;
        recorded.statusName = StatusName(outcome.status);
        recorded.message = outcome.message.empty() ? outcome.warning : outcome.message;
        recorded.keepContents = outcome.status == kExitSuccess || outcome.status == kExitDamaged;
        std::string error;
        if (!writer_.FinishDocument(recorded, error)) return DatabaseFailure(error), false;
        ++tally_.read;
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
        }
    }

    const IndexOptions& options_;
    sdchost::Database& database_;
    sdchost::IndexWriter writer_;
    std::string toolVersion_;
    sdchost::TextDecoder& decoder_;
    Tally tally_;
    int status_ = kExitSuccess;
    bool databaseFailed_ = false;
    std::deque<InFlight> inFlight_;
};

}  // namespace

int RunIndex(const std::vector<std::string>& arguments, const std::string& toolVersion) {
    IndexOptions options;
    std::string error;
    if (!ParseIndexOptions(arguments, options, error)) {
        std::cerr << "sdcfilter: " << error << "\nTry 'sdcfilter --help'.\n";
        return kExitUsage;
    }
    std::vector<std::string> inputs = options.inputs;
    if (options.filesFrom) {
        // Read within bounds, as convert reads it: a device or a binary file
        // is refused, not read forever.
        const std::string name = *options.filesFrom == "-" ? "standard input" : QuotedName(*options.filesFrom);
        std::ifstream list;
        if (*options.filesFrom != "-") {
            list.open(*options.filesFrom, std::ios::binary);
            if (!list) {
                std::cerr << "sdcfilter: " << name << ": cannot read the list of files\n";
                return kExitUnreadable;
            }
        }
        std::string reason;
        if (!ReadBoundedPathList(*options.filesFrom == "-" ? std::cin : list, options.nullSeparated ? '\0' : '\n',
                                 inputs, reason)) {
            std::cerr << "sdcfilter: " << name << ": " << reason << '\n';
            return kExitUnreadable;
        }
    }
    auto decoder = sdchost::TextDecoder::Create(options.encoding, error);
    if (!decoder) {
        std::cerr << "sdcfilter: " << error << '\n';
        return kExitUsage;
    }
    if (!LinkedFilter().complete()) {
        std::cerr << "sdcfilter: the filter library lacks an entry point\n";
        return kExitUnreadable;
    }
    IndexLock lock;  // outlives the database below
    if (!lock.Take(options.index, error)) {
        std::cerr << "sdcfilter: " << error << '\n';
        return kExitOutput;
    }
    auto database = sdchost::Database::Open(options.index, sdchost::OpenMode::readWrite, error);
    if (!database || !sdchost::PrepareIndex(*database, error)) {
        std::cerr << "sdcfilter: " << QuotedName(options.index) << ": cannot use it as the index (" << error << ")\n";
        return kExitOutput;
    }
    if (options.substring && !sdchost::AddSubstringIndex(*database, error)) {
        std::cerr << "sdcfilter: " << QuotedName(options.index) << ": writing the index failed (" << error << ")\n";
        return kExitOutput;
    }
    IndexRun run(options, *database, toolVersion, *decoder);
    return run.Run(inputs);
}

}  // namespace sdctool
