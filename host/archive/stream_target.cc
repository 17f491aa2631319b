/*
 * Hands a writer's bytes to a stream, either directly or by way of a scratch file that Complete
 * copies out, so Complete has to follow the writer. The budgeted target wraps another target and
 * charges each streamed write before passing it on. A file handed out by Seekable escapes that
 * charge, so Exceeded measures it by its path.
 */
#include "archive/stream_target.h"

#include <filesystem>
#include <system_error>

namespace sdctool {

bool StreamTarget::Seekable(SeekableFile& file, std::string& error) {
    if (!scratch_) scratch_ = ScratchFile::Create(error);
    if (!scratch_) return false;
    file.path = scratch_->path();
    file.descriptor = scratch_->descriptor();
    return true;
}

bool StreamTarget::Complete(std::string& error) {
    if (!scratch_) return true;
    const bool copied = scratch_->CopyTo(out_, error);
    scratch_.reset();
    return copied;
}

bool BudgetedTarget::Seekable(SeekableFile& file, std::string& error) {
    if (!inner_.Seekable(file, error)) return false;
    seekablePath_ = file.path;
    return true;
}

// passed_ never grows beyond limit_, so the subtraction cannot wrap. With a limit of 10 and 8
// passed, a write of 3 is refused whole, and exceeded_ then refuses even a write of 1.
bool BudgetedTarget::Charge(uint64_t bytes) {
    if (!exceeded_ && bytes <= limit_ - passed_) {
        passed_ += bytes;
        return true;
    }
    exceeded_ = true;
    if (stop_ != nullptr) stop_->store(true);
    return false;
}

BudgetedTarget::int_type BudgetedTarget::overflow(int_type c) {
    // An overflow with end-of-file carries no character: it succeeds and costs nothing.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (!Charge(1)) return traits_type::eof();
    // Through the stream, not its buffer, so that a failed write marks the
    // output's own stream, where the command looks for it.
    std::ostream& out = inner_.stream();
    out.put(traits_type::to_char_type(c));
    return out ? c : traits_type::eof();
}

std::streamsize BudgetedTarget::xsputn(const char* data, std::streamsize size) {
    if (size <= 0) return 0;
    if (!Charge(static_cast<uint64_t>(size))) return 0;
    std::ostream& out = inner_.stream();
    out.write(data, size);
    return out ? size : 0;
}

int BudgetedTarget::sync() {
    std::ostream& out = inner_.stream();
    out.flush();
    return out ? 0 : -1;
}

bool BudgetedTarget::Exceeded() {
    if (!exceeded_ && !seekablePath_.empty()) {
        std::error_code failure;
        const uintmax_t size = std::filesystem::file_size(seekablePath_, failure);
        if (!failure && size > limit_ - passed_) exceeded_ = true;
    }
    return exceeded_;
}

}  // namespace sdctool
