// The test host's storage reports what the filter must never do; the unit
// tests' close check and the fuzz targets rely on it to see those calls.
#include "testing/memory_storage.h"
#include "interface/host_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the bookkeeping of the in-memory storage from both sides: forbidden calls must be
// recorded as misuses, and permitted ones counted without being recorded. The first test runs a
// table of cases, each a label and a callable that gets the storage and a stream already open in
// it. The second makes a fixed series of permitted calls and compares the storage's own count with
// the one kept by its hook.
struct Misuse {
    const char* what;
    std::function<void(sdchost::MemoryStorage&, HostStream* stream)> call;
};

TEST(MemoryStorage, ReportsEveryCallTheInterfaceForbids) {
    const std::vector<Misuse> cases{
        {"stream method 2", [](sdchost::MemoryStorage&, HostStream* s) { (void)s->methods->unused2(s); }},
        {"closing the storage", [](sdchost::MemoryStorage& storage,
                                   HostStream*) { (void)storage.storage()->methods->close(storage.storage()); }},
        {"a read after the close",
         [](sdchost::MemoryStorage&, HostStream* s) {
             uint8_t byte = 0;
             uint32_t got = 0;
             (void)s->methods->close(s);
             // The close before it is permitted, so the single misuse expected of this case is the
             // read, which must also answer with an error.
             EXPECT_NE(s->methods->read(s, &byte, 1, &got), 0u);
         }},
        {"a seek from the end", [](sdchost::MemoryStorage&, HostStream* s) { (void)s->methods->seek(s, 2, 0); }},
        {"a 64-bit seek from here", [](sdchost::MemoryStorage&, HostStream* s) { (void)s->methods->seek64(s, 1, 0); }},
        {"a query with a second argument",
         [](sdchost::MemoryStorage&, HostStream* s) { (void)s->methods->query(s, 24, 1); }},
        {"an open of another kind",
         [](sdchost::MemoryStorage& storage, HostStream*) {
             SdcSubStreamRequest request{};
             request.storage = storage.storage();
             // Two bytes copy the letter and its terminating zero. The name is therefore valid and
             // present in the storage, which leaves the kind, 12, as the reason for the refusal.
             std::memcpy(request.name, "S", 2);
             HostStream* opened = nullptr;
             EXPECT_NE(storage.storage()->methods->openSubStream(&opened, 12, &request, SDC_SUBSTREAM_FLAG), 0u);
         }},
        {"an unterminated name",
         [](sdchost::MemoryStorage& storage, HostStream*) {
             SdcSubStreamRequest request{};
             request.storage = storage.storage();
             // Filling the whole array leaves no zero in it, while kind and flag are the regular
             // ones.
             std::memset(request.name, 'S', sizeof request.name);
             HostStream* opened = nullptr;
             EXPECT_NE(
                 storage.storage()->methods->openSubStream(&opened, SDC_SUBSTREAM_KIND, &request, SDC_SUBSTREAM_FLAG),
                 0u);
         }},
    };
    for (const Misuse& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh storage per case keeps misuses from adding up, so the count of one below belongs
        // to this case alone.
        sdchost::MemoryStorage storage({{"S", {1, 2, 3}}});
        HostStream* stream = sdc::OpenSubStream(storage.storage(), "S");
        // The cases call through this pointer, so the test has to stop here when the open fails.
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(storage.misuses().empty());
        c.call(storage, stream);
        EXPECT_EQ(storage.misuses().size(), 1u);
    }
}

TEST(MemoryStorage, EveryAnsweringCallIsCountedAndSeenByTheHook) {
    sdchost::MemoryStorage storage({{"S", {1, 2, 3}}});
    uint64_t seen = 0;
    // The lambda captures nothing and reaches the counter through the context pointer. Both are
    // set before the open, so that the open is counted too.
    storage.onCall = [](void* context) { ++*static_cast<uint64_t*>(context); };
    storage.callContext = &seen;
    HostStream* stream = sdc::OpenSubStream(storage.storage(), "S");
    ASSERT_NE(stream, nullptr);
    uint8_t bytes[3] = {};
    uint32_t got = 0;
    uint32_t position = 0;
    (void)stream->methods->read(stream, bytes, 3, &got);
    (void)stream->methods->seek(stream, 0, 1);
    (void)stream->methods->tell(stream, &position);
    (void)stream->methods->query(stream, 24, 0);
    (void)storage.storage()->methods->query(storage.storage(), 4, 0);
    (void)stream->methods->close(stream);
    EXPECT_EQ(storage.hostCalls(), 7u) << "open, read, seek, tell, two queries, close";
    EXPECT_EQ(seen, storage.hostCalls());
    EXPECT_TRUE(storage.misuses().empty());
}

}  // namespace
