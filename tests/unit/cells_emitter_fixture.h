// A fixture for the cell emitters on their own: a zero-filled instance whose
// routines record into a RecordingHost, and readers over streams that a test
// writes byte by byte.
#pragma once

#include "interface/host_services.h"
#include "interface/routines.h"
#include "io/stream_reader.h"

#include "conversation/recording_host.h"
#include "testing/memory_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cells_test {

// Little-endian bytes written in order, with the position of every field at hand.
class Writer {
public:
    Writer& u8(uint32_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Writer& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Writer& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Writer& raw(std::string_view text) {
        for (char c : text) u8(static_cast<uint8_t>(c));
        return *this;
    }
    Writer& text(std::string_view text) { return u16(static_cast<uint32_t>(text.size())).raw(text); }
    Writer& zeros(size_t count) {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    [[nodiscard]] uint32_t position() const { return static_cast<uint32_t>(bytes.size()); }
    void patchU32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t> bytes;
};

class EmitterFixture : public ::testing::Test {
protected:
    EmitterFixture() {
        for (SdcRoutine& slot : proc.routines) slot = nullptr;
        host.RegisterWith(&proc, &SetRoutine, &SetUser);
    }
    ~EmitterFixture() override {
        for (StreamReader* reader : readers) {
            HostStream* stream = sdc::ReaderDestroy(reader);
            stream->methods->close(stream);
        }
    }

    // A reader over a stream of these bytes, standing at the position.
    StreamReader* ReaderOver(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t at = 0) {
        storage.SetStream(name, bytes);
        HostStream* stream = nullptr;
        EXPECT_EQ(storage.Open(&stream, name.c_str()), 0u);
        StreamReader* reader = sdc::ReaderCreate(stream, sdc::ReaderBufferSizeFromHost());
        readers.push_back(reader);
        (void)sdc::ReaderSeek(reader, at);
        return reader;
    }

    static void SDC_CALL SetRoutine(int16_t number, SdcRoutine routine, FilterProc* p) {
        p->routines[sdc::kSlotOfRoutine[static_cast<size_t>(number)]] = routine;
    }
    static void SDC_CALL SetUser(uint64_t user1, uint64_t user2, FilterProc* p) {
        p->user1 = user1;
        p->user2 = user2;
    }

    sdchost::MemoryStorage storage;
    sdchost::RecordingHost host;
    FilterProc proc{};
    std::vector<StreamReader*> readers;
};

// Lines joined, for readable failure messages.
inline std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

}  // namespace cells_test
