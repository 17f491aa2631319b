// Text made in numbered blocks on several threads and written in block
// order: the rows of a complete sheet are independent of one another, so
// each thread turns its blocks into text in a buffer of its own while the
// calling thread writes the finished ones, keeping a few blocks in flight.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace sdchost {

// The processors this process may run on when first asked (its affinity where the system has
// one), at least 1.
[[nodiscard]] unsigned UsableProcessors();

struct BlockWork {
    uint64_t blocks = 0;
    // Appends block b's text to `out` (empty when called); called on any
    // thread, for every block exactly once.
    std::function<void(uint64_t block, std::string& out)> make;
    // Called on the calling thread with each block's text, in block order.
    std::function<void(const std::string& text)> write;
    // Threads making blocks while the calling one writes (which takes little
    // time); 0: as many as there are usable processors. A single block, or 1
    // thread, is made and written on the calling thread alone.
    unsigned threads = 0;
};

// What `make` or `write` throws stops the work: no further block is made,
// and once every thread has returned it is rethrown here, on the calling
// thread (so that one document's exhausted memory fails that document).
void MakeInOrder(const BlockWork& work);

// A sheet's rows cut into blocks of about the same number of cells.
struct RowBlocks {
    uint32_t rows = 0;
    uint32_t rowsPerBlock = 1;
    uint64_t blocks = 0;

    [[nodiscard]] uint32_t First(uint64_t block) const { return static_cast<uint32_t>(block * rowsPerBlock); }
    [[nodiscard]] uint32_t End(uint64_t block) const {
        return static_cast<uint32_t>(std::min<uint64_t>(rows, (block + 1) * rowsPerBlock));
    }
};

// Blocks of whole rows of `columns` cells, each some 16,384 cells (a few
// hundred kilobytes of text: small enough that a sheet's blocks spread over
// the threads, large enough that handing them over costs nothing).
[[nodiscard]] RowBlocks SplitRows(uint32_t rows, uint32_t columns);

}  // namespace sdchost
