// Text made in numbered blocks on several threads and written in block
// order: the rows of a complete sheet are independent of one another, so
// each thread turns its blocks into text in a buffer of its own while the
// calling thread writes the finished ones, keeping a few blocks in flight.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/document_model.h"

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

// A sheet's rows cut into blocks of about the same number of cells, or of
// text, whichever is reached first.
struct RowBlocks {
    uint64_t blocks = 0;
    // Block b holds rows [starts[b], starts[b + 1]).
    std::vector<uint32_t> starts;

    [[nodiscard]] uint32_t First(uint64_t block) const { return starts[block]; }
    [[nodiscard]] uint32_t End(uint64_t block) const { return starts[block + 1]; }
};

// Blocks of the used extent's whole rows, each some 16,384 places (a few
// hundred kilobytes of text: small enough that a sheet's blocks spread over
// the threads, large enough that handing them over costs nothing) and at
// most about 1 MiB of the sheet's texts, so that the text in flight stays
// small however long the texts are (a row longer than that is a block).
[[nodiscard]] RowBlocks SplitRows(const Sheet& sheet);
}  // namespace sdchost
