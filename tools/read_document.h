// One document from a file through the filter: the checks before the filter
// is called, the conversation, and what went wrong in words for the user.
#pragma once

#include "compound/compound_storage.h"
#include "conversation/conversation.h"
#include "model/document_model.h"
#include "exit_status.h"
#include "conversation/filter_entries.h"
#include "charset/text_decoder.h"

#include <string>

namespace sdctool {

struct ReadSettings {
    sdchost::PositionMethods positions = sdchost::PositionMethods::bits64;
    uint64_t stopEvery = 0;
    sdchost::ConversationLimits limits;
};

struct DocumentResult {
    int status = kExitSuccess;
    std::string message;  // "FILE: what is wrong", empty on success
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

}  // namespace sdctool
