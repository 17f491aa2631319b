/*
 * Takes one document from its storage to a DocumentResult. ReadDocument and ReadDocumentImage
 * differ in how the storage is opened; both go through ReadFrom, which builds a sink with its
 * limits and stop flag, while RunDocument passes the caller's host and no sink. All of them meet
 * in Run, which opens the storage, holds the conversation and settles the result: a timeout comes
 * first, then a failure or limit of the sink, then the conversation's own outcome with damage and
 * library messages added.
 */
#include "archive/read_document.h"

#include "archive/message_text.h"
#include "compound/library_messages.h"

#include <sdcfilter/sdcfilter.h>

#include <chrono>
#include <new>
#include <stdexcept>

namespace sdctool {
namespace {

using sdchost::ConversationEnd;
using sdchost::ConversationOutcome;

DocumentResult Failure(int status, const std::string& path, const std::string& what) {
    return {status, QuotedName(path) + ": " + what};
}

}  // namespace

// Judges by the conversation's outcome alone. Run may put a more exact result in its place, when
// the storage timed out or the sink failed or reached a limit.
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
    case ConversationEnd::abandoned: return Failure(kExitFailed, path, "reading was stopped");
    }
    return {};
}

namespace {

// What the compound layer hid: streams that gave fewer bytes than declared.
std::string ShortStreams(const sdchost::CompoundStorage& storage) {
    std::string text;
    for (const sdchost::ShortStream& stream : storage.shortStreams()) {
        if (!text.empty()) text += "; ";
        // A stream declared with 2048 bytes that gave 512 reads as "gives 512 of its 2048 bytes".
        // With no short stream the text stays empty, which counts as no damage.
        text += "stream \"" + stream.name + "\" gives " + std::to_string(stream.delivered) + " of its " +
                std::to_string(stream.declared) + " bytes (its block chain is broken)";
    }
    return text;
}

// Adds nothing for an empty `more` and no separator to an empty text, so callers can pass findings
// on without testing them.
void Append(std::string& text, const std::string& more) {
    if (more.empty()) return;
    if (!text.empty()) text += "; ";
    text += more;
}

// Folds the damage found and the library's messages into the result.
void AddFindings(DocumentResult& result, const std::string& path, const std::string& damage,
                 const sdchost::LibraryMessages& messages) {
    const std::string said = messages.Summary();
    // A failed document keeps its status and its first message; damage and library messages are
    // only added behind it.
    if (result.status != kExitSuccess) {
        Append(result.message, damage);
        if (!said.empty()) result.message += " (" + said + ")";
        return;
    }
    // Damage turns a success into kExitDamaged, but the sheet and cell counts already in the
    // result stay.
    if (!damage.empty()) {
        result.damaged = true;
        result.status = kExitDamaged;
        result.message = QuotedName(path) + ": damaged: " + damage;
        if (!said.empty()) result.message += " (" + said + ")";
    } else if (!said.empty()) {
        result.warning = QuotedName(path) + ": " + said;
    }
}

}  // namespace

DocumentResult FailureOf(const std::string& path, const std::function<void()>& work) {
    // bad_alloc is itself a std::exception, so its handler has to come first to give the memory
    // message.
    try {
        work();
    } catch (const std::bad_alloc&) {
        return Failure(kExitFailed, path, "out of memory while converting it");
    } catch (const std::exception& e) {
        return Failure(kExitFailed, path, std::string("the conversion failed (") + e.what() + ")");
    }
    return {};
}

// The number is the document's share, so it can be smaller than the option's value: 4096 MB shared
// evenly by 4 documents reads as 1024 MB.
std::string KeptTextLimit(uint64_t megabytes) {
    return std::to_string(megabytes) + " MB of a sheet's text in memory (--max-memory)";
}

std::string OutputLimit(uint64_t megabytes) { return std::to_string(megabytes) + " MB of output (--max-output)"; }

std::string LimitMessage(const std::string& path, const std::string& limit) {
    return QuotedName(path) + ": stopped at the limit of " + limit + "; nothing of it is kept";
}

const sdchost::FilterEntries& LinkedFilter() {
    // A local static is initialised once even when several threads arrive together, and the
    // reference stays valid for later callers.
    static const sdchost::FilterEntries entries = sdchost::FilterEntries::FromTable(&VwGetRtns);
    return entries;
}

