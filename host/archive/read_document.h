// One document from a file through the filter: the checks before the filter
// is called, the conversation, and what went wrong in words for the user.
#pragma once

#include "archive/exit_status.h"
#include "charset/text_decoder.h"
#include "compound/compound_storage.h"
#include "conversation/conversation.h"
#include "conversation/filter_entries.h"
#include "conversation/routine_sink.h"
#include "model/document_model.h"

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sdctool {

// A document may take at most this long in seconds, hand over this many
// cells and this many megabytes of text. No genuine sheet comes near: the
// largest holds 65,536 x 256 cells, and reads in well under a minute.
inline constexpr uint64_t kDefaultMaxCells = uint64_t{1} << 26;            // 67,108,864: four full sheets
inline constexpr uint64_t kDefaultMaxOutputMegabytes = uint64_t{1} << 13;  // 8 GB
inline constexpr uint64_t kDefaultTimeoutSeconds = 3600;
// The megabytes of cell text the documents read at once may hold in memory
// (a sheet's texts until it is written), shared evenly between them: a
// genuine sheet keeps a few hundred at most; a hostile one, re-reading one
// text in every cell, is stopped long before a machine of 24 GB runs out,
// whatever the number of jobs.
inline constexpr uint64_t kDefaultMaxMemoryMegabytes = uint64_t{1} << 12;  // 4 GB
inline constexpr uint64_t kMegabyte = uint64_t{1} << 20;

struct ReadSettings {
    sdchost::PositionMethods positions = sdchost::PositionMethods::bits64;
    uint64_t stopEvery = 0;
    sdchost::ConversationLimits limits;
    uint64_t maxCells = kDefaultMaxCells;
    uint64_t maxOutputMegabytes = kDefaultMaxOutputMegabytes;
    // This document's share of --max-memory.
    uint64_t maxKeptTextMegabytes = kDefaultMaxMemoryMegabytes;
    uint64_t timeoutSeconds = 0;  // 0: no timeout
    // Set from elsewhere (the output budget spent; the run interrupted): the
    // storage then refuses every further read and the conversation ends.
    std::atomic<bool>* stop = nullptr;
    const std::atomic<bool>* runStop = nullptr;
};

struct DocumentResult {
    DocumentResult() = default;
    DocumentResult(int status_, std::string message_) : status(status_), message(std::move(message_)) {}

    int status = kExitSuccess;
    std::string message;  // "FILE: what is wrong", empty on success
    // For a document read all the same: what the compound layer hid (a
    // short stream, a sheet with a cell in its last row) or said.
    std::string warning;
    bool damaged = false;
    uint32_t sheets = 0;
    uint64_t cells = 0;
};

// What a conversation's outcome means for the user: success, or the exit
// status and the sentence naming `path`.
[[nodiscard]] DocumentResult ConversationResult(const std::string& path, const sdchost::ConversationOutcome& outcome);

// The filter linked into this program, its entry table asked once.
[[nodiscard]] const sdchost::FilterEntries& LinkedFilter();

// Opens the file as a compound storage and runs the conversation with `host`.
[[nodiscard]] DocumentResult RunDocument(const std::string& path, const sdchost::FilterEntries& filter,
                                         sdchost::ConversationHost& host, const ReadSettings& settings);

// The same with the host's document model, delivering sheets to `listener`.
[[nodiscard]] DocumentResult ReadDocument(const std::string& path, const sdchost::FilterEntries& filter,
                                          sdchost::DocumentListener& listener, sdchost::TextDecoder& decoder,
                                          const ReadSettings& settings);

// The same from a compound file image already in memory (bytes handed over
// by a caller, not a file), read in place: the bytes stay alive and unchanged
// until the call returns. `name` stands for the document in messages.
[[nodiscard]] DocumentResult ReadDocumentImage(std::span<const uint8_t> image, const std::string& name,
                                               const sdchost::FilterEntries& filter,
                                               sdchost::DocumentListener& listener, sdchost::TextDecoder& decoder,
                                               const ReadSettings& settings);

// Runs `work`; what it throws becomes the document's failure (status 9):
// one document's exhausted memory never ends the whole run.
[[nodiscard]] DocumentResult FailureOf(const std::string& path, const std::function<void()>& work);

// The message of a document that failed with a limit reached.
[[nodiscard]] std::string OutputLimit(uint64_t megabytes);
[[nodiscard]] std::string KeptTextLimit(uint64_t megabytes);
[[nodiscard]] std::string LimitMessage(const std::string& path, const std::string& limit);

}  // namespace sdctool
