/*
 * Makes the scratch file on the first request, then hands out the same one until Complete copies
 * and drops it.
 */
#include "stream_target.h"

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
    // Dropped even after a failed copy, so a second Complete returns true.
    scratch_.reset();
    return copied;
}

}  // namespace sdctool
