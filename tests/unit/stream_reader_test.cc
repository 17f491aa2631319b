// The buffered reader over a host stream: values, end of data, positioning,
// and how often it asks the host.
#include "io/stream_reader.h"
#include "interface/host_services.h"
#include "interface/process_heap.h"

#include "services/host_services.h"
#include "testing/memory_storage.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

using sdchost::MemoryStorage;

// These tests run the buffered reader over streams held in memory, whose storage counts the host
// calls and can be told to fail, to shorten reads or to move a stream. Counting() gives patterned
// bytes, so that a value taken from the wrong place shows. The fixture opens one stream and its
// reader and closes both at the end, while tests that need several readers make their own storage
// in a loop. Buffer size is settled when a reader is created, so the option has to be set before
// that, and counts are reset just before the calls being measured.
std::vector<uint8_t> Counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    // Byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37 wraps to 6. As 7 and 256 share no
    // factor, the bytes repeat only after 256 positions.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// One stream "S" of the given bytes and a reader over it.
class ReaderTest : public ::testing::Test {
protected:
    // Options are global to the process, so they are cleared on both sides of a test.
    void SetUp() override { SdcHostClearGlobalOptions(); }
    void TearDown() override {
        // Destroying the reader hands back its stream, which the caller then has to close. The
        // reader is null in tests that never call Open.
        if (reader != nullptr) (void)sdc::HostClose(sdc::ReaderDestroy(reader));
        SdcHostClearGlobalOptions();
    }
    void Open(std::vector<uint8_t> bytes) {
        storage.SetStream("S", std::move(bytes));
        HostStream* stream = sdc::OpenSubStream(storage.storage(), "S");
        ASSERT_NE(stream, nullptr);
        reader = sdc::ReaderCreate(stream, sdc::ReaderBufferSizeFromHost());
        ASSERT_NE(reader, nullptr);
        // The calls made for opening don't count towards what a test measures.
        storage.ResetCounts();
    }
    sdchost::HostCallCounts Counts() const { return storage.Counts("S"); }

    MemoryStorage storage;
    StreamReader* reader = nullptr;
};

TEST_F(ReaderTest, EmptyStreamGivesEndOfDataValues) {
    Open({});
    // The end value of a byte is 16 bits wide, so it can't be mistaken for a stored 0xFF.
    EXPECT_EQ(sdc::ReaderGetByte(reader), 0xFFFF);
    EXPECT_EQ(sdc::ReaderGetU16(reader), 0xFFFF);
    EXPECT_EQ(sdc::ReaderGetU32(reader), 0xFFFFFFFFu);
    EXPECT_TRUE(sdc::ReaderHitEnd(reader));
}

TEST_F(ReaderTest, ValuesAreLittleEndianAcrossRefills) {
    // Has to come before Open, which asks for the buffer size.
    SdcHostSetBufferKilobytes(1);
    std::vector<uint8_t> bytes(1023, 0);
    // A u32 that straddles the first refill, then a u16 right after it.
    bytes.insert(bytes.end(), {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB});
    Open(bytes);
    // Byte 1022 is the last zero; the u32 takes bytes 1023 to 1026 and the u16 the last two, so
    // the reader ends at 1029.
    ASSERT_EQ(sdc::ReaderSeek(reader, 1022), 0u);
    EXPECT_EQ(sdc::ReaderGetByte(reader), 0);
    EXPECT_EQ(sdc::ReaderGetU32(reader), 0x12345678u);
    EXPECT_EQ(sdc::ReaderGetU16(reader), 0xABCD);
    EXPECT_EQ(sdc::ReaderTell(reader), 1029u);
}

