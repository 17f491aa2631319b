/*
 * Serves byte vectors held in memory as streams that a filter opens, reads and seeks through
 * tables of C functions. The working handlers recover the owning storage from the object pointer
 * they are given, note forbidden arguments and forward to the storage's methods, which count the
 * call, apply the configured behaviour and update the stream. Opened sub-streams stay in a list
 * even after closing, and the reports on counts, open streams and double closes are computed from
 * that list.
 */
#include "testing/memory_storage.h"

#include <algorithm>
#include <cstring>

namespace sdchost {
namespace {

// The filter passes back the address of the handle's base. As base is the first member, that is
// also the address of the handle, whose second member leads to the SubStream.
MemoryStorage::SubStream& Sub(HostStream* self) {
    return *reinterpret_cast<MemoryStorage::StreamHandle*>(self)->stream;
}

uint32_t SDC_CALL SubClose(HostStream* self) { return Sub(self).owner->Close(Sub(self)); }
uint32_t SDC_CALL SubRead(HostStream* self, void* buffer, uint32_t size, uint32_t* bytesRead) {
    return Sub(self).owner->Read(Sub(self), buffer, size, bytesRead);
}
uint32_t SDC_CALL Unused(HostStream* self) {
    Sub(self).owner->Misuse("stream method 2 called");
    return 1;
}
uint32_t SDC_CALL SubSeek(HostStream* self, uint32_t origin, uint32_t offset) {
    // The misuse is recorded, but the seek still goes ahead with the offset taken from the start.
    if (origin != 0) Sub(self).owner->Misuse("a seek from another origin than the start");
    return Sub(self).owner->Seek(Sub(self), offset, false);
}
uint32_t SDC_CALL SubTell(HostStream* self, uint32_t* position) {
    uint64_t wide = 0;
    // With wide false, Tell has already cut the position to 32 bits, so the narrowing below loses
    // nothing more.
    const uint32_t result = Sub(self).owner->Tell(Sub(self), &wide, false);
    *position = static_cast<uint32_t>(wide);
    return result;
}
uint32_t SDC_CALL SubQuery(HostStream* self, uint32_t code, uint32_t zero) {
    if (zero != 0) Sub(self).owner->Misuse("a query whose second argument is not 0");
    return Sub(self).owner->Query(&Sub(self), code);
}
uint32_t SDC_CALL SubSeek64(HostStream* self, uint32_t origin, uint64_t offset) {
    if (origin != 0) Sub(self).owner->Misuse("a seek from another origin than the start");
    return Sub(self).owner->Seek(Sub(self), offset, true);
}
uint32_t SDC_CALL SubTell64(HostStream* self, uint64_t* position) {
    return Sub(self).owner->Tell(Sub(self), position, true);
}

struct StorageObject {
    HostStream base;
    MemoryStorage* owner;
};

// Both method tables share this handler. It finds the storage through the request, not through an
// object pointer, as its signature has none for the stream it was called on.
uint32_t SDC_CALL OpenSub(HostStream** result, uint32_t kind, const void* request, uint32_t flag) {
    const auto* named = static_cast<const SdcSubStreamRequest*>(request);
    MemoryStorage* owner = reinterpret_cast<StorageObject*>(named->storage)->owner;
    // Requests refused here or below do not reach Open, so they appear among the misuses but not
    // in hostCalls().
    if (kind != SDC_SUBSTREAM_KIND || flag != SDC_SUBSTREAM_FLAG) {
        owner->Misuse("an open of another kind or flag");
        return 1;
    }
    // Open builds a string from the name and reads up to its zero byte, so a terminator within the
    // array must be confirmed first.
    if (std::memchr(named->name, 0, sizeof named->name) == nullptr) {
        owner->Misuse("an open with an unterminated name");
        return 1;
    }
    return owner->Open(result, named->name);
}
MemoryStorage& OwnerOfStorage(HostStream* self) { return *reinterpret_cast<StorageObject*>(self)->owner; }
uint32_t SDC_CALL StorageQuery(HostStream* self, uint32_t code, uint32_t zero) {
    if (zero != 0) OwnerOfStorage(self).Misuse("a query whose second argument is not 0");
    return OwnerOfStorage(self).Query(nullptr, code);
}
uint32_t SDC_CALL StorageClose(HostStream* self) {
    OwnerOfStorage(self).Misuse("the storage closed, which the host owns");
    return 1;
}
uint32_t SDC_CALL StorageUnused(HostStream* self) {
    OwnerOfStorage(self).Misuse("stream method 2 called");
    return 1;
}
// The storage itself has no bytes or position, so this and the four handlers below just answer
// failure, without counting the call or noting a misuse.
uint32_t SDC_CALL StorageRead(HostStream*, void*, uint32_t, uint32_t* bytesRead) {
    *bytesRead = 0;
    return 1;
}
uint32_t SDC_CALL StorageSeek(HostStream*, uint32_t, uint32_t) { return 1; }
uint32_t SDC_CALL StorageTell(HostStream*, uint32_t*) { return 1; }
uint32_t SDC_CALL StorageSeek64(HostStream*, uint32_t, uint64_t) { return 1; }
uint32_t SDC_CALL StorageTell64(HostStream*, uint64_t*) { return 1; }

// Entries are positional: close, read, method 2, seek, tell, query, open, then the 64-bit seek and
// tell. Both tables must keep this order.
const HostStreamMethods kSubStreamMethods = {SubClose, SubRead, Unused,    SubSeek,  SubTell,
                                             SubQuery, OpenSub, SubSeek64, SubTell64};
const HostStreamMethods kStorageMethods = {StorageClose, StorageRead, StorageUnused, StorageSeek,  StorageTell,
                                           StorageQuery, OpenSub,     StorageSeek64, StorageTell64};

}  // namespace

MemoryStorage::MemoryStorage() : MemoryStorage(std::map<std::string, std::vector<uint8_t>>{}) {}

MemoryStorage::MemoryStorage(std::map<std::string, std::vector<uint8_t>> streams) : streams_(std::move(streams)) {
    // The handlers view storageObject_ as a StorageObject, a type private to the source, so its
    // members must match those of Storage in kind and order; the assertion checks the size alone.
    static_assert(sizeof(Storage) == sizeof(StorageObject));
    storageObject_.base.methods = &kStorageMethods;
    // The object points back at this storage, so the storage must stay at one address while a
    // filter holds it.
    storageObject_.owner = this;
}

MemoryStorage::~MemoryStorage() = default;

HostStream* MemoryStorage::storage() { return &storageObject_.base; }

void MemoryStorage::SetStream(const std::string& name, std::vector<uint8_t> bytes) {
    streams_[name] = std::move(bytes);
}
void MemoryStorage::RemoveStream(const std::string& name) { streams_.erase(name); }

// Callers build a line only when tracing: benchmarks run the host untraced.
void MemoryStorage::Note(const std::string& line) { trace_.push_back(line); }

// Runs at the start of each counted method, so onCall sees the stream as it was before the call.
void MemoryStorage::Counted() {
    ++hostCalls_;
    if (onCall != nullptr) onCall(callContext);
}

uint32_t MemoryStorage::Open(HostStream** result, const char* name) {
    Counted();
    const std::string wanted(name);
    // A missing name leaves *result untouched and adds nothing to opened_, though the call is
    // counted.
    if (streams_.count(wanted) == 0) {
        if (behaviour.trace) Note("open(" + wanted + ")=missing");
        return 1;
    }
    // Held by pointer so that the handle given to the filter keeps its address when opened_ grows.
    auto stream = std::make_unique<SubStream>();
    stream->handle.base.methods = &kSubStreamMethods;
    stream->handle.stream = stream.get();
    stream->owner = this;
    stream->name = wanted;
    *result = &stream->handle.base;
    opened_.push_back(std::move(stream));
    if (behaviour.trace) Note("open(" + wanted + ")");
    return 0;
}

uint32_t MemoryStorage::Read(SubStream& stream, void* buffer, uint32_t size, uint32_t* bytesRead) {
    Counted();
    ++stream.counts.reads;
    // Numbered before the checks below, so reads that fail or hit a closed stream use up a number
    // too.
    ++readsOverall_;
    *bytesRead = 0;
    if (stream.closeCount != 0) {
        Misuse("a read from a closed stream");
        return 1;
    }
    // With failReadNumber 3 the third read alone fails; with failReadsFrom 3 the third and all
    // later ones do. The position does not move.
    const bool fails = behaviour.failReads ||
                       (behaviour.failReadNumber && *behaviour.failReadNumber == readsOverall_) ||
                       (behaviour.failReadsFrom && *behaviour.failReadsFrom <= readsOverall_);
    if (fails) {
        if (behaviour.trace) Note("read(" + stream.name + "," + std::to_string(size) + ")=fail");
        return 1;
    }
    // Looked up on each read, so SetStream and RemoveStream affect streams already open; a removed
    // one reads as empty, with success.
    const auto found = streams_.find(stream.name);
    const std::vector<uint8_t>* bytes = found == streams_.end() ? nullptr : &found->second;
    // A position at or past the end gives 0 instead of wrapping the subtraction.
    uint64_t available = bytes == nullptr || stream.position >= bytes->size() ? 0 : bytes->size() - stream.position;
    // For 10 bytes at position 8, a read of 16 delivers 2, or 1 if maxReadSize is 1.
    uint64_t count = std::min<uint64_t>(available, size);
    if (behaviour.maxReadSize != 0) count = std::min<uint64_t>(count, behaviour.maxReadSize);
    // When count is 0, bytes may be null, so it must not be touched.
    if (count != 0) std::memcpy(buffer, bytes->data() + stream.position, count);
    stream.position += count;
    stream.counts.bytesRead += count;
    *bytesRead = static_cast<uint32_t>(count);
    if (behaviour.trace) Note("read(" + stream.name + "," + std::to_string(size) + ")=" + std::to_string(count));
    // Someone else reads the same stream between the filter's refills.
    if (behaviour.moveAfterRead) {
        const uint64_t size = bytes == nullptr ? 0 : bytes->size();
        // With 100 bytes and position 10 the stream lands on 83 % 105 = 83. The added 5 lets it
        // land past the end and keeps the divisor above 0 for an empty stream.
        stream.position = (stream.position * 7 + 13) % (size + 5);
    }
    return 0;
}

uint32_t MemoryStorage::Seek(SubStream& stream, uint64_t offset, bool wide) {
    Counted();
    ++(wide ? stream.counts.seek64s : stream.counts.seeks);
    ++seeksOverall_;
    const bool fails = behaviour.failSeeks || (behaviour.failSeekNumber && *behaviour.failSeekNumber == seeksOverall_);
    if (behaviour.trace)
        Note(std::string(wide ? "seek64(" : "seek(") + stream.name + "," + std::to_string(offset) + ")" +
             (fails ? "=fail" : ""));
    if (fails) return 1;
    // Not checked against the stream's size; a later read past the end delivers 0 bytes.
    stream.position = offset;
    return 0;
}

// The narrow form reports the low 32 bits: position 4294967301 is told as 5.
uint32_t MemoryStorage::Tell(SubStream& stream, uint64_t* position, bool wide) {
    Counted();
    ++(wide ? stream.counts.tell64s : stream.counts.tells);
    *position = wide ? stream.position : static_cast<uint32_t>(stream.position);
    if (behaviour.trace) Note(std::string(wide ? "tell64(" : "tell(") + stream.name + ")=" + std::to_string(*position));
    return 0;
}

// A null stream means the storage itself was asked. Codes other than the two tested are answered
// 0.
uint32_t MemoryStorage::Query(SubStream* stream, uint32_t code) {
    Counted();
    if (stream != nullptr)
        ++stream->counts.queries;
    else
        ++storageQueries_;
    uint32_t answer = 0;
    if (code == SDC_QUERY_STREAM_REFUSED) answer = behaviour.answerQuery4;
    if (code == SDC_QUERY_32BIT_POSITIONS) answer = behaviour.answerQuery24;
    if (behaviour.trace)
        Note("query(" + (stream ? stream->name : std::string("storage")) + "," + std::to_string(code) +
             ")=" + std::to_string(answer));
    return answer;
}

uint32_t MemoryStorage::Close(SubStream& stream) {
    Counted();
    // Kept apart from counts.closes because ResetCounts clears the counts, while the open and
    // double-close reports must survive it.
    ++stream.closeCount;
    ++stream.counts.closes;
    if (behaviour.trace) Note("close(" + stream.name + ")");
    return 0;
}

// Adds up every opening of the name, closed ones included.
HostCallCounts MemoryStorage::Counts(const std::string& name) const {
    HostCallCounts sum;
    for (const auto& stream : opened_)
        if (stream->name == name) sum += stream->counts;
    return sum;
}

HostCallCounts MemoryStorage::TotalCounts() const {
    HostCallCounts sum;
    for (const auto& stream : opened_) sum += stream->counts;
    return sum;
}

// The overall read and seek numbers and hostCalls_ run on, so the n-th call to fail is still
// counted from the storage's creation.
void MemoryStorage::ResetCounts() {
    for (auto& stream : opened_) stream->counts = HostCallCounts{};
    storageQueries_ = 0;
}

// Counts successful opens, as failed ones leave no entry.
uint64_t MemoryStorage::OpensOf(const std::string& name) const {
    return static_cast<uint64_t>(
        std::count_if(opened_.begin(), opened_.end(), [&](const auto& s) { return s->name == name; }));
}

// A name appears once for each of its openings still unclosed.
std::vector<std::string> MemoryStorage::OpenStreams() const {
    std::vector<std::string> names;
    for (const auto& stream : opened_)
        if (stream->closeCount == 0) names.push_back(stream->name);
    return names;
}

std::vector<std::string> MemoryStorage::StreamsClosedTwice() const {
    std::vector<std::string> names;
    for (const auto& stream : opened_)
        if (stream->closeCount > 1) names.push_back(stream->name);
    return names;
}

void MemoryStorage::MoveOpenStreams(const std::string& name, uint64_t position) {
    for (auto& stream : opened_)
        if (stream->name == name && stream->closeCount == 0) stream->position = position;
}

}  // namespace sdchost
