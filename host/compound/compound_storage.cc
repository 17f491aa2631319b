// The storage and stream objects the filter sees, over the compound file of
// the platform (compound_file.h): names, reads, positions and queries.
#include "compound/compound_storage.h"

#include "compound/cached_stream.h"
#include "compound/compound_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace sdchost {
namespace {

// Presents a compound file to the filter as C-style objects: a HostStream with its method table in
// front, the C++ state behind it. A request naming the storage and a stream goes to OpenSubStream,
// which finds the stream, puts a CachedStream over it and returns a SubStream; reads, seeks and
// tells then work on that object's position. Seeks, and reads that have bytes to fetch, ask
// Impl::Reading first, so a stop or a passed deadline ends the work for the whole storage. Impl
// owns the SubStreams still open, and CompoundStorage::ReadStream takes the same path as the
// filter.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFailure = 1;
constexpr uint32_t kQueryReadable = 0;
constexpr uint32_t kSeekFromStart = 0;
constexpr uint32_t kSeekFromCurrent = 1;
constexpr uint32_t kSeekFromEnd = 2;
// A stream name longer than this cannot be in a compound file (31 characters
// at most); the bound keeps the name scan inside any sane request.
constexpr size_t kLongestRequestName = 255;

}  // namespace

// The filter holds a pointer to base, and the methods cast it back to the whole object, so base
// must stay the first member. The same holds for SubStream.
struct StorageObject {
    HostStream base;
    CompoundStorage::Impl* impl;
};

struct SubStream {
    HostStream base;
    CompoundStorage::Impl* owner;
    std::unique_ptr<CompoundFileStream> input;
    uint64_t size;
    // May lie beyond size after a seek; SubRead compares the two before it subtracts.
    uint64_t position;
    std::string name;
    bool foundShort = false;
};

namespace {

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

struct CompoundStorage::Impl {
    std::unique_ptr<CompoundFile> file;
    CompoundStorageOptions options;
    StorageObject storage{};
    // Owned: OpenSubStream inserts, SubClose erases and deletes, and the destructor deletes what
    // is left.
    std::set<SubStream*> open;
    bool timedOut = false;
    bool stopped = false;
    std::vector<ShortStream> shortStreams;

    // Whether reads are still answered.
    bool Reading() {
        if (stopped || timedOut) return false;  // once refused, without asking the clock again
        // Relaxed loads are enough, as the flags publish no other data; a stop set during a read
        // is seen by a later call.
        if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) stopped = true;
        if (options.runStop != nullptr && options.runStop->load(std::memory_order_relaxed)) stopped = true;
        if (options.deadline && std::chrono::steady_clock::now() >= *options.deadline) timedOut = true;
        return !stopped && !timedOut;
    }

    void NoteShort(SubStream& stream) {
        // One entry per open stream, however often the filter retries. A first failure at position
        // 512 of a 1000-byte stream is recorded as 512 and 1000; opening the stream again can add
        // another entry.
        if (stream.foundShort) return;
        stream.foundShort = true;
        shortStreams.push_back({stream.name, stream.position, stream.size});
    }

    ~Impl() {
        // Runs before the members are destroyed, so the streams let go of their input while the
        // file is still open.
        for (SubStream* stream : open) delete stream;
    }

    std::unique_ptr<CompoundFileStream> FindStream(const std::string& name) const {
        if (auto stream = file->OpenStream(name)) return stream;
        // Names in a compound file compare without regard to (ASCII) case.
        for (const std::string& candidate : file->ElementNames()) {
            // The exact spelling was tried above. A candidate that matches but is a storage opens
            // as null, and the search goes on.
            if (candidate == name || !SameNameIgnoringCase(candidate, name)) continue;
            if (auto stream = file->OpenStream(candidate)) return stream;
        }
        return nullptr;
    }
};

