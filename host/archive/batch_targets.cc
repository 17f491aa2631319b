/*
 * Gives a document's writer its targets: pending files in the output folder, or a buffer that
 * holds the lines meant for standard output. Held text moves from the stream's put area through
 * Drain and Put into memory or a scratch file, and HandTo passes it on. The first failure to hold
 * text is kept in failure_ and makes every later Put fail.
 */
#include "archive/batch_targets.h"

#include "archive/batch_names.h"
#include "archive/message_text.h"
#include "archive/temporary_names.h"

#include <cerrno>
#include <cstring>

namespace sdctool {

bool PendingTarget::Seekable(SeekableFile& seekable, std::string& error) {
    if (file_.WritablePath(seekable.path, error)) return true;
    error = QuotedName(shown_) + ": " + error;
    return false;
}

OutputTarget* FolderTargets::Open(const sdchost::SheetSummary* sheet, std::string& error) {
    const std::string& name = sheet != nullptr && sheetNames_ != nullptr ? sheetNames_->For(*sheet) : documentFile_;
    PendingFile* file = files_.Add(name, error);
    if (file == nullptr) {
        failure_ = error;
        return nullptr;
    }
    // Each target is allocated on its own, so pointers already given out stay valid when the
    // vector grows.
    targets_.push_back(std::make_unique<PendingTarget>(*file, (files_.folder().path() / name).string()));
    return targets_.back().get();
}

bool HeldOutput::HandTo(std::ostream& out, std::string& error) {
    (void)Drain();
    if (!failure_.empty()) {
        error = failure_;
        return false;
    }
    if (spill_) {
        if (!spill_->CopyTo(out, error)) return false;
    } else {
        out.write(held_.data(), static_cast<std::streamsize>(held_.size()));
    }
    // Cleared so that an error left by some earlier call is not named as the reason.
    errno = 0;
    out.flush();
    if (!out) {
        const int reason = errno;
        error = std::string("writing standard output failed (") +
                (reason != 0 ? std::strerror(reason) : "an error of the output") + ")";
        return false;
    }
    return true;
}

bool HeldOutput::Drain() {
    const bool put = Put(pbase(), static_cast<size_t>(pptr() - pbase()));
    // The put area is emptied even when Put failed; that text is lost, and failure_ records it.
    setp(gathered_.data(), gathered_.data() + gathered_.size());
    return put;
}

bool HeldOutput::Put(const char* data, size_t size) {
    if (!failure_.empty()) return false;
    // With 4,194,000 bytes held, 304 more still fit in memory and 305 move everything to the
    // scratch file.
    if (!spill_ && held_.size() + size <= kHeldInMemory) {
        held_.append(data, size);
        return true;
    }
    if (!spill_) {
        spill_ = ScratchFile::Create(failure_);
        if (!spill_) return false;
        // What was held goes in first, which keeps the lines in order.
        if (!WriteAllBytes(spill_->descriptor(), held_.data(), held_.size())) {
            failure_ = std::string("holding the lines failed (") + std::strerror(errno) + ")";
            return false;
        }
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(held_);
    }
    if (!WriteAllBytes(spill_->descriptor(), data, size)) {
        failure_ = std::string("holding the lines failed (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace sdctool
