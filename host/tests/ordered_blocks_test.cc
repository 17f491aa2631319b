// Blocks made on several threads come out whole and in block order.
#include "render/ordered_blocks.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(OrderedBlocks, UsesAtLeastOneProcessor) { EXPECT_GE(UsableProcessors(), 1u); }

}  // namespace
}  // namespace sdchost