namespace {

SubStream* AsSub(HostStream* self) { return reinterpret_cast<SubStream*>(self); }

uint32_t SDC_CALL StorageClose(HostStream*) { return kSuccess; }  // the host owns the storage

uint32_t SDC_CALL StorageRead(HostStream*, void*, uint32_t, uint32_t* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    return kFailure;  // a storage has no bytes of its own
}

// Fills slot 2 of both method tables, so that the slot holds a valid function.
uint32_t SDC_CALL NeverCalled(HostStream*) { return kFailure; }
uint32_t SDC_CALL StorageSeek(HostStream*, uint32_t, uint32_t) { return kFailure; }
uint32_t SDC_CALL StorageSeek64(HostStream*, uint32_t, uint64_t) { return kFailure; }

uint32_t SDC_CALL StorageTell(HostStream*, uint32_t* position) {
    // Set even though the call fails, so that a caller who ignores the result still reads a
    // defined value.
    if (position != nullptr) *position = 0;
    return kFailure;
}

uint32_t SDC_CALL StorageTell64(HostStream*, uint64_t* position) {
    if (position != nullptr) *position = 0;
    return kFailure;
}

uint32_t SDC_CALL StorageQuery(HostStream* self, uint32_t code, uint32_t) {
    return AnswerQuery(code, reinterpret_cast<StorageObject*>(self)->impl->options.positions);
}

// Declared ahead because both tables point to it, while its body needs the addresses of the
// tables.
uint32_t SDC_CALL OpenSubStream(HostStream** result, uint32_t kind, const void* request, uint32_t flag);

uint32_t SDC_CALL SubClose(HostStream* self) {
    SubStream* stream = AsSub(self);
    // Taken out of the set before the delete, or the destructor of Impl would delete it a second
    // time.
    stream->owner->open.erase(stream);
    delete stream;
    return kSuccess;
}

uint32_t SDC_CALL SubRead(HostStream* self, void* buffer, uint32_t size, uint32_t* bytesRead) {
    if (bytesRead == nullptr) return kFailure;
    *bytesRead = 0;
    SubStream* stream = AsSub(self);
    // The end of the data is a success with 0 bytes, and it is tested before the stop: a stream
    // read to its end still reports the end after the deadline.
    if (stream->position >= stream->size || size == 0) return kSuccess;
    if (buffer == nullptr || !stream->owner->Reading()) return kFailure;
    // Example: 4096 bytes are asked for at position 0 of an 8192-byte stream of which the first
    // 1000 can be read. Tries of 4096, 2048 and 1024 fail and 512 succeeds; later calls give 256,
    // 128, 64, 32 and 8, and the one at position 1000 fails.
    uint64_t count = std::min<uint64_t>(size, stream->size - stream->position);
    // In a damaged file a block of the stream may be out of reach; the bytes
    // before it are delivered whatever size was asked for, so that a reader
    // sees the same bytes with any buffer size, up to where the damage is.
    while (count != 0 && !stream->input->ReadAt(stream->position, buffer, static_cast<uint32_t>(count))) count /= 2;
    // Not even one byte could be read at this position, so this is damage and not the end of the
    // stream.
    if (count == 0) {
        stream->owner->NoteShort(*stream);
        return kFailure;
    }
    stream->position += count;
    *bytesRead = static_cast<uint32_t>(count);
    return kSuccess;
}

// Positions past the end are allowed, as in a file: reading there gives 0 bytes.
uint32_t MoveTo(SubStream* stream, uint32_t origin, int64_t offset) {
    if (!stream->owner->Reading()) return kFailure;  // stopped: the item-pool search ends on it
    int64_t base = 0;
    if (origin == kSeekFromStart) {
        base = 0;
    } else if (origin == kSeekFromCurrent) {
        base = static_cast<int64_t>(stream->position);
    } else if (origin == kSeekFromEnd) {
        base = static_cast<int64_t>(stream->size);
    } else {
        return kFailure;
    }
    const int64_t target = base + offset;
    // A refused move leaves the position as it was. With size 100, an offset of -10 from the end
    // gives 90, and -101 is refused.
    if (target < 0) return kFailure;
    stream->position = static_cast<uint64_t>(target);
    return kSuccess;
}

// The same bits mean different moves: 0xFFFFFFF0 is position 4294967280 from the start, but 16
// bytes back from the current position or the end.
uint32_t SDC_CALL SubSeek(HostStream* self, uint32_t origin, uint32_t offset) {
    // From the start the offset is unsigned; from elsewhere it may go back.
    const int64_t signedOffset = origin == kSeekFromStart ? int64_t{offset} : int64_t{static_cast<int32_t>(offset)};
    return MoveTo(AsSub(self), origin, signedOffset);
}

uint32_t SDC_CALL SubSeek64(HostStream* self, uint32_t origin, uint64_t offset) {
    // Such an offset would turn negative in the cast below. From the other origins that is wanted:
    // all bits set means one byte back.
    if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) && origin == kSeekFromStart) {
        return kFailure;
    }
    return MoveTo(AsSub(self), origin, static_cast<int64_t>(offset));
}

