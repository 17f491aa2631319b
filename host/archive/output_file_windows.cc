/*
 * Writes the output to a randomly named file beside the target and renames it over the target in
 * Commit. Create makes that file, stream and Seekable give access to it, and the destructor
 * removes it unless Commit got as far as the rename. The stream and the descriptor field refer to
 * the same open file, so Commit finishes the stream before closing the descriptor.
 */
#include "archive/output_file.h"

#include "archive/message_text.h"
#include "archive/temporary_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <io.h>
#include <sys/stat.h>

namespace sdctool {

// Windows has no unnamed files: a random name created only where nothing is,
// moved over the target once complete.
struct OutputFileTarget::Impl {
    Impl(std::string targetName, int file, std::string temporary, InputIdentities given)
        : target(std::move(targetName)),
          inputs(std::move(given)),
          descriptor(file),
          temporaryName(std::move(temporary)),
          stream(file) {}
    std::string target;
    InputIdentities inputs;
    int descriptor;
    std::string temporaryName;
    DescriptorStream stream;
    bool committed = false;
};

namespace {

std::filesystem::path RandomName(const std::filesystem::path& folder) {
    return folder / (RandomFileName() + ".part");
}

}  // namespace

OutputFileTarget::OutputFileTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<OutputFileTarget> OutputFileTarget::Create(const std::string& target, std::string& error,
                                                           const InputIdentities& inputs) {
    const std::filesystem::path targetPath(target);
    if (inputs.Holds(IdentityOfPath(target))) {
        error = QuotedName(target) + kIsAnInput;
        return nullptr;
    }
    std::error_code code;
    // With an error code the call does not throw; a target that does not exist yet simply counts
    // as no directory.
    if (std::filesystem::is_directory(targetPath, code)) {
        error = QuotedName(target) + ": is a directory";
        return nullptr;
    }
    std::filesystem::path folder = targetPath.parent_path();
    // A bare name such as "out.csv" has an empty parent path and belongs in the current folder.
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::filesystem::path named = RandomName(folder);
        const int descriptor =
            ::_wopen(named.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            return std::unique_ptr<OutputFileTarget>(
                new OutputFileTarget(std::make_unique<Impl>(target, descriptor, named.string(), inputs)));
        }
        // Only a taken name is worth another try; other errors, such as a missing folder, would
        // come back each time.
        if (errno != EEXIST) {
            error = QuotedName(target) + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    error = QuotedName(target) + ": no temporary name was free in its folder";
    return nullptr;
}

OutputFileTarget::~OutputFileTarget() {
    // Closed before the removal below, as Windows does not delete a file this descriptor still
    // holds. It is -1 once Commit has closed it.
    if (impl_->descriptor >= 0) ::_close(impl_->descriptor);
    if (!impl_->committed) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(impl_->temporaryName), ignored);
    }
}

std::ostream& OutputFileTarget::stream() { return impl_->stream; }

bool OutputFileTarget::Seekable(SeekableFile& file, std::string& error) {
    (void)error;
    file.path = impl_->temporaryName;
    // Lent, not given away: Commit or the destructor still closes it.
    file.descriptor = impl_->descriptor;
    return true;
}

bool OutputFileTarget::Commit(std::string& error) {
    Impl& f = *impl_;
    if (std::string reason; !f.stream.Finish(reason)) {
        error = QuotedName(f.target) + ": " + reason;
        return false;
    }
    ::_close(f.descriptor);
    // Keeps the destructor from closing the number a second time, when it may already stand for
    // another file.
    f.descriptor = -1;
    // Checked again because an input may have come to stand at this name since Create, and the
    // rename would replace it.
    if (f.inputs.Holds(IdentityOfPath(f.target))) {
        error = QuotedName(f.target) + kIsAnInput;
        return false;
    }
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(f.temporaryName), std::filesystem::path(f.target), code);
    if (code) {
        error = QuotedName(f.target) + ": " + code.message();
        return false;
    }
    // Set only after the rename, so that each earlier return leaves the temporary file to the
    // destructor.
    f.committed = true;
    return true;
}

}  // namespace sdctool
