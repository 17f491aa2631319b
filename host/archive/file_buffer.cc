/*
 * Collects small writes in one fixed array and hands them to the writer callback in larger pieces,
 * charging each piece to the budget, if one is set, before it is written. A full array, a flush or
 * a block that does not fit goes through Drain and Put. The first failure text stays in failure_
 * and makes Charge refuse from then on. Destruction writes nothing, so the owner calls Drain
 * before letting go.
 */
#include "archive/file_buffer.h"

#include <cstring>

namespace sdctool {
namespace {

constexpr size_t kGatheredBytes = size_t{1} << 16;
constexpr uint64_t kMegabyte = uint64_t{1} << 20;

}  // namespace

std::string BudgetMessage(const OutputBudget& budget) {
    return "more than " + std::to_string(budget.limit / kMegabyte) + " MB of output (--max-output)";
}

FileBuffer::FileBuffer(Writer write) : write_(std::move(write)), gathered_(kGatheredBytes) {
    setp(gathered_.data(), gathered_.data() + gathered_.size());
}

bool FileBuffer::Charge(uint64_t size) {
    if (!failure_.empty()) return false;
    if (budget_ == nullptr) return true;
    // Comparing with what is left cannot wrap, as used + size could, while used stays within
    // limit. With a limit of 100 and 90 used, 10 more pass and 11 are refused.
    if (budget_->exceeded || size > budget_->limit - budget_->used) {
        if (!budget_->exceeded) {
            budget_->exceeded = true;
            if (budget_->onExceeded) budget_->onExceeded();
        }
        failure_ = BudgetMessage(*budget_);
        return false;
    }
    budget_->used += size;
    return true;
}

bool FileBuffer::ChargeFileSize(uint64_t fileSize) {
    if (fileSize <= bytes_) return failure_.empty();
    // Only the part not yet charged counts: a file of 1000 bytes, 300 of them written here, costs
    // 700. bytes_ does not grow, so a second call would charge the 700 again.
    return Charge(fileSize - bytes_);
}

bool FileBuffer::Put(const char* data, size_t size) {
    if (!Charge(size)) return false;
    if (size == 0) return true;
    failure_ = write_(data, size);
    if (!failure_.empty()) return false;
    bytes_ += size;
    return true;
}

bool FileBuffer::Drain() {
    const size_t size = static_cast<size_t>(pptr() - pbase());
    // Resetting the pointers leaves the bytes in place for Put; after a failed write they are
    // dropped, not tried again.
    setp(gathered_.data(), gathered_.data() + gathered_.size());
    return Put(gathered_.data(), size) && failure_.empty();
}

FileBuffer::int_type FileBuffer::overflow(int_type c) {
    if (!Drain()) return traits_type::eof();
    // An eof argument only asks for room, so there is no character to store, and the answer must
    // differ from eof to mean success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize FileBuffer::xsputn(const char* data, std::streamsize size) {
    const auto count = static_cast<size_t>(size);
    const auto room = static_cast<size_t>(epptr() - pptr());
    if (count <= room) {
        std::memcpy(pptr(), data, count);
        pbump(static_cast<int>(count));
        return size;
    }
    if (!Drain()) return 0;
    // The drain came first to keep the bytes in order. With one byte gathered, a block of 65536
    // goes straight to the writer, while one of 65535 had fitted beside it.
    if (count < gathered_.size()) {
        std::memcpy(pptr(), data, count);
        pbump(static_cast<int>(count));
        return size;
    }
    return Put(data, count) ? size : 0;
}

}  // namespace sdctool