uint32_t SDC_CALL SubTell(HostStream* self, uint32_t* position) {
    if (position == nullptr) return kFailure;
    // Beyond 32 bits the caller gets the low half together with a failure: position 4294967301
    // stores 5 and returns kFailure.
    const uint64_t where = AsSub(self)->position;
    *position = static_cast<uint32_t>(where);
    return where > std::numeric_limits<uint32_t>::max() ? kFailure : kSuccess;
}

uint32_t SDC_CALL SubTell64(HostStream* self, uint64_t* position) {
    if (position == nullptr) return kFailure;
    *position = AsSub(self)->position;
    return kSuccess;
}

uint32_t SDC_CALL SubQuery(HostStream* self, uint32_t code, uint32_t) {
    return AnswerQuery(code, AsSub(self)->owner->options.positions);
}

// The order is that of the slots in HostStreamMethods. The address of this table also marks an
// object as a storage: OpenSubStream compares it before it casts, so a storage must point to this
// very table.
constexpr HostStreamMethods kStorageMethods = {
    StorageClose, StorageRead,   NeverCalled,   StorageSeek,   StorageTell,
    StorageQuery, OpenSubStream, StorageSeek64, StorageTell64,
};

constexpr HostStreamMethods kSubStreamMethods = {
    SubClose, SubRead, NeverCalled, SubSeek, SubTell, SubQuery, OpenSubStream, SubSeek64, SubTell64,
};

// Gets no self: the storage is named inside the request, as a pointer followed by a
// zero-terminated name. That is why the one function serves both tables.
uint32_t SDC_CALL OpenSubStream(HostStream** result, uint32_t kind, const void* request, uint32_t) {
    if (result == nullptr) return kFailure;
    *result = nullptr;
    if (kind != SDC_SUBSTREAM_KIND || request == nullptr) return kFailure;
    HostStream* storage = nullptr;
    // Copied out bytewise, since the request need not be aligned for a pointer; ReadStream builds
    // its own in a byte vector.
    std::memcpy(&storage, request, sizeof storage);
    // Only a storage of ours can be asked; anything else is refused unread.
    if (storage == nullptr || storage->methods != &kStorageMethods) return kFailure;
    CompoundStorage::Impl* impl = reinterpret_cast<StorageObject*>(storage)->impl;

    const char* name = static_cast<const char*>(request) + offsetof(SdcSubStreamRequest, name);
    // Looks at 256 bytes at most: a name of 255 passes, and one with no terminator among those 256
    // is refused.
    if (strnlen(name, kLongestRequestName + 1) > kLongestRequestName) return kFailure;
    std::unique_ptr<CompoundFileStream> input = impl->FindStream(name);
    if (input == nullptr) return kFailure;
    input = std::make_unique<CachedStream>(std::move(input));
    // Taken before input is moved into the SubStream, which leaves input null.
    const uint64_t size = input->size();
    auto* stream = new SubStream{{&kSubStreamMethods}, impl, std::move(input), size, 0, name, false};
    impl->open.insert(stream);
    *result = &stream->base;
    return kSuccess;
}

