// Reading through the windows gives exactly what the file gives: the same
// bytes anywhere in the stream, and the same refusals around a damaged block.
#include "compound/cached_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace sdchost {
namespace {

// A stream whose bytes are known, with an unreadable stretch, counting reads.
class KnownStream final : public CompoundFileStream {
public:
    KnownStream(uint64_t size, uint64_t badFrom, uint64_t badTo) : bytes_(size), badFrom_(badFrom), badTo_(badTo) {
        for (uint64_t i = 0; i < size; ++i) bytes_[i] = static_cast<uint8_t>(i * 7 + i / 251);
    }
    uint64_t size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t position, void* buffer, uint32_t count) override {
        ++reads;
        if (position > bytes_.size() || count > bytes_.size() - position) return false;
        if (position < badTo_ && position + count > badFrom_) return false;
        std::memcpy(buffer, bytes_.data() + position, count);
        return true;
    }
    int reads = 0;

private:
    std::vector<uint8_t> bytes_;
    uint64_t badFrom_;
    uint64_t badTo_;
};

TEST(CachedStream, ReadsWhatTheFileReadsAnywhere) {
    constexpr uint64_t kSize = 5 * CachedStream::kWindowBytes + 123;
    struct Case {
        const char* name;
        uint64_t badFrom, badTo;
    };
    const Case cases[] = {{"whole", 0, 0},
                          {"a damaged block inside a window", 2 * CachedStream::kWindowBytes + 512,
                           2 * CachedStream::kWindowBytes + 1024},
                          {"the last bytes damaged", kSize - 10, kSize}};
    for (const Case& c : cases) {
        KnownStream direct(kSize, c.badFrom, c.badTo);
        CachedStream cached(std::make_unique<KnownStream>(kSize, c.badFrom, c.badTo));
        ASSERT_EQ(cached.size(), kSize);
        std::mt19937_64 random(17);
        for (int i = 0; i < 4000; ++i) {
            // Refills in order, jumps far away and back, reads across windows
            // and past the end.
            const uint64_t position = random() % (kSize + 10);
            const auto count = static_cast<uint32_t>(random() % (i % 10 == 0 ? 3 * CachedStream::kWindowBytes : 4096));
            std::vector<uint8_t> expected(count, 0xAA), got(count, 0xAA);
            const bool expectedRead = direct.ReadAt(position, expected.data(), count);
            ASSERT_EQ(cached.ReadAt(position, got.data(), count), expectedRead) << c.name << " at " << position;
            if (expectedRead) ASSERT_EQ(got, expected) << c.name << " at " << position << ", " << count << " bytes";
        }
    }
}

TEST(CachedStream, RefillsInOrderAndJumpsBackAreServedFromTheWindows) {
    constexpr uint32_t kRefill = 2048;
    auto file = std::make_unique<KnownStream>(8 * CachedStream::kWindowBytes, 0, 0);
    KnownStream* counted = file.get();
    CachedStream cached(std::move(file));
    std::vector<uint8_t> buffer(kRefill);
    const uint64_t table = 7 * CachedStream::kWindowBytes;
    for (uint64_t position = 0; position + kRefill <= 2 * CachedStream::kWindowBytes; position += kRefill) {
        ASSERT_TRUE(cached.ReadAt(position, buffer.data(), kRefill));
        ASSERT_TRUE(cached.ReadAt(table, buffer.data(), 4));  // a formula cell's size, and back
    }
    EXPECT_EQ(counted->reads, 3) << "two windows of cells and one of the table";
}

}  // namespace
}  // namespace sdchost