namespace {

// Opens the document's compound storage with the options given.
using OpenStorage = std::function<std::unique_ptr<sdchost::CompoundStorage>(const sdchost::CompoundStorageOptions&,
                                                                            std::string& error)>;

// `sink` is the same object as `host` when the document model is wanted. It is null for a caller's
// own host, and then there are no counts, limits or last-row findings to look at.
DocumentResult Run(const std::string& path, const OpenStorage& open, const sdchost::FilterEntries& filter,
                   sdchost::ConversationHost& host, const ReadSettings& settings, const sdchost::RoutineSink* sink) {
    // A list may hand over a name with a NUL in it, which the system would cut short.
    if (path.find('\0') != std::string::npos) {
        return Failure(kExitUnreadable, path, "a name holding a NUL byte (lists separated by NUL bytes need --null)");
    }
    // Built before the storage is opened, because AddFindings asks for its summary even when
    // opening fails.
    const sdchost::LibraryMessages messages;
    sdchost::CompoundStorageOptions options;
    options.positions = settings.positions;
    options.stop = settings.stop;
    options.runStop = settings.runStop;
    if (settings.timeoutSeconds != 0) {
        // The clock starts before the storage is opened, so the time spent opening counts as well.
        options.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeoutSeconds);
    }
    std::string error;
    auto storage = open(options, error);
    if (!storage) {
        DocumentResult result = Failure(kExitUnreadable, path, error);
        AddFindings(result, path, {}, messages);
        return result;
    }
    const ConversationOutcome outcome = sdchost::RunConversation(filter, storage->storage(), host, settings.limits);
    DocumentResult result = ConversationResult(path, outcome);
    // A timeout replaces whatever outcome the conversation ended with. The result is a new one, as
    // for the limits below, so its sheet and cell counts are 0.
    if (storage->timedOut()) {
        return {kExitLimit, LimitMessage(path, std::to_string(settings.timeoutSeconds) + " seconds (--timeout)")};
    }
    std::string damage = ShortStreams(*storage);
    if (sink != nullptr) {
        // An exception the sink kept is thrown again inside FailureOf, which tells exhausted
        // memory from other failures.
        if (sink->failed()) return FailureOf(path, [sink] { sink->RethrowFailure(); });
        result.sheets = sink->sheets();
        result.cells = sink->cells();
        if (sink->limitReached() == sdchost::LimitReached::cells) {
            return {kExitLimit, LimitMessage(path, std::to_string(settings.maxCells) + " cells (--max-cells)")};
        }
        if (sink->limitReached() == sdchost::LimitReached::keptTextBytes) {
            return {kExitLimit, LimitMessage(path, KeptTextLimit(settings.maxKeptTextMegabytes))};
        }
        if (sink->limitReached() == sdchost::LimitReached::textBytes) {
            return {kExitLimit, LimitMessage(path, OutputLimit(settings.maxOutputMegabytes))};
        }
        for (const sdchost::SheetSummary& sheet : sink->lastRowSheets()) {
            // The index counts from 0 and the message from 1: index 0 is reported as sheet 1.
            Append(damage, "sheet " + std::to_string(sheet.index + 1) + " " + QuotedName(sheet.name) +
                               " has a cell in the last possible row; columns may be misplaced");
        }
    }
    AddFindings(result, path, damage, messages);
    return result;
}

// The function returned holds `path` by reference and must not outlive it; the callers here use it
// up within their own call.
OpenStorage FileStorage(const std::string& path) {
    return [&path](const sdchost::CompoundStorageOptions& options, std::string& error) {
        return sdchost::CompoundStorage::OpenFile(path, error, options);
    };
}

DocumentResult ReadFrom(const std::string& path, const OpenStorage& open, const sdchost::FilterEntries& filter,
                        sdchost::DocumentListener& listener, sdchost::TextDecoder& decoder,
                        const ReadSettings& settings) {
    sdchost::RoutineSink sink(listener, decoder);
    sink.stopEvery = settings.stopEvery;
    sink.limits.maxCells = settings.maxCells;
    // Saturates instead of wrapping: 2^44 MB times 2^20 would come out as 0 bytes. The default of
    // 8192 MB gives 8,589,934,592 bytes.
    sink.limits.maxTextBytes =
        settings.maxOutputMegabytes > UINT64_MAX / kMegabyte ? UINT64_MAX : settings.maxOutputMegabytes * kMegabyte;
    sink.limits.maxKeptTextBytes =
        settings.maxKeptTextMegabytes > UINT64_MAX / kMegabyte ? UINT64_MAX : settings.maxKeptTextMegabytes * kMegabyte;
    // Storage and sink have to share one stop flag. When the caller gives none, this local serves;
    // it lives until Run has returned.
    std::atomic<bool> ownStop{false};
    ReadSettings withStop = settings;
    if (withStop.stop == nullptr) withStop.stop = &ownStop;
    sink.stop = withStop.stop;
    sink.runStop = settings.runStop;
    return Run(path, open, filter, sink, withStop, &sink);
}

}  // namespace

DocumentResult RunDocument(const std::string& path, const sdchost::FilterEntries& filter,
                           sdchost::ConversationHost& host, const ReadSettings& settings) {
    return Run(path, FileStorage(path), filter, host, settings, nullptr);
}

DocumentResult ReadDocument(const std::string& path, const sdchost::FilterEntries& filter,
                            sdchost::DocumentListener& listener, sdchost::TextDecoder& decoder,
                            const ReadSettings& settings) {
    return ReadFrom(path, FileStorage(path), filter, listener, decoder, settings);
}

DocumentResult ReadDocumentImage(std::span<const uint8_t> image, const std::string& name,
                                 const sdchost::FilterEntries& filter, sdchost::DocumentListener& listener,
                                 sdchost::TextDecoder& decoder, const ReadSettings& settings) {
    // The lambda copies the span, a pointer and a length, not the bytes behind it.
    const OpenStorage open = [image](const sdchost::CompoundStorageOptions& options, std::string& error) {
        return sdchost::CompoundStorage::OpenImage(image, error, options);
    };
    return ReadFrom(name, open, filter, listener, decoder, settings);
}

}  // namespace sdctool