std::unique_ptr<CompoundStorage::Impl> StorageOver(std::unique_ptr<CompoundFile> file, CompoundStorageOptions options) {
    auto impl = std::make_unique<CompoundStorage::Impl>();
    impl->file = std::move(file);
    impl->options = options;
    impl->storage.base.methods = &kStorageMethods;
    // The back pointer stays valid when the unique_ptr is moved, because the Impl itself stays
    // where it is on the heap.
    impl->storage.impl = impl.get();
    return impl;
}

}  // namespace

uint32_t AnswerQuery(uint32_t code, PositionMethods positions) {
    // The two codes are answered by name and others get 0, which is also the value of
    // kQueryReadable.
    if (code == SDC_QUERY_32BIT_POSITIONS) return positions == PositionMethods::bits32 ? 1u : 0u;
    if (code == SDC_QUERY_STREAM_REFUSED) return kQueryReadable;
    return 0;
}

CompoundStorage::CompoundStorage(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CompoundStorage::~CompoundStorage() = default;

std::unique_ptr<CompoundStorage> CompoundStorage::OpenFile(const std::string& path, std::string& error,
                                                           CompoundStorageOptions options) {
    auto file = OpenCompoundFile(path, error);
    if (!file) return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<CompoundStorage>(new CompoundStorage(StorageOver(std::move(file), options)));
}

std::unique_ptr<CompoundStorage> CompoundStorage::OpenImage(std::span<const uint8_t> image, std::string& error,
                                                            CompoundStorageOptions options) {
    auto file = OpenCompoundImage(image, error);
    if (!file) return nullptr;
    return std::unique_ptr<CompoundStorage>(new CompoundStorage(StorageOver(std::move(file), options)));
}

// Lent, not given: the pointer lives as long as this CompoundStorage, and closing it through its
// method table frees nothing.
HostStream* CompoundStorage::storage() { return &impl_->storage.base; }

std::vector<std::string> CompoundStorage::StreamNames() const { return impl_->file->ElementNames(); }

// Reads the stream through to answer. A damaged stream still counts as present, and is noted among
// the short streams on the way.
bool CompoundStorage::HasStream(std::string_view name) const { return ReadStream(name).has_value(); }

std::optional<std::vector<uint8_t>> CompoundStorage::ReadStream(std::string_view name) const {
    HostStream* stream = nullptr;
    // Laid out as OpenSubStream reads it: the storage pointer, the name, and a final zero from the
    // vector's fill.
    std::vector<uint8_t> request(sizeof(HostStream*) + name.size() + 1, 0);
    HostStream* self = &impl_->storage.base;
    std::memcpy(request.data(), &self, sizeof self);
    std::memcpy(request.data() + sizeof self, name.data(), name.size());
    if (OpenSubStream(&stream, SDC_SUBSTREAM_KIND, request.data(), SDC_SUBSTREAM_FLAG) != kSuccess) {
        return std::nullopt;
    }
    SubStream* sub = AsSub(stream);
    std::vector<uint8_t> bytes(sub->size);
    uint32_t got = 0;
    size_t filled = 0;
    // Asks for up to 1 MiB at a time. A failed read, from damage, a stop or the deadline, ends the
    // loop just as the end of the data does.
    while (filled < bytes.size() &&
           SubRead(stream, bytes.data() + filled,
                   static_cast<uint32_t>(std::min<size_t>(bytes.size() - filled, 1u << 20)), &got) == kSuccess &&
           got > 0) {
        filled += got;
    }
    // Cut to what arrived, so a caller sees a short result and no zero padding; shortStreams,
    // timedOut and stopped tell why.
    bytes.resize(filled);
    SubClose(stream);
    return bytes;
}

bool CompoundStorage::timedOut() const { return impl_->timedOut; }
bool CompoundStorage::stopped() const { return impl_->stopped; }
const std::vector<ShortStream>& CompoundStorage::shortStreams() const { return impl_->shortStreams; }

int CompoundStorage::openStreamCount() const { return static_cast<int>(impl_->open.size()); }

}  // namespace sdchost