TEST_F(ReaderTest, PartialValuesAtTheEnd) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool wide;
        uint32_t value;
        // The position tells a cut value from a stored one: a lone byte read as u16 ends at 2, one
        // past its end, while a stored 0xFFFF also ends at 2 but that is exactly its size.
        uint32_t position;
    };
    const Case cases[] = {
        {{0x01, 0x02, 0x03}, true, 0xFFFFFFFF, 4},  // three bytes of four: one past the end
        {{0x01}, false, 0xFFFF, 2},
        {{0x01, 0x02, 0x03, 0x04}, true, 0x04030201, 4},
        {{0xFF, 0xFF}, false, 0xFFFF, 2},  // a stored 0xFFFF reads like the end
    };
    for (const Case& c : cases) {
        MemoryStorage local;
        local.SetStream("S", c.bytes);
        StreamReader* r = sdc::ReaderCreate(sdc::OpenSubStream(local.storage(), "S"), sdc::ReaderBufferSizeFromHost());
        ASSERT_NE(r, nullptr);
        // The u16 result is widened without its sign, so its end value compares as 0xFFFF and not
        // as 0xFFFFFFFF.
        EXPECT_EQ(c.wide ? sdc::ReaderGetU32(r) : sdc::ReaderGetU16(r), c.value);
        EXPECT_EQ(sdc::ReaderTell(r), c.position);
        (void)sdc::HostClose(sdc::ReaderDestroy(r));
    }
}

TEST_F(ReaderTest, EveryFetchAfterTheEndAsksTheHostOnceAndStaysOnePastIt) {
    Open({1, 2});
    EXPECT_EQ(sdc::ReaderGetU16(reader), 0x0201);
    storage.ResetCounts();
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(sdc::ReaderGetByte(reader), 0xFFFF);
        EXPECT_EQ(Counts().reads, static_cast<uint64_t>(i));
        // Two bytes plus one: failed fetches don't add up, however often they are repeated.
        EXPECT_EQ(sdc::ReaderTell(reader), 3u);
    }
}

TEST_F(ReaderTest, SeeksInsideTheBufferNeedNoHost) {
    Open(Counting(100));
    EXPECT_EQ(sdc::ReaderGetByte(reader), Counting(100)[0]);  // fills the buffer: all 100 bytes
    storage.ResetCounts();
    // Forwards, backwards, and to the buffer's last and first bytes.
    for (uint32_t position : {50u, 10u, 99u, 0u}) {
        EXPECT_EQ(sdc::ReaderSeek(reader, position), 0u);
        EXPECT_EQ(sdc::ReaderTell(reader), position);
        EXPECT_EQ(sdc::ReaderGetByte(reader), Counting(100)[position]);
    }
    EXPECT_EQ(Counts().Total(), 0u);
    // One past the buffer's last byte lies outside it.
    EXPECT_EQ(sdc::ReaderSeek(reader, 100), 0u);
    EXPECT_EQ(Counts().seeks, 1u);
    EXPECT_EQ(sdc::ReaderTell(reader), 100u);
}

// A skip is a seek to the position plus n: inside the buffer up to its last
// byte, through the host from one past it, and backwards when the 32-bit sum
// wraps.
TEST_F(ReaderTest, SkipsLandWhereTheSeekWould) {
    // Landings up to 99 stay in the buffer and need no host seek; from 100 on there is one. In the
    // last case 50 + 0xFFFFFFF6 passes 2^32 by 40, so the skip goes back to 40.
    const struct {
        uint32_t from;
        uint32_t count;
        uint32_t landing;
        uint64_t hostSeeks;
    } cases[] = {
        {0, 0, 0, 0},      {10, 5, 15, 0}, {10, 89, 99, 0}, {10, 90, 100, 1},
        {10, 500, 510, 1}, {98, 1, 99, 0}, {99, 1, 100, 1}, {50, 0xFFFFFFF6u, 40, 0},
    };
    Open(Counting(1000));
    // Caps a host read at 100 bytes, so the buffer ends at 99 although the stream goes on to 999.
    storage.behaviour.maxReadSize = 100;
    for (const auto& c : cases) {
        ASSERT_EQ(sdc::ReaderSeek(reader, 0), 0u);
        (void)sdc::ReaderGetByte(reader);  // the buffer holds bytes 0 to 99
        ASSERT_EQ(sdc::ReaderSeek(reader, c.from), 0u);
        // Returning to the start can itself need the host after a case that left the buffer, so
        // counting begins only here.
        storage.ResetCounts();
        EXPECT_EQ(sdc::ReaderSkip(reader, c.count), 0u) << c.from << "+" << c.count;
        EXPECT_EQ(Counts().seeks, c.hostSeeks) << c.from << "+" << c.count;
        EXPECT_EQ(sdc::ReaderTell(reader), c.landing) << c.from << "+" << c.count;
        // The byte shows that the data, and not just the reported position, comes from the landing
        // place.
        EXPECT_EQ(sdc::ReaderGetByte(reader), Counting(1000)[c.landing]) << c.from << "+" << c.count;
    }
}

