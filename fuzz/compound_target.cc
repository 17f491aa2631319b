// libFuzzer target: the compound-file layer. The input is taken as a compound
// file image; every stream it names is read whole, and the four streams the
// filter asks for are opened through the storage's host stream methods and
// read in pieces with seeks and tells in between, as the filter does. Each
// sub-stream is closed once and none may be left open.
#include "compound/compound_storage.h"

#include <sdcfilter/sdcfilter.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::array<const char*, 5> kRequestedNames{"StarCalcDocument", "SfxStyleSheets", "SfxDocumentInfo",
                                                     "VersionList", "NoSuchStream"};
constexpr uint32_t kPieceSize = 97;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "compound target: %s\n", what);
    std::abort();
}

// Reads a sub-stream through its methods: pieces, a tell after each, a seek
// back into what was read, and the 64-bit pair; the bytes must match what
// ReadStream gave for the same name.
void ReadThroughMethods(HostStream* stream, const std::vector<uint8_t>& whole, sdchost::PositionMethods positions) {
    std::vector<uint8_t> read;
    std::array<uint8_t, kPieceSize> piece{};
    for (;;) {
        uint32_t got = 0;
        if (stream->methods->read(stream, piece.data(), kPieceSize, &got) != 0 || got == 0) break;
        if (got > kPieceSize) Fail("a read delivered more than it was asked for");
        read.insert(read.end(), piece.begin(), piece.begin() + got);
        if (positions == sdchost::PositionMethods::bits32) {
            uint32_t position = 0;
            if (stream->methods->tell(stream, &position) != 0 || position != read.size())
                Fail("tell is not the bytes read");
        } else {
            uint64_t position = 0;
            if (stream->methods->tell64(stream, &position) != 0 || position != read.size())
                Fail("tell64 is not the bytes read");
        }
    }
    if (read != whole) Fail("the methods read other bytes than ReadStream");
    // Back to the middle and past the end.
    const auto middle = static_cast<uint32_t>(whole.size() / 2);
    if (stream->methods->seek(stream, 0, middle) == 0) {
        uint32_t got = 0;
        if (stream->methods->read(stream, piece.data(), kPieceSize, &got) == 0 && got != 0 &&
            std::memcmp(piece.data(), whole.data() + middle, got) != 0)
            Fail("a read after a seek gave other bytes");
    }
    (void)stream->methods->seek64(stream, 0, uint64_t{1} << 40);
    uint32_t got = 0;
    (void)stream->methods->read(stream, piece.data(), kPieceSize, &got);
    if (got != 0) Fail("a read past the end delivered bytes");
}

void CheckImage(const std::vector<uint8_t>& image, sdchost::PositionMethods positions) {
    std::string error;
    auto storage = sdchost::CompoundStorage::OpenImage(image, error, {positions});
    if (storage == nullptr) {
        if (error.empty()) Fail("an image was refused without a message");
        return;
    }
    for (const std::string& name : storage->StreamNames()) {
        // A listed entry may still be unreadable (its blocks are missing).
        if (storage->HasStream(name) != storage->ReadStream(name).has_value())
            Fail("HasStream and ReadStream disagree");
    }
    HostStream* root = storage->storage();
    for (const char* name : kRequestedNames) {
        SdcSubStreamRequest request{};
        request.storage = root;
        std::strncpy(request.name, name, sizeof request.name - 1);
        HostStream* stream = nullptr;
        const uint32_t opened = root->methods->openSubStream(&stream, SDC_SUBSTREAM_KIND, &request, SDC_SUBSTREAM_FLAG);
        const auto whole = storage->ReadStream(name);
        if ((opened == 0) != whole.has_value()) Fail("opening a stream and reading it disagree");
        if (opened != 0) continue;
        (void)stream->methods->query(stream, SDC_QUERY_32BIT_POSITIONS, 0);
        ReadThroughMethods(stream, *whole, positions);
        if (stream->methods->close(stream) != 0) Fail("a close failed");
    }
    if (storage->openStreamCount() != 0) Fail("a sub-stream was left open");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    CheckImage(image, sdchost::PositionMethods::bits64);
    CheckImage(image, sdchost::PositionMethods::bits32);
    return 0;
}
