// One contiguous array of plain values that grows by doubling, for the cell
// store: contiguous so that a column of numbers can be handed on as it lies,
// grown with realloc so that a large block moves by remapping its pages
// rather than by copying them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sdchost {

template <typename T>
class CellArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    CellArray() = default;
    CellArray(const CellArray& other) { *this = other; }
    CellArray(CellArray&& other) noexcept { Take(other); }
    CellArray& operator=(const CellArray& other) {
        if (this == &other) return *this;
        clear();
        reserve(other.size_);
        if (other.size_ != 0) std::memcpy(data_, other.data_, other.size_ * sizeof(T));
        size_ = other.size_;
        return *this;
    }
    CellArray& operator=(CellArray&& other) noexcept {
        if (this != &other) {
            std::free(data_);
            Take(other);
        }
        return *this;
    }
    ~CellArray() { std::free(data_); }

    void push_back(T value) {
        if (size_ == capacity_) [[unlikely]] Grow(size_ + 1);
        data_[size_++] = value;
    }
    // For a caller that made room first (reserve): no check of the capacity.
    void PushWithinCapacity(T value) { data_[size_++] = value; }
    // Room for `count` values in all, without a move on the way there.
    void reserve(size_t count) {
        if (count > capacity_) Resize(count);
    }
    // No values, the room kept.
    void Empty() { size_ = 0; }
    void clear() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    [[nodiscard]] size_t size() const { return size_; }
    [[nodiscard]] size_t capacity() const { return capacity_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }
    [[nodiscard]] const T* data() const { return data_; }
    [[nodiscard]] T* data() { return data_; }
    const T& operator[](size_t at) const { return data_[at]; }
    T& operator[](size_t at) { return data_[at]; }

private:
    void Take(CellArray& other) {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    // Out of line: the common push stays a compare and a store.
    [[gnu::noinline]] void Grow(size_t need) {
        size_t capacity = capacity_ < kFewest ? kFewest : capacity_;
        while (capacity < need) capacity *= 2;
        Resize(capacity);
    }
    void Resize(size_t capacity) {
        if (capacity > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* grown = std::realloc(data_, capacity * sizeof(T));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
        AdviseHugePages();
    }
    // A large block is offered for transparent huge pages (advice only), so
    // that filling it takes a page fault per 2 MiB instead of per 4 KiB.
    void AdviseHugePages() {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(data_) + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(data_) + capacity_ * sizeof(T)) & ~(kHugePage - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
    }

    static constexpr size_t kFewest = 64;

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace sdchost
