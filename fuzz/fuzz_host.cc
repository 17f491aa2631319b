#include "fuzz_host.h"

#include "interface/process_heap.h"
#include "services/host_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sdcfuzz {
namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz host: %s\n", what);
    std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------
// The output side.

namespace {

constexpr uint64_t kUser2 = 0x46555A5A484F5354ull;

struct Conversation {
    const ReadingPlan* plan;
    sdchost::MemoryStorage* storage;
    const Streams* streams;
    uint64_t sectionsStarted = 0;
    uint64_t digest = 0xcbf29ce484222325ull;
    uint64_t calls = 0;
    uint64_t breaks = 0;
    uint64_t cellEnds = 0;
    uint64_t defines = 0;
    uint64_t wrongUserWords = 0;
    bool sheetEnded = false;
    bool documentEnded = false;
    bool everDocumentEnded = false;

    void Mix(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            digest ^= bytes[i];
            digest *= 0x100000001b3ull;
        }
    }
    template <typename Value>
    void MixValue(Value value) {
        Mix(&value, sizeof value);
    }
    void CheckBound() const {
        const uint64_t bound = BoundOfWork(*streams, sectionsStarted);
        if (calls + storage->hostCalls() > bound) {
            std::fprintf(stderr, "fuzz host: %llu output calls and %llu host calls pass the bound of work %llu\n",
                         static_cast<unsigned long long>(calls), static_cast<unsigned long long>(storage->hostCalls()),
                         static_cast<unsigned long long>(bound));
            std::abort();
        }
        const uint64_t cellBound = BoundOfCells(*streams, sectionsStarted);
        if (cellEnds > cellBound) {
            std::fprintf(stderr, "fuzz host: %llu cells pass the bound of cells %llu\n",
                         static_cast<unsigned long long>(cellEnds), static_cast<unsigned long long>(cellBound));
            std::abort();
        }
    }
};

Conversation& From(uint64_t user1, uint64_t user2, int number) {
    auto& conversation = *reinterpret_cast<Conversation*>(static_cast<uintptr_t>(user1));
    if (user2 != kUser2) ++conversation.wrongUserWords;
    ++conversation.calls;
    conversation.MixValue(number);
    conversation.CheckBound();
    return conversation;
}

void OnHostCall(void* context) { static_cast<Conversation*>(context)->CheckBound(); }