TEST_F(ReaderTest, SeekOutsideTheBufferPassesOnTheHostsAnswer) {
    Open(Counting(5000));
    (void)sdc::ReaderGetByte(reader);
    storage.behaviour.failSeeks = true;
    EXPECT_NE(sdc::ReaderSeek(reader, 4000), 0u);
    // Seeking has to work again before the next fetch, because the refill depends on it.
    storage.behaviour.failSeeks = false;
    // The reader believes it stands at 4000; the refill puts the host there.
    EXPECT_EQ(sdc::ReaderGetByte(reader), Counting(5000)[4000]);
    EXPECT_EQ(sdc::ReaderTell(reader), 4001u);
}

TEST_F(ReaderTest, BufferSizeComesFromOption111InKilobytes) {
    struct Case {
        bool set;
        // 2097152 KB is 2^31 bytes, one more than a signed 32-bit count can hold, and 4194304 KB
        // is 2^32, which is 0 in 32 bits.
        uint32_t kilobytes;
        // The size is rounded up to whole buffers: 10000 bytes take 3 reads of 4096, 5 of 2048 or
        // 10 of 1024. The loop stops at the last byte, so no read for the end is added.
        uint64_t readsFor10000Bytes;
    };
    // No answer, 0, and sizes past the signed 32-bit byte count all mean 2 KB.
    for (const Case c : {Case{true, 4, 3}, Case{false, 0, 5}, Case{true, 0, 5}, Case{true, 4194304, 5},
                         Case{true, 2097152, 5}, Case{true, 1, 10}}) {
        // Without this the case with no answer would still see the size set by the case before it.
        SdcHostClearGlobalOptions();
        if (c.set) SdcHostSetBufferKilobytes(c.kilobytes);
        MemoryStorage local;
        local.SetStream("S", Counting(10000));
        StreamReader* r = sdc::ReaderCreate(sdc::OpenSubStream(local.storage(), "S"), sdc::ReaderBufferSizeFromHost());
        ASSERT_NE(r, nullptr);
        for (uint32_t i = 0; i < 10000; ++i) ASSERT_EQ(sdc::ReaderGetByte(r), Counting(10000)[i]);
        EXPECT_EQ(local.Counts("S").reads, c.readsFor10000Bytes) << c.kilobytes << " KB";
        (void)sdc::HostClose(sdc::ReaderDestroy(r));
    }
}

