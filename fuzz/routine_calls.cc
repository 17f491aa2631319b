/*
 * Turns bytes into routine calls on a sink, and routine calls back into bytes. PlayRoutineCalls
 * reads a code byte, takes that call's arguments through Arguments and repeats until the input is
 * used up; RoutineCallWriter appends the same layout to its own buffer. Both sides share the call
 * codes, the limits and the tables kBreaks and kTags, so a change to one side needs the same
 * change on the other, and existing seeds change meaning with it. Most bytes are reduced by a
 * modulus instead of being rejected, so any input plays to its end.
 */
#include "routine_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace sdcfuzz {
namespace {

// Takes values from the input, zeros once it is used up.
class Arguments {
public:
    explicit Arguments(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] bool empty() const { return bytes_.empty(); }
    uint8_t byte() {
        // A call cut off by the end of the input still completes, with zeros for what is lacking.
        if (bytes_.empty()) return 0;
        const uint8_t value = bytes_[0];
        bytes_ = bytes_.subspan(1);
        return value;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    // Small values most of the time, so that the calls meet each other.
    uint32_t count() {
        // The low seven bits of a long lead are ignored: 0x05 gives 5, while 0x80 and 0x85 both
        // mean that a u32 follows.
        const uint8_t lead = byte();
        return (lead & kLongCount) != 0 ? u32() : lead;
    }

    static constexpr uint8_t kLongCount = 0x80;

private:
    // A view that shrinks from the front; the caller's bytes must outlive it.
    std::span<const uint8_t> bytes_;
};

// The position is the byte in the seeds, so new codes belong just before kCallCodes. Even that
// changes the modulus, and with it the reading of bytes from 17 up.
enum CallCode : uint8_t {
    kChar,
    kSpecial,
    kBreak,
    kSectionAttr,
    kSectionName,
    kSectionInfo,
    kTagBegin,
    kTagEnd,
    kDefineText,
    kColumnAttr,
    kBlankCells,
    kTextCell,
    kCellAttr,
    kNumberCell,
    kProperty,
    kFileInfo,
    kCharRun,
    kCallCodes
};

constexpr size_t kSectionNameRoom = 24;  // the name and its terminating NUL
constexpr size_t kNumberBlockSize = 12;
constexpr uint32_t kSectionAttrValues = 3;
constexpr uint32_t kCellAttrKinds = 4;
constexpr uint32_t kCellAttrValues = 5;
// The flag leaves the index alone because 128 is a multiple of the four entries in kTags: 0x83 is
// 131, and 131 % 4 is 3, the same as for 0x03.
constexpr uint8_t kTagWithValue = 0x80;  // the tag's bits follow as a u32

template <typename Table, typename Value>
uint8_t IndexIn(const Table& table, Value value, uint8_t otherwise) {
    const auto found = std::find(table.begin(), table.end(), value);
    return found == table.end() ? otherwise : static_cast<uint8_t>(found - table.begin());
}

}  // namespace

void PlayRoutineCalls(sdchost::RoutineSink& sink, std::span<const uint8_t> input) {
    Arguments in(input);
    // Ends for any input, since each round takes at least the code byte.
    while (!in.empty()) {
        sink.CountCall();
        // Code bytes wrap around: 18 % 17 is 1, a special character.
        switch (in.byte() % kCallCodes) {
        case kChar: sink.OnChar(in.u16()); break;
        case kSpecial: sink.OnSpecial(in.u16()); break;
        case kBreak: (void)sink.OnBreak(kBreaks[in.byte() % kBreaks.size()]); break;
        case kSectionAttr: {
            // Read in a statement of its own, because C++ does not fix the order in which function
            // arguments are evaluated.
            const uint32_t a = in.byte() % kSectionAttrValues;
            sink.OnSectionAttr(a, in.byte() % kSectionAttrValues, 0);
            break;
        }
        case kSectionName: {
            std::array<char, kSectionNameRoom> name{};
            // At most 23, so the last byte of the zeroed array stays the terminating NUL.
            const uint8_t length = in.byte() % name.size();
            for (uint8_t i = 0; i < length; ++i) name[i] = static_cast<char>(in.byte());
            sink.OnSectionName(name.data());
            break;
        }
        case kSectionInfo: {
            const ::SectionInfo info{sizeof(::SectionInfo), in.count(), 1};
            sink.OnSectionInfo(&info);
            break;
        }
        case kTagBegin: {
            const uint8_t which = in.byte();
            const uint32_t tag = kTags[which % kTags.size()] | ((which & kTagWithValue) != 0 ? in.u32() : 0);
            sink.OnTagBegin(tag, in.count());
            break;
        }
        case kTagEnd: sink.OnTagEnd(kTags[in.byte() % kTags.size()]); break;
        case kDefineText: {
            uint32_t identifier = 0;
            sink.OnDefineText(&identifier);
            break;
        }
        case kColumnAttr: sink.OnColumnAttr(); break;
        case kBlankCells: sink.OnBlankCells(in.count()); break;
        case kTextCell: sink.OnTextCell(); break;
        case kCellAttr: {
            const uint32_t kind = in.byte() % kCellAttrKinds;
            sink.OnCellAttr(kind, in.byte() % kCellAttrValues);
            break;
        }
        case kNumberCell: {
            std::array<uint8_t, kNumberBlockSize> block{};
            for (auto& b : block) b = in.byte();
            sink.OnNumberCell(block.data());
            break;
        }
        case kProperty: {
            const uint16_t code = in.u16();
            sink.OnProperty(code, in.u32());
            break;
        }
        case kFileInfo: {
            // The file type record, with any name in it.
            ::FileInfo info{};
            auto* bytes = reinterpret_cast<uint8_t*>(&info);
            // Filled byte by byte in the struct's memory layout, so a recorded file type record
            // fits builds with the same layout.
            for (size_t i = 0; i < sizeof info; ++i) bytes[i] = in.byte();
            sink.OnFileInfo(info);
            break;
        }
        default: {
            // A run of characters, as the filter sends a text.
            const uint8_t length = in.byte();
            // Stops with the input instead of padding with zeros: a length of 200 with three bytes
            // left sends three characters.
            for (uint8_t i = 0; i < length && !in.empty(); ++i) sink.OnChar(in.byte());
            break;
        }
        }
    }
    // Reached for empty input too, so the sink is told of the end in every run.
    sink.OnConversationEnd();
}

sdchost::TextDecoder& DefaultDecoder() {
    // A function-local static, so the first call makes the decoder and later runs share it.
    // Failure aborts, since a reference has to be returned.
    static std::unique_ptr<sdchost::TextDecoder> decoder = [] {
        std::string error;
        auto made = sdchost::TextDecoder::Create(sdchost::kDefaultDocumentEncoding, error);
        if (made == nullptr) {
            std::fprintf(stderr, "routine calls: %s\n", error.c_str());
            std::abort();
        }
        return made;
    }();
    return *decoder;
}

// Low byte first, with higher bits dropped by Byte: 0x1234 becomes 34 12.
void RoutineCallWriter::U16(uint32_t value) {
    Byte(value);
    Byte(value >> 8);
}
void RoutineCallWriter::U32(uint32_t value) {
    U16(value);
    U16(value >> 16);
}
void RoutineCallWriter::Count(uint32_t value) {
    // 127 fits in one byte; 128 takes five, 80 80 00 00 00.
    if (value < Arguments::kLongCount) {
        Byte(value);
        return;
    }
    Byte(Arguments::kLongCount);
    U32(value);
}

// Takes three bytes per character; the shorter kCharRun form is not used by this writer.
void RoutineCallWriter::Char(uint16_t character) {
    Byte(kChar);
    U16(character);
}
void RoutineCallWriter::Special(uint16_t code) {
    Byte(kSpecial);
    U16(code);
}
void RoutineCallWriter::Break(uint16_t kind) {
    Byte(kBreak);
    // An unlisted kind such as 9 gets the last index, 5, and plays back as break 7.
    Byte(IndexIn(kBreaks, kind, kBreaks.size() - 1));
}
void RoutineCallWriter::SectionAttr(uint32_t a, uint32_t b) {
    Byte(kSectionAttr);
    Byte(a % kSectionAttrValues);
    Byte(b % kSectionAttrValues);
}
void RoutineCallWriter::SectionName(std::string_view name) {
    // find gives npos when there is no NUL, and min then picks 23. The length stays below 24, so
    // the player's modulus does not alter it.
    name = name.substr(0, std::min(name.find('\0'), kSectionNameRoom - 1));
    Byte(kSectionName);
    Byte(static_cast<uint32_t>(name.size()));
    for (const char c : name) Byte(static_cast<uint8_t>(c));
}
void RoutineCallWriter::SectionInfo(uint32_t rows) {
    Byte(kSectionInfo);
    Count(rows);
}
void RoutineCallWriter::TagBegin(uint32_t tag, uint32_t value) {
    Byte(kTagBegin);
    // The table's size serves as "not found", as no entry has that index. Tag 0 is listed and
    // needs no u32.
    const uint8_t known = IndexIn(kTags, tag, kTags.size());
    if (known < kTags.size()) {
        Byte(known);
    } else {
        Byte(kTagWithValue | (kTags.size() - 1));  // the table's 0, with the tag's bits
        U32(tag);
    }
    Count(value);
}
void RoutineCallWriter::TagEnd(uint32_t tag) {
    Byte(kTagEnd);
    // The end of a tag has no u32 form, so an unlisted tag plays back as 0.
    Byte(IndexIn(kTags, tag, kTags.size() - 1));
}
void RoutineCallWriter::DefineText() { Byte(kDefineText); }
void RoutineCallWriter::ColumnAttr() { Byte(kColumnAttr); }
void RoutineCallWriter::BlankCells(uint32_t count) {
    Byte(kBlankCells);
    Count(count);
}
void RoutineCallWriter::TextCell() { Byte(kTextCell); }
void RoutineCallWriter::CellAttr(uint32_t kind, uint32_t value) {
    Byte(kCellAttr);
    Byte(kind % kCellAttrKinds);
    Byte(value % kCellAttrValues);
}
void RoutineCallWriter::NumberCell(const void* block) {
    Byte(kNumberCell);
    const auto* bytes = static_cast<const uint8_t*>(block);
    // The block must have twelve readable bytes; neither null nor size is checked.
    for (size_t i = 0; i < kNumberBlockSize; ++i) Byte(bytes[i]);
}
void RoutineCallWriter::Property(uint32_t code, uint32_t value) {
    Byte(kProperty);
    // Keeps the low 16 bits of the code, the width the player reads.
    U16(code);
    U32(value);
}
void RoutineCallWriter::FileInfoRecord(const FileInfo& info) {
    Byte(kFileInfo);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&info);
    for (size_t i = 0; i < sizeof info; ++i) Byte(bytes[i]);
}

}  // namespace sdcfuzz
