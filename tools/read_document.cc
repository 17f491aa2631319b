/*
 * Takes one document through the filter and turns a failure into an exit status and a sentence
 * naming the file. RunDocument checks the path, opens the compound storage and holds the
 * conversation, stopping at the first step that fails, and ConversationResult puts the
 * conversation's outcome into words. ReadDocument is the same run with a RoutineSink as the host,
 * built around the caller's listener and decoder.
 */
#include "read_document.h"

#include "conversation/routine_sink.h"
#include "message_text.h"

#include <sdcfilter/sdcfilter.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sdctool {

using sdchost::ConversationEnd;
using sdchost::ConversationOutcome;

namespace {

// Why a file cannot be opened at all, before libgsf is asked.
std::string FileProblem(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
    // Directories need their own test, because opening one for reading succeeds on POSIX systems.
    if (S_ISDIR(info.st_mode)) return "is a directory";
    // stat needs no right to read the file, so only opening it shows whether that right is there.
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0) return std::strerror(errno);
    ::close(descriptor);
    return {};
}

DocumentResult Failure(int status, const std::string& path, const std::string& what) {
    return {status, QuotedName(path) + ": " + what};
}

}  // namespace

// The filter's status number is consulted only when opening failed; for the other ends the kind of
// end alone decides.
DocumentResult ConversationResult(const std::string& path, const ConversationOutcome& outcome) {
    switch (outcome.end) {
        case ConversationEnd::completed: return {};
        case ConversationEnd::openFailed:
            switch (outcome.status) {
                case SDC_STATUS_STREAM_MISSING:
                    return Failure(kExitNotCalc, path,
                                   "not a StarOffice Calc document (a stream it must have is missing or unreadable)");
                case SDC_STATUS_NO_SHEET: return Failure(kExitNoSheet, path, "no sheet holds cell data");
                case SDC_STATUS_PROTECTED: return Failure(kExitProtected, path, "the document is password-protected");
                default:
                    return Failure(kExitNotCalc, path,
                                   "the filter refused the document (status " + std::to_string(outcome.status) + ")");
            }
        case ConversationEnd::sectionFailed:
            return Failure(kExitNotCalc, path,
                           "not a readable StarOffice Calc document (its document information cannot be read)");
        case ConversationEnd::stalled:
            return Failure(kExitNotCalc, path, "reading stopped: the filter made no progress (a damaged document?)");
        case ConversationEnd::noInstance: return Failure(kExitUnreadable, path, "the filter has no memory for it");
        case ConversationEnd::incompleteTable:
            return Failure(kExitUnreadable, path, "the filter library lacks an entry point");
    }
    return {};
}

const sdchost::FilterEntries& LinkedFilter() {
    // Filled on the first call, which C++ makes safe among threads; later calls return the same
    // object, valid until the program ends.
    static const sdchost::FilterEntries entries = sdchost::FilterEntries::FromTable(&VwGetRtns);
    return entries;
}

DocumentResult RunDocument(const std::string& path, const sdchost::FilterEntries& filter,
                           sdchost::ConversationHost& host, const ReadSettings& settings) {
    // A list may hand over a name with a NUL in it, which the system would cut short.
    if (path.find('\0') != std::string::npos) {
        // Such a name arises when a list separated by NUL bytes is split at line breaks: "a.sdc",
        // NUL, "b.sdc" arrives as one path, and the system would open "a.sdc".
        return Failure(kExitUnreadable, path, "a name holding a NUL byte (lists separated by NUL bytes need --null)");
    }
    if (const std::string problem = FileProblem(path); !problem.empty()) {
        return Failure(kExitUnreadable, path, problem);
    }
    std::string error;
    // Owned by this function and kept until the conversation has returned, because the filter
    // reads through it.
    auto storage = sdchost::CompoundStorage::OpenFile(path, error, {settings.positions});
    if (!storage) return Failure(kExitUnreadable, path, error);
    const ConversationOutcome outcome = sdchost::RunConversation(filter, storage->storage(), host, settings.limits);
    return ConversationResult(path, outcome);
}

DocumentResult ReadDocument(const std::string& path, const sdchost::FilterEntries& filter,
                            sdchost::DocumentListener& listener, sdchost::TextDecoder& decoder,
                            const ReadSettings& settings) {
    sdchost::RoutineSink sink(listener, decoder);
    // Must be set before RunDocument, which holds the whole conversation before it returns.
    sink.stopEvery = settings.stopEvery;
    return RunDocument(path, filter, sink, settings);
}

}  // namespace sdctool