int32_t SDC_CALL FuzzChar(uint16_t character, uint64_t u1, uint64_t u2) {
    From(u1, u2, SDC_OUT_CHAR).MixValue(character);
    return 0;
}
int32_t SDC_CALL FuzzSpecial(uint16_t code, uint64_t u1, uint64_t u2) {
    From(u1, u2, SDC_OUT_SPECIAL).MixValue(code);
    return 0;
}
int32_t SDC_CALL FuzzBreak(uint16_t kind, uint32_t zero, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_BREAK);
    c.MixValue(kind);
    c.MixValue(zero);
    if (kind == SDC_BREAK_CELL_END) ++c.cellEnds;
    if (kind == SDC_BREAK_SHEET_END) c.sheetEnded = true;
    if (kind == SDC_BREAK_DOCUMENT_END) c.documentEnded = c.everDocumentEnded = true;
    return StopAnswer(c.plan->stopAnswers, c.breaks++);
}
int32_t SDC_CALL FuzzColumnsBegin(uint64_t u1, uint64_t u2) {
    (void)From(u1, u2, SDC_OUT_COLUMNS_BEGIN);
    return 0;
}
int32_t SDC_CALL FuzzColumnsEnd(uint64_t u1, uint64_t u2) {
    (void)From(u1, u2, SDC_OUT_COLUMNS_END);
    return 0;
}
int32_t SDC_CALL FuzzSectionAttr(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t u2) {
    Conversation& conversation = From(u1, u2, SDC_OUT_SECTION_ATTR);
    conversation.MixValue(a);
    conversation.MixValue(b);
    conversation.MixValue(c);
    return 0;
}
int32_t SDC_CALL FuzzSectionName(const char* name, uint64_t u1, uint64_t u2) {
    // The name must be a readable zero-terminated text; the sanitizer checks
    // every byte read here.
    From(u1, u2, SDC_OUT_SECTION_NAME).Mix(name, std::strlen(name));
    return 0;
}
int32_t SDC_CALL FuzzSectionInfo(const SectionInfo* info, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_SECTION_INFO);
    c.Mix(info, sizeof *info);
    if (info->size != sizeof(SectionInfo) || info->one != 1) std::abort();
    return 0;
}
int32_t SDC_CALL FuzzTagBegin(uint32_t tag, uint32_t value, const uint32_t* holder, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_TAG_BEGIN);
    c.MixValue(tag);
    c.MixValue(value);
    if (holder != nullptr) c.MixValue(*holder);
    return 0;
}
int32_t SDC_CALL FuzzTagEnd(uint32_t tag, uint32_t value, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_TAG_END);
    c.MixValue(tag);
    c.MixValue(value);
    return 0;
}
int32_t SDC_CALL FuzzDefineText(const uint16_t* characters, uint32_t kind, uint32_t length, uint32_t* identifier,
                                uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_DEFINE_TEXT);
    c.Mix(characters, size_t{length} * sizeof(uint16_t));
    c.MixValue(kind);
    *identifier = static_cast<uint32_t>(++c.defines);
    return 0;
}
int32_t SDC_CALL FuzzColumnAttr(uint32_t code, uint32_t identifier, uint32_t two, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_COLUMN_ATTR);
    c.MixValue(code);
    c.MixValue(identifier);
    c.MixValue(two);
    return 0;
}
int32_t SDC_CALL FuzzBlankCells(uint32_t count, uint32_t z1, uint32_t z2, uint32_t z3, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_BLANK_CELLS);
    c.MixValue(count);
    // A run longer than a sheet's rows is a count that went below zero.
    if (count > 0x10000u || (z1 | z2 | z3) != 0) {
        std::fprintf(stderr, "fuzz host: OutBlankCells(%u, %u, %u, %u)\n", count, z1, z2, z3);
        std::abort();
    }
    return 0;
}
int32_t SDC_CALL FuzzTextCell(uint32_t z1, uint32_t z2, uint32_t z3, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_TEXT_CELL);
    c.MixValue(z1 | z2 | z3);
    return 0;
}
int32_t SDC_CALL FuzzCellAttr(uint32_t kind, uint32_t zero, uint32_t value, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_CELL_ATTR);
    c.MixValue(kind);
    c.MixValue(zero);
    c.MixValue(value);
    return 0;
}
int32_t SDC_CALL FuzzNumberCell(uint16_t four, uint32_t zero, const void* block, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_NUMBER_CELL);
    c.MixValue(four);
    c.MixValue(zero);
    c.Mix(block, 12);
    return 0;
}
int32_t SDC_CALL FuzzProperty(uint32_t code, uint32_t value, uint32_t z1, uint32_t z2, uint64_t u1, uint64_t u2) {
    Conversation& c = From(u1, u2, SDC_OUT_PROPERTY);
    c.MixValue(code);
    c.MixValue(value);
    c.MixValue(z1 | z2);
    return 0;
}

template <typename Routine>
SdcRoutine Untyped(Routine routine) {
    return reinterpret_cast<SdcRoutine>(routine);
}

