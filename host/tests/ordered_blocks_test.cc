// Blocks made on several threads come out whole and in block order.
#include "render/ordered_blocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace sdchost {
namespace {

// Block b's text; early blocks take longest, so that later ones finish first.
std::string Made(uint64_t blocks, unsigned threads) {
    std::string written;
    BlockWork work;
    work.blocks = blocks;
    work.threads = threads;
    work.make = [](uint64_t block, std::string& out) {
        EXPECT_TRUE(out.empty());
        if (block < 4) std::this_thread::sleep_for(std::chrono::milliseconds(4 - block));
        out += "[" + std::to_string(block) + "]";
        out.append(block % 7, '.');

    };
    work.write = [&written](const std::string& text) { written += text; };
    MakeInOrder(work);
    return written;
}

std::string Expected(uint64_t blocks) {
    std::string text;
    for (uint64_t block = 0; block < blocks; ++block) {
        text += "[" + std::to_string(block) + "]";
        text.append(block % 7, '.');
    }
    return text;
}

TEST(OrderedBlocks, WritesEveryBlockOnceInOrderWithAnyNumberOfThreads) {
    for (uint64_t blocks : {0, 1, 2, 5, 100}) {
        for (unsigned threads : {1u, 2u, 4u, 16u}) {
            EXPECT_EQ(Made(blocks, threads), Expected(blocks)) << blocks << " blocks, " << threads << " threads";
        }
    }
}

// A block that cannot be made, or a write that fails, ends the work on the
// calling thread with what was thrown, and no thread still makes a block
// once it has returned (the work it used is gone by then).
TEST(OrderedBlocks, AThrowReachesTheCallerOnceEveryThreadStopped) {
    struct Case {
        bool inMake;
        uint64_t failingBlock;
    };
    for (const Case& failing : {Case{true, 0}, Case{true, 7}, Case{false, 0}, Case{false, 7}}) {
        for (unsigned threads : {1u, 2u, 4u}) {
            std::atomic<int> making{0};
            std::atomic<bool> madeAfterReturn{false};
            std::atomic<bool> returned{false};
            BlockWork work;
            work.blocks = 50;
            work.threads = threads;
            work.make = [&](uint64_t block, std::string& out) {
                ++making;
                if (returned) madeAfterReturn = true;
                if (failing.inMake && block == failing.failingBlock) {
                    --making;
                    throw std::bad_alloc();
                }
                out = std::to_string(block);
                --making;
            };
            work.write = [&](const std::string& text) {
                if (!failing.inMake && text == std::to_string(failing.failingBlock)) throw std::runtime_error("full");
            };
            bool caught = false;
            try {
                MakeInOrder(work);
            } catch (const std::bad_alloc&) {
                caught = failing.inMake;
            } catch (const std::runtime_error&) {
                caught = !failing.inMake;
            }
            returned = true;
            const std::string where = std::string(failing.inMake ? "make" : "write") + " of block " +
                                      std::to_string(failing.failingBlock) + ", " + std::to_string(threads) +
                                      " threads";
            EXPECT_TRUE(caught) << where;
            EXPECT_EQ(making.load(), 0) << where;
            EXPECT_FALSE(madeAfterReturn.load()) << where;
        }
    }
}

// Rows of one cell each: a text of `textBytes` in every row, or numbers.
Sheet OneColumnSheet(uint32_t rows, size_t textBytes) {
    Sheet sheet;
    sheet.summary = {0, "S", rows, 1, true};
    sheet.cells = SheetCells(rows);
    const std::string text(textBytes, 'x');
    for (uint32_t row = 0; row < rows; ++row) {
        if (textBytes == 0) {
            sheet.cells.AppendNumber(row, 0, row, DisplayFormat::plain);
        } else {
            sheet.cells.Append(row, 0, CellView{CellKind::text, DisplayFormat::plain, 0, text});
        }
    }
    sheet.cells.IndexRows();
    return sheet;
}

// Blocks hold a bounded number of cells and of text bytes, and cover every
// row once, in order.
TEST(RowBlocks, BlocksAreBoundedByCellsAndByText) {
    struct Case {
        uint32_t rows;
        size_t textBytes;
        uint32_t rowsPerBlock;  // of every block but the last
    };
    for (const Case& c : {Case{40000, 0, 16384}, Case{1, 0, 1}, Case{300, 65535, 17}, Case{20000, 10, 16384},
                          Case{3, 4 << 20, 1}}) {
        const RowBlocks split = SplitRows(OneColumnSheet(c.rows, c.textBytes));
        ASSERT_GE(split.blocks, 1u);
        EXPECT_EQ(split.First(0), 0u);
        EXPECT_EQ(split.End(split.blocks - 1), c.rows);
        for (uint64_t block = 0; block + 1 < split.blocks; ++block) {
            EXPECT_EQ(split.End(block), split.First(block + 1));
            EXPECT_EQ(split.End(block) - split.First(block), c.rowsPerBlock) << c.rows << " rows of " << c.textBytes;
        }
    }
    EXPECT_EQ(SplitRows(Sheet{}).blocks, 0u);
}

TEST(OrderedBlocks, UsesAtLeastOneProcessor) { EXPECT_GE(UsableProcessors(), 1u); }

}  // namespace
}  // namespace sdchost