TEST_F(ReaderTest, ReadAtAPositionLeavesTheReaderWhereItWas) {
    Open({0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    (void)sdc::ReaderGetU16(reader);
    uint32_t at = 1;
    // Bytes 1 to 4, lowest first; the caller's position moves on by 4 while the reader's stays.
    EXPECT_EQ(sdc::ReaderReadU32At(reader, &at), 0x50403020u);
    EXPECT_EQ(at, 5u);
    EXPECT_EQ(sdc::ReaderTell(reader), 2u);
    // Only byte 5 is left, so the value is the end value, yet the position still moves by the full
    // 4, from 5 to 9.
    EXPECT_EQ(sdc::ReaderReadU32At(reader, &at), 0xFFFFFFFFu);
    EXPECT_EQ(at, 9u);
    EXPECT_EQ(sdc::ReaderTell(reader), 2u);
    EXPECT_EQ(sdc::ReaderGetByte(reader), 0x30);
}

TEST_F(ReaderTest, PeekLeavesThePosition) {
    Open({0x34, 0x12});
    EXPECT_EQ(sdc::ReaderPeekU16(reader), 0x1234);
    EXPECT_EQ(sdc::ReaderTell(reader), 0u);
    (void)sdc::ReaderGetU16(reader);
    // A peek at the end gives the end value but leaves the position at 2, where a fetch would move
    // it one past the end.
    EXPECT_EQ(sdc::ReaderPeekU16(reader), 0xFFFF);
    EXPECT_EQ(sdc::ReaderTell(reader), 2u);
}

TEST_F(ReaderTest, AStreamMovedBetweenRefillsIsPutBack) {
    for (uint32_t positionsIn32Bits : {1u, 0u}) {
        MemoryStorage local;
        // Chooses between the host's 32-bit and 64-bit position calls; the counts below check that
        // the matching pair is used.
        local.behaviour.answerQuery24 = positionsIn32Bits;
        SdcHostSetBufferKilobytes(1);
        local.SetStream("S", Counting(3000));
        StreamReader* r = sdc::ReaderCreate(sdc::OpenSubStream(local.storage(), "S"), sdc::ReaderBufferSizeFromHost());
        ASSERT_NE(r, nullptr);
        (void)sdc::ReaderGetByte(r);
        // Byte 1023 is the last of the 1 KB buffer, so fetching it leaves the next byte to a
        // refill.
        ASSERT_EQ(sdc::ReaderSeek(r, 1023), 0u);
        (void)sdc::ReaderGetByte(r);
        // Moves the host's stream behind the reader's back. The refill has to ask where the stream
        // stands, find that it isn't 1024 and seek there; without that it would deliver data from
        // 17.
        local.MoveOpenStreams("S", 17);
        local.ResetCounts();
        EXPECT_EQ(sdc::ReaderGetByte(r), Counting(3000)[1024]);
        const auto counts = local.Counts("S");
        EXPECT_EQ(positionsIn32Bits ? counts.seeks : counts.seek64s, 1u);
        EXPECT_EQ(positionsIn32Bits ? counts.tells : counts.tell64s, 1u);
        (void)sdc::HostClose(sdc::ReaderDestroy(r));
    }
}

TEST_F(ReaderTest, ShortReadsStillDeliverEveryByte) {
    // 100 bytes then need at least 15 host reads, and a read shorter than the buffer must not be
    // taken for the end.
    storage.behaviour.maxReadSize = 7;
    Open(Counting(100));
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(sdc::ReaderGetByte(reader), Counting(100)[i]);
    EXPECT_EQ(sdc::ReaderGetByte(reader), 0xFFFF);
}

TEST_F(ReaderTest, AFailedReadIsTheEndOfData) {
    Open(Counting(10));
    storage.behaviour.failReads = true;
    EXPECT_EQ(sdc::ReaderGetByte(reader), 0xFFFF);
    // The failed fetch moves on from 0 to 1 just as one at the real end does, although no byte was
    // delivered.
    EXPECT_EQ(sdc::ReaderTell(reader), 1u);
    storage.behaviour.failReads = false;
    // Nothing remembers the end: the next fetch refills from the buffer's start.
    EXPECT_EQ(sdc::ReaderGetByte(reader), Counting(10)[0]);
    EXPECT_EQ(sdc::ReaderTell(reader), 1u);
}

TEST(ReaderCreation, AllocationFailureLeavesNothingBehind) {
    // Fails the first allocation in one round and the second in the other; in the second round the
    // block already obtained has to be given back.
    for (uint64_t failing : {1u, 2u}) {
        MemoryStorage storage;
        storage.SetStream("S", {1});
        HostStream* stream = sdc::OpenSubStream(storage.storage(), "S");
        // Comes after the stream is opened, so that the count covers the reader's own allocations.
        sdc::heap_seam::Reset();
        sdc::heap_seam::FailAllocationNumber(failing);
        // When creation fails the stream stays with the caller, who closes it below.
        EXPECT_EQ(sdc::ReaderCreate(stream, sdc::ReaderBufferSizeFromHost()), nullptr);
        EXPECT_EQ(sdc::heap_seam::LiveBlocks(), 0);
        sdc::heap_seam::Reset();
        (void)sdc::HostClose(stream);
    }
}

}  // namespace