void Register(FilterProc* proc, Conversation& conversation) {
    VwSetSoRtn(SDC_OUT_CHAR, Untyped<OutCharRoutine>(&FuzzChar), proc);
    VwSetSoRtn(SDC_OUT_SPECIAL, Untyped<OutSpecialRoutine>(&FuzzSpecial), proc);
    VwSetSoRtn(SDC_OUT_BREAK, Untyped<OutBreakRoutine>(&FuzzBreak), proc);
    VwSetSoRtn(SDC_OUT_COLUMNS_BEGIN, Untyped<OutColumnsBeginRoutine>(&FuzzColumnsBegin), proc);
    VwSetSoRtn(SDC_OUT_COLUMNS_END, Untyped<OutColumnsEndRoutine>(&FuzzColumnsEnd), proc);
    VwSetSoRtn(SDC_OUT_SECTION_ATTR, Untyped<OutSectionAttrRoutine>(&FuzzSectionAttr), proc);
    VwSetSoRtn(SDC_OUT_SECTION_NAME, Untyped<OutSectionNameRoutine>(&FuzzSectionName), proc);
    VwSetSoRtn(SDC_OUT_SECTION_INFO, Untyped<OutSectionInfoRoutine>(&FuzzSectionInfo), proc);
    VwSetSoRtn(SDC_OUT_TAG_BEGIN, Untyped<OutTagBeginRoutine>(&FuzzTagBegin), proc);
    VwSetSoRtn(SDC_OUT_TAG_END, Untyped<OutTagEndRoutine>(&FuzzTagEnd), proc);
    VwSetSoRtn(SDC_OUT_DEFINE_TEXT, Untyped<OutDefineTextRoutine>(&FuzzDefineText), proc);
    VwSetSoRtn(SDC_OUT_COLUMN_ATTR, Untyped<OutColumnAttrRoutine>(&FuzzColumnAttr), proc);
    VwSetSoRtn(SDC_OUT_BLANK_CELLS, Untyped<OutBlankCellsRoutine>(&FuzzBlankCells), proc);
    VwSetSoRtn(SDC_OUT_TEXT_CELL, Untyped<OutTextCellRoutine>(&FuzzTextCell), proc);
    VwSetSoRtn(SDC_OUT_CELL_ATTR, Untyped<OutCellAttrRoutine>(&FuzzCellAttr), proc);
    VwSetSoRtn(SDC_OUT_NUMBER_CELL, Untyped<OutNumberCellRoutine>(&FuzzNumberCell), proc);
    VwSetSoRtn(SDC_OUT_PROPERTY, Untyped<OutPropertyRoutine>(&FuzzProperty), proc);
    VwSetUser(reinterpret_cast<uintptr_t>(&conversation), kUser2, proc);
}

}  // namespace

int32_t StopAnswer(const std::vector<uint8_t>& answers, uint64_t breakNumber) {
    if (answers.empty()) return 0;
    const uint8_t byte = answers[breakNumber % answers.size()];
    if ((byte & 0x80) != 0) return static_cast<int32_t>(uint32_t{byte} << 16);
    return byte;
}

// ---------------------------------------------------------------------------
// The bound of work, derived from the filter's walks.
//
// Host calls. A byte fetch costs at most one refill, and a refill at most
// four calls (query 24, tell, seek, read): reads cut to one byte make every
// fetch a refill. A seek outside the buffer is one call.
//
// Steps. Within one walk over "StarCalcDocument" the starts of records,
// column entries and cells only grow, and each lies where data is (a header,
// an index or a cell read at the end of the data ends the walk), so a walk
// makes at most S_doc + 1 steps plus the one that finds the end. One step
// fetches at most kStepFetches bytes, seeks at most kStepSeeks times and
// sends at most kStepOutputs calls (the column fill sends up to 256 runs for
// one column index), besides two things that may reach further:
//   - texts: a cell's texts, a sheet's name and an item's text read forward
//     from where they start and stop at the end of the data, so one step
//     fetches at most S_doc + S_style + 2 text bytes, each sending at most
//     two calls (the paragraph separator and the character);
//   - item array chains: the loop guard stops a chain within five times the
//     positions it can visit, and every visited array lies where data is, so
//     one step walks at most 5 (S_doc + S_style + 2) arrays, each with at most
//     kArrayFetches fetches and kArraySeeks seeks.
// A formula's or an edit cell's end may lie before where its text reading
// stopped, and each lookup of an item walks its chain from the pool's start:
// that is why the text and chain terms multiply the step count rather than
// add to it.
//
// Walks. The sheet table at the open; per section the header scan and the
// cell chunks (the host reads a section until its sheet or the document
// ends); one return to a noted position; the chunk after the end.
//
// The rest is linear in its own stream: the style scan's records only move
// forward, the document information has fixed fields of bounded width, and
// every version entry reads forward.
namespace {

constexpr uint64_t kCallsPerFetch = 4;
constexpr uint64_t kStepFetches = 64;
constexpr uint64_t kStepSeeks = 16;
constexpr uint64_t kStepOutputs = 16 + 256;
constexpr uint64_t kCallsPerTextByte = 2 + kCallsPerFetch;
constexpr uint64_t kChainFactor = 5;
constexpr uint64_t kArrayFetches = 16;
constexpr uint64_t kArraySeeks = 4;
constexpr uint64_t kWalksBesideSections = 3;
constexpr uint64_t kWalksPerSection = 2;
// Per section: attributes, name, 256 column headings of three calls, the
// information; per conversation: opens, closes, queries, date formats and the
// calls after the end.
constexpr uint64_t kSectionCalls = 16 + 3 * 256;
constexpr uint64_t kFixedCalls = 4096;
// Document information and style scan: calls per byte of their stream,
// counting each byte's fetch and what it sends.
constexpr uint64_t kCallsPerStreamByte = kCallsPerFetch + 2;
// A version entry fetches at least 8 bytes and makes fewer than 512 calls.
constexpr uint64_t kCallsPerVersionByte = 64;

uint64_t SizeOf(const Streams& streams, StreamIndex index) { return streams[index] ? streams[index]->size() : 0; }

}  // namespace

