#include "archive/output_file.h"

#include "archive/message_text.h"
#include "archive/pending_file.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sdctool {

// The file of -o is a pending file of the target's folder, as a batch's
// files are, published under the target's name with replacing allowed; a
// device or pipe at that name is written into instead.
struct OutputFileTarget::Impl {
    std::string target;
    std::string name;  // the target's last component, in `folder`
    InputIdentities inputs;
    std::unique_ptr<OutputFolder> folder;  // outlives `file`, which names and removes through it
    std::unique_ptr<PendingFile> file;
    int device = -1;  // a device or pipe written into, when there is no file
    std::unique_ptr<DescriptorStream> deviceStream;
    bool committed = false;

    ~Impl() {
        deviceStream.reset();
        if (device >= 0) ::close(device);
    }

    // Whether the name leads (not through a link) to one of the inputs.
    [[nodiscard]] bool NamesAnInput() const { return inputs.Holds(folder->Identity(name)); }
};

namespace {

std::string FolderOf(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : target.substr(0, slash);
}

std::string NameOf(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string Reason(const std::string& target, int error) { return QuotedName(target) + ": " + std::strerror(error); }

}  // namespace

OutputFileTarget::OutputFileTarget(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutputFileTarget::~OutputFileTarget() = default;

std::unique_ptr<OutputFileTarget> OutputFileTarget::Create(const std::string& target, std::string& error,
                                                           const InputIdentities& inputs) {
    auto impl = std::make_unique<Impl>();
    impl->target = target;
    impl->name = NameOf(target);
    impl->inputs = inputs;
    std::string reason;
    impl->folder = OutputFolder::Open(FolderOf(target), reason);
    if (!impl->folder) {
        error = QuotedName(target) + ": " + reason;
        return nullptr;
    }
    // "folder/" names the folder itself.
    const std::string& name = impl->name;
    using Kind = OutputFolder::Kind;
    const Kind kind = name.empty() ? Kind::directory : impl->folder->KindOf(name);
    if (kind != Kind::missing && !name.empty() && impl->NamesAnInput()) {
        error = QuotedName(target) + kIsAnInput;
        return nullptr;
    }
    if (kind == Kind::directory) {
        error = QuotedName(target) + ": is a directory";
        return nullptr;
    }
    // A link is neither followed (it may lead anywhere) nor replaced (it may
    // be the system's own, as /dev/stdout is).
    if (kind == Kind::link) {
        error = QuotedName(target) +
                ": is a symbolic link, which -o neither follows nor replaces (-o - is standard output)";
        return nullptr;
    }
    if (kind == Kind::blockDevice) {
        error = QuotedName(target) + ": is a block device";
        return nullptr;
    }
    // A device or a pipe at that very name (not behind a link) is written
    // into as it is: replacing /dev/null or a FIFO is never what was meant.
    if (kind == Kind::stream) {
        impl->device = impl->folder->OpenStream(name);
        if (impl->device < 0) {
            error = Reason(target, errno);
            return nullptr;
        }
        impl->deviceStream = std::make_unique<DescriptorStream>(impl->device);
        return std::unique_ptr<OutputFileTarget>(new OutputFileTarget(std::move(impl)));
    }
    impl->file = PendingFile::Create(*impl->folder, reason);
    if (!impl->file) {
        error = QuotedName(target) + ": " + reason;
        return nullptr;
    }
    return std::unique_ptr<OutputFileTarget>(new OutputFileTarget(std::move(impl)));
}

std::ostream& OutputFileTarget::stream() { return impl_->file ? impl_->file->stream() : *impl_->deviceStream; }

bool OutputFileTarget::Seekable(SeekableFile& file, std::string& error) {
    if (!impl_->file) {
        error = QuotedName(impl_->target) + ": a device or pipe, where no workbook can be written (give a file)";
        return false;
    }
    if (impl_->file->WritablePath(file.path, error)) return true;
    error = QuotedName(impl_->target) + ": " + error;
    return false;
}

bool OutputFileTarget::Commit(std::string& error) {
    Impl& f = *impl_;
    if (!f.file) {  // a device or pipe, written into directly
        if (std::string reason; !f.deviceStream->Finish(reason)) {
            error = QuotedName(f.target) + ": " + reason;
            return false;
        }
        f.committed = true;
        f.deviceStream.reset();
        ::close(f.device);
        f.device = -1;
        return true;
    }
    if (std::string reason; !f.file->Finish(reason)) {
        error = QuotedName(f.target) + ": " + reason;
        return false;
    }
    // Looked at again just before: an input may have been moved to the name meanwhile.
    if (f.NamesAnInput()) {
        error = QuotedName(f.target) + kIsAnInput;
        return false;
    }
    std::string reason;
    if (f.file->Publish(f.name, true, reason) != PublishResult::published) {
        error = QuotedName(f.target) + ": " + reason;
        return false;
    }
    f.file->Settle();
    f.committed = true;
    return true;
}

}  // namespace sdctool
