#include "archive/batch.h"
#include "archive/exit_status.h"

#include <gtest/gtest.h>

#include <vector>

namespace sdctool {
namespace {

// Every pair in both orders: the run's own failure first, then a document
// that gave nothing, one whose output was lost, one cut at a limit, one damaged.
TEST(BatchStatusTest, TheMoreSevereStatusWinsInEitherOrder) {
    const std::vector<int> order = {kExitUsage,     kExitFailed, kExitUnreadable, kExitNotCalc, kExitNoSheet,
                                    kExitProtected, kExitOutput, kExitLimit,      kExitDamaged, kExitSuccess};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(MoreSevere(order[i], order[i]), order[i]);
        for (size_t j = i + 1; j < order.size(); ++j) {
            EXPECT_EQ(MoreSevere(order[i], order[j]), order[i]) << order[i] << " before " << order[j];
            EXPECT_EQ(MoreSevere(order[j], order[i]), order[i]) << order[j] << " before " << order[i];
        }
    }
}

}  // namespace
}  // namespace sdctool