uint64_t BoundOfCells(const Streams& streams, uint64_t sections) {
    // Every cell sends at most one cell end, and within one walk every cell
    // starts at its own position where data is.
    return (kWalksBesideSections + kWalksPerSection * sections) * (SizeOf(streams, kCalcDocument) + 2);
}

uint64_t BoundOfWork(const Streams& streams, uint64_t sections) {
    const unsigned __int128 doc = SizeOf(streams, kCalcDocument);
    const unsigned __int128 style = SizeOf(streams, kStyleSheets);
    const unsigned __int128 info = SizeOf(streams, kDocumentInfo);
    const unsigned __int128 versions = SizeOf(streams, kVersionList);
    const unsigned __int128 reach = doc + style + 2;
    const unsigned __int128 stepCost = kStepOutputs + kStepFetches * kCallsPerFetch + kStepSeeks +
                                       reach * kCallsPerTextByte +
                                       kChainFactor * reach * (kArrayFetches * kCallsPerFetch + kArraySeeks);
    const unsigned __int128 steps = doc + 2;
    const unsigned __int128 walks = kWalksBesideSections + kWalksPerSection * sections;
    // The information stream is read twice (the protection check, the first
    // section), the style stream once and the version list once; each of
    // their fixed fields may also read past the end.
    const unsigned __int128 others =
        kCallsPerStreamByte * (2 * (info + 1024) + (style + 2)) + kCallsPerVersionByte * (versions + 2);
    const unsigned __int128 bound = kFixedCalls + kSectionCalls * sections + others + walks * steps * stepCost;
    const unsigned __int128 most = UINT64_MAX;
    return static_cast<uint64_t>(bound < most ? bound : most);
}

// ---------------------------------------------------------------------------
// The conversation.

ConversationResult RunConversation(const Streams& streams, const sdchost::StorageBehaviour& faults,
                                   const ReadingPlan& plan) {
    ConversationResult result;
    SdcHostClearGlobalOptions();
    if (plan.bufferKilobytes != 0) SdcHostSetBufferKilobytes(plan.bufferKilobytes);

    sdchost::MemoryStorage storage;
    for (uint32_t index = 0; index < kStreamCount; ++index)
        if (streams[index]) storage.SetStream(kStreamNames[index], *streams[index]);
    storage.behaviour = faults;
    Conversation conversation{&plan, &storage, &streams};
    storage.onCall = &OnHostCall;
    storage.callContext = &conversation;

    FilterProc* proc = VwAllocProc();
    if (proc == nullptr) {
        result.allocated = false;
        return result;
    }
    uint64_t local = 0;
    VwLocalUp(0, &local, proc);
    Register(proc, conversation);

    FileInfo info{};
    result.openStatus = VwStreamOpen(storage.storage(), 0, 0, &info, proc);
    if (result.openStatus == 0) {
        bool returned = false;
        // Each section is read until its sheet or the document ends; a section
        // call that ends the document brings no section.
        for (;;) {
            conversation.documentEnded = false;
            conversation.sheetEnded = false;
            ++conversation.sectionsStarted;
            // Every section starts at its own sheet entry, and entries start
            // at distinct positions where data is.
            if (conversation.sectionsStarted > SizeOf(streams, kCalcDocument) + 2)
                Fail("more sections than the document stream has bytes");
            const int16_t status = VwStreamSection(storage.storage(), proc);
            ++result.sections;
            if (status != 0) {
                result.sectionStatus.push_back(status);
                break;
            }
            if (conversation.documentEnded) break;
            SaveData noted{};
            uint32_t notedAt = 0;
            for (uint32_t chunk = 1; !conversation.sheetEnded && !conversation.documentEnded; ++chunk) {
                if (!returned && notedAt == 0 && chunk == plan.tellAtChunk) {
                    VwStreamTell(storage.storage(), proc);
                    VwGetData(&noted, proc);
                    notedAt = chunk;
                }
                VwStreamRead(storage.storage(), proc);
                ++result.chunks;
                if (!returned && notedAt != 0 && chunk == notedAt + plan.rereadAfter) {
                    VwSetData(&noted, proc);
                    VwStreamSeek(storage.storage(), proc);
                    returned = true;
                    conversation.sheetEnded = false;
                    conversation.documentEnded = false;
                }
            }
            if (conversation.documentEnded) break;
        }
        // After the end every call keeps saying so.
        ++conversation.sectionsStarted;
        (void)VwStreamSection(storage.storage(), proc);
        VwStreamRead(storage.storage(), proc);
    }
    VwStreamClose(storage.storage(), proc);
    // A second close must find nothing left to release.
    VwStreamClose(storage.storage(), proc);
    VwLocalDown(0, &local);
    VwFreeProc(proc);

    result.digest = conversation.digest;
    result.outputCalls = conversation.calls;
    result.hostCalls = storage.hostCalls();
    result.documentEnded = conversation.everDocumentEnded;
    result.openStreamsLeft = storage.OpenStreams().size();
    result.streamsClosedTwice = storage.StreamsClosedTwice().size();
    result.misuses = storage.misuses();
    result.wrongUserWords = conversation.wrongUserWords;
    return result;
}

