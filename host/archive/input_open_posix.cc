/*
 * Opens a document that a walk found by stepping down from the walked directory one folder at a
 * time, holding one folder descriptor and closing it once the next is open. The reader is then
 * given the descriptor's /dev/fd name, and Rename puts the document's path back into messages that
 * begin with that name. A document without a root keeps its path and needs no descriptor.
 */
#include "archive/input_open.h"

#include "archive/message_text.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sdctool {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// No waiting on a FIFO put at the name; the reading checks what it opened.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string Reason(int number, bool folder) {
    // Linux reports ENOTDIR, not ELOOP, for a link opened with both O_DIRECTORY and O_NOFOLLOW, so
    // for a folder either one is taken as a link.
    if (number == ELOOP || (folder && number == ENOTDIR)) {
        return folder ? "a folder on its path is a symbolic link now (not followed)"
                      : "is a symbolic link now (not followed)";
    }
    return std::strerror(number);
}

void RenameText(std::string& text, const std::string& from, const std::string& to) {
    const std::string prefix = QuotedName(from) + ":";
    // Searching back from position 0 tests only the start of the text. The cut keeps the prefix's
    // last character, the colon.
    if (text.rfind(prefix, 0) == 0) text = QuotedName(to) + text.substr(prefix.size() - 1);
}

}  // namespace

OpenedInput::~OpenedInput() {
    // The /dev/fd name is good only while the descriptor is open, so this object must outlive the
    // reading.
    if (descriptor_ >= 0) ::close(descriptor_);
}

bool OpenedInput::Open(const InputDocument& input, DocumentResult& failure) {
    path_ = input.path;
    readPath_ = input.path;
    if (input.root.empty()) return true;
    // The walked directory may itself be a link, since the user named it; only the parts below it
    // must not be.
    int folder = ::open(input.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        failure = {kExitUnreadable, QuotedName(input.path) + ": " + std::strerror(errno)};
        return false;
    }
    const std::filesystem::path parent = input.relative.parent_path();
    for (const std::filesystem::path& part : parent) {
        const int next = ::openat(folder, part.c_str(), kFolderFlags);
        // errno is kept before close can change it.
        const int number = errno;
        ::close(folder);
        if (next < 0) {
            failure = {kExitUnreadable, QuotedName(input.path) + ": " + Reason(number, true)};
            return false;
        }
        folder = next;
    }
    // For a file directly in the walked directory the loop ran no step, and folder is still that
    // directory.
    descriptor_ = ::openat(folder, input.relative.filename().c_str(), kFileFlags);
    const int number = errno;
    ::close(folder);
    if (descriptor_ < 0) {
        failure = {kExitUnreadable, QuotedName(input.path) + ": " + Reason(number, false)};
        return false;
    }
    // The reading opens the file through its descriptor: the very file opened here.
    readPath_ = "/dev/fd/" + std::to_string(descriptor_);
    return true;
}

void OpenedInput::Rename(DocumentResult& result) const {
    if (readPath_ == path_) return;
    RenameText(result.message, readPath_, path_);
    RenameText(result.warning, readPath_, path_);
}

}  // namespace sdctool
