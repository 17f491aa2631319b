/*
 * Settles which path a document is read from, copying standard input into a scratch file when the
 * name is "-". Open must succeed before the read path is used, and the copy belongs to this
 * object, which has to live as long as the reading does.
 */
#include "archive/document_input.h"

#include "archive/message_text.h"
#include "archive/standard_output.h"
#include "archive/temporary_names.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sdctool {
namespace {

constexpr size_t kCopyBytes = size_t{1} << 16;
constexpr std::string_view kStandardInput = "-";

}  // namespace

bool DocumentInput::Open(const std::string& given, DocumentResult& failure) {
    given_ = given;
    readPath_ = given;
    if (given != kStandardInput) return true;
    const std::string name = DocumentName(given);
    std::string error;
    copy_ = ScratchFile::Create(error);
    if (!copy_) {
        failure = {kExitUnreadable, name + ": " + error};
        return false;
    }
    UseBinaryStandardInput();
    std::array<char, kCopyBytes> buffer{};
    uint64_t copied = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (got == 0) break;
        copied += got;
        // Tested before the write, so the block that crosses the limit is never stored. Exactly
        // 1024 MiB is still accepted.
        if (copied > kMostStandardInputBytes) {
            failure = {kExitUnreadable, name + ": more than " + std::to_string(kMostStandardInputBytes >> 20) +
                                            " MiB, the most read from standard input (give the file's path instead)"};
            return false;
        }
        if (!WriteAllBytes(copy_->descriptor(), buffer.data(), got)) {
            failure = {kExitUnreadable, name + ": the copy cannot be written (" + std::strerror(errno) + ")"};
            return false;
        }
    }
    // fread returns 0 both at the end and on an error; without this test a broken read would pass
    // for a complete, shorter document.
    if (std::ferror(stdin)) {
        failure = {kExitUnreadable, name + ": cannot be read (" + std::strerror(errno) + ")"};
        return false;
    }
    copy_->FinishWriting();
    // Changed only now, so after any failure the read path is still the given name.
    readPath_ = copy_->path();
    return true;
}

void DocumentInput::Rename(DocumentResult& result) const {
    if (readPath_ == given_) return;
    const std::string prefix = QuotedName(readPath_) + ":";
    if (result.message.rfind(prefix, 0) == 0) {
        // The prefix's last character, the colon, is kept: only the scratch file's name in front
        // of it is replaced.
        result.message = DocumentName(given_) + result.message.substr(prefix.size() - 1);
    }
}

}  // namespace sdctool