// ---------------------------------------------------------------------------
// Input framing.

namespace {

constexpr size_t kControlBytes = 6;

uint32_t BufferKilobytesOf(uint8_t code) {
    static constexpr std::array<uint32_t, 8> kKilobytes{0, 1, 2, 3, 4, 8, 64, 0x200000};
    return kKilobytes[code & 7];
}

}  // namespace

FuzzCase ParseCase(std::span<const uint8_t> input) {
    FuzzCase parsed;
    std::array<uint8_t, kControlBytes> control{};
    for (size_t i = 0; i < kControlBytes && i < input.size(); ++i) control[i] = input[i];
    input = input.subspan(std::min(input.size(), kControlBytes));
    size_t stops = 0;
    if (!input.empty()) {
        stops = std::min<size_t>(input[0], input.size() - 1);
        parsed.plan.stopAnswers.assign(input.begin() + 1, input.begin() + 1 + static_cast<ptrdiff_t>(stops));
        input = input.subspan(1 + stops);
    }
    const uint8_t flags = control[0];
    const std::array<bool, kStreamCount> present{(flags & 1) == 0, (flags & 2) == 0, (flags & 4) == 0,
                                                 (flags & 8) != 0};
    for (uint32_t index = 0; index < kStreamCount; ++index) {
        if (!present[index]) continue;
        uint32_t length = 0;
        for (size_t i = 0; i < 4 && i < input.size(); ++i) length |= uint32_t{input[i]} << (8 * i);
        input = input.subspan(std::min<size_t>(input.size(), 4));
        const size_t taken = std::min<size_t>(length, input.size());
        parsed.streams[index] = std::vector<uint8_t>(input.begin(), input.begin() + static_cast<ptrdiff_t>(taken));
        input = input.subspan(taken);
    }
    parsed.clean.answerQuery4 = (flags & 0x10) != 0 ? 1 : 0;
    parsed.plan.bufferKilobytes = BufferKilobytesOf(static_cast<uint8_t>(flags >> 5));
    parsed.plan.tellAtChunk = control[4];
    parsed.plan.rereadAfter = control[5];

    parsed.perturbed = parsed.clean;
    parsed.perturbed.answerQuery24 = 0;
    parsed.perturbed.maxReadSize = uint32_t{control[3]} + 1;
    parsed.perturbed.moveAfterRead = true;

    parsed.failing = parsed.clean;
    // The n-th read fails (0: none), with bit 3 every read after it too; the
    // n-th seek fails (0: none).
    const uint64_t failingRead = control[1] & 0x0F;
    if (failingRead != 0) {
        if ((control[1] & 0x08) != 0)
            parsed.failing.failReadsFrom = failingRead;
        else
            parsed.failing.failReadNumber = failingRead;
    }
    const uint64_t failingSeek = control[1] >> 4;
    if (failingSeek != 0) parsed.failing.failSeekNumber = failingSeek;
    parsed.failAllocation = control[2];
    return parsed;
}

