// An allocator for the large blocks of a sheet's cell store: a block of 2 MiB
// or more is aligned to 2 MiB and, on Linux, offered to the kernel for
// transparent huge pages, so that filling it takes one page fault per 2 MiB
// instead of one per 4 KiB. Smaller blocks, and other systems, use the heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace sdchost {

inline constexpr std::size_t kHugePageBytes = std::size_t{1} << 21;

template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT: rebinding keeps nothing

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= kHugePageBytes) {
            void* block = nullptr;
            const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
            if (posix_memalign(&block, kHugePageBytes, rounded) != 0) throw std::bad_alloc();
            // Advice only: where the kernel has no huge pages it uses small ones.
            madvise(block, rounded, MADV_HUGEPAGE);
            return static_cast<T*>(block);
        }
#endif
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* block, std::size_t count) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (count * sizeof(T) >= kHugePageBytes) {
            std::free(block);
            return;
        }
#endif
        (void)count;
        ::operator delete(block);
    }

    template <typename U>
    bool operator==(const HugePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace sdchost
