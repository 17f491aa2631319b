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
namespace {

std::filesystem::path RandomName(const std::filesystem::path& folder) {
    return folder / (RandomFileName() + ".part");
}

}  // namespace

// Windows has no unnamed files: a random name created only where nothing is,
// moved over the target once complete.
std::unique_ptr<OutputFileTarget> OutputFileTarget::Create(const std::string& target, std::string& error,
                                                           const InputIdentities& inputs) {
    const std::filesystem::path targetPath(target);
    if (inputs.Holds(IdentityOfPath(target))) {
        error = QuotedName(target) + kIsAnInput;
        return nullptr;
    }
    std::error_code code;
    if (std::filesystem::is_directory(targetPath, code)) {
        error = QuotedName(target) + ": is a directory";
        return nullptr;
    }
    std::filesystem::path folder = targetPath.parent_path();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const std::filesystem::path named = RandomName(folder);
        const int descriptor =
            ::_wopen(named.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            return std::unique_ptr<OutputFileTarget>(
                new OutputFileTarget(target, descriptor, named.string(), named.string(), inputs));
        }
        if (errno != EEXIST) {
            error = QuotedName(target) + ": " + std::strerror(errno);
            return nullptr;
        }
    }
    error = QuotedName(target) + ": no temporary name was free in its folder";
    return nullptr;
}

OutputFileTarget::~OutputFileTarget() {
    if (descriptor_ >= 0) ::_close(descriptor_);
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(temporaryName_), ignored);
    }
}

bool OutputFileTarget::Commit(std::string& error) {
    if (std::string reason; !stream_.Finish(reason)) {
        error = QuotedName(target_) + ": " + reason;
        return false;
    }
    ::_close(descriptor_);
    descriptor_ = -1;
    if (inputs_.Holds(IdentityOfPath(target_))) {
        error = QuotedName(target_) + kIsAnInput;
        return false;
    }
    std::error_code code;
    std::filesystem::rename(std::filesystem::path(temporaryName_), std::filesystem::path(target_), code);
    if (code) {
        error = QuotedName(target_) + ": " + code.message();
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace sdctool