std::vector<uint8_t> EncodeCase(const CaseControls& controls, const Streams& streams) {
    std::vector<uint8_t> out(controls.bytes.begin(), controls.bytes.end());
    uint8_t& flags = out[0];
    flags = static_cast<uint8_t>(flags & ~0x0F);
    if (!streams[kCalcDocument]) flags |= 1;
    if (!streams[kStyleSheets]) flags |= 2;
    if (!streams[kDocumentInfo]) flags |= 4;
    if (streams[kVersionList]) flags |= 8;
    const size_t stops = std::min<size_t>(controls.stopAnswers.size(), 255);
    out.push_back(static_cast<uint8_t>(stops));
    out.insert(out.end(), controls.stopAnswers.begin(), controls.stopAnswers.begin() + static_cast<ptrdiff_t>(stops));
    for (const auto& stream : streams) {
        if (!stream) continue;
        const auto length = static_cast<uint32_t>(stream->size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
        out.insert(out.end(), stream->begin(), stream->end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// The checks.

namespace {

// What holds after every conversation, whatever the faults.
void CheckSound(const ConversationResult& run, bool allocationMayFail) {
    if (!run.allocated) {
        if (!allocationMayFail) Fail("VwAllocProc failed without an allocation failure");
        return;
    }
    if (!run.misuses.empty()) Fail(run.misuses.front().c_str());
    if (run.openStreamsLeft != 0) Fail("a sub-stream was left open");
    if (run.streamsClosedTwice != 0) Fail("a sub-stream was closed twice");
    if (run.wrongUserWords != 0) Fail("an output call did not hand back the user words");
    if (sdc::heap_seam::LiveBlocks() != 0) Fail("the filter leaked heap blocks");
    const int16_t open = run.openStatus;
    if (open != 0 && open != SDC_STATUS_STREAM_MISSING && open != SDC_STATUS_NO_SHEET && open != SDC_STATUS_PROTECTED)
        Fail("VwStreamOpen answered a status it has no meaning for");
    for (int16_t status : run.sectionStatus)
        if (status != SDC_STATUS_STREAM_MISSING) Fail("VwStreamSection answered a status other than 0 and -2");
    // An open document is read to its end: the conversation always hears it.
    if (open == 0 && !run.documentEnded) Fail("an open document was never ended with OutBreak(2)");
}

}  // namespace

void CheckCase(std::span<const uint8_t> input) {
    const FuzzCase fuzzCase = ParseCase(input);

    sdc::heap_seam::Reset();
    const ConversationResult clean = RunConversation(fuzzCase.streams, fuzzCase.clean, fuzzCase.plan);
    CheckSound(clean, false);

    // Positions through the 64-bit methods, reads cut short, the stream moved
    // by someone else after every read and another buffer size: none of it
    // may change what the host receives.
    ReadingPlan otherBuffer = fuzzCase.plan;
    otherBuffer.bufferKilobytes = fuzzCase.plan.bufferKilobytes == 1 ? 3 : 1;
    sdc::heap_seam::Reset();
    const ConversationResult perturbed = RunConversation(fuzzCase.streams, fuzzCase.perturbed, otherBuffer);
    CheckSound(perturbed, false);
    if (perturbed.digest != clean.digest || perturbed.outputCalls != clean.outputCalls ||
        perturbed.openStatus != clean.openStatus || perturbed.sectionStatus != clean.sectionStatus)
        Fail("64-bit positions, short reads, moved streams or the buffer size changed the output");

    // Failed reads and seeks and one failed allocation may change the output
    // but never the soundness of the conversation.
    sdc::heap_seam::Reset();
    if (fuzzCase.failAllocation != 0) sdc::heap_seam::FailAllocationNumber(fuzzCase.failAllocation);
    const ConversationResult failing = RunConversation(fuzzCase.streams, fuzzCase.failing, fuzzCase.plan);
    CheckSound(failing, fuzzCase.failAllocation != 0);
    sdc::heap_seam::Reset();
}

}  // namespace sdcfuzz
