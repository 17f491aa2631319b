/*
 * Turns the filter's routine calls into a header and sheets for a listener. The free functions
 * find the sink through the first user word and call its On methods, with Guarded holding back
 * exceptions. Characters go to the buffer chosen by target_, which the tag and cell calls switch.
 * Properties and column headings are gathered until OnSectionInfo, which sends the header once and
 * offers the sheet to the listener; finished cells then go to the assembler, and FinishSheet hands
 * over the result. A passed limit or a failure sets stopped_, after which CommitOtherCell keeps no
 * more cells.
 */
#include "conversation/routine_sink.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace sdchost {
namespace {

constexpr uint16_t kLineFeed = 10;
constexpr uint16_t kTab = 9;
constexpr uint64_t kUser2Tag = 0x53444353494E4B53ull;  // handed back on every call
// A sheet-end break is answered so that the chunk ends with the sheet and the
// next sheet comes with its own section.
constexpr int32_t kEndChunk = RoutineSink::kEndChunkAnswer;

// Nothing checks the word, so it must be the address that RegisterWith handed out.
RoutineSink& Sink(uint64_t user1) { return *reinterpret_cast<RoutineSink*>(static_cast<uintptr_t>(user1)); }

// The filter's frames cannot carry an exception: whatever a routine throws
// (an allocation failing) is kept by the sink, which then ends the reading.
template <typename Body>
int32_t Guarded(uint64_t user1, Body body) {
    // Counted before the body runs, so a call that throws is counted too.
    RoutineSink& sink = Sink(user1);
    sink.CountCall();
    try {
        return body(sink);
    } catch (...) {
        sink.Fail(std::current_exception());
        return kEndChunk;
    }
}

// The guard out of line, for the routines that try a short step first: the
// step then needs no frame of its own.
template <typename Body>
[[gnu::noinline]] int32_t GuardedOutOfLine(uint64_t user1, Body body) {
    return Guarded(user1, body);
}

// A true answer from the short step means the character is dealt with and OnChar must not see it
// again. The short step runs outside the guard, so it must not throw; work that can throw belongs
// in OnChar. The same holds for the other routines that try a Take method first.
int32_t SDC_CALL Char(uint16_t c, uint64_t u1, uint64_t) {
    if (Sink(u1).TakeCellCharacter(c)) return 0;
    // The comma runs the void method and then gives 0, the answer that lets the filter carry on.
    return GuardedOutOfLine(u1, [c](RoutineSink& s) { return s.OnChar(c), 0; });
}
int32_t SDC_CALL Special(uint16_t code, uint64_t u1, uint64_t) {
    if (Sink(u1).TakeSpecialOutsideText()) return 0;
    return GuardedOutOfLine(u1, [code](RoutineSink& s) { return s.OnSpecial(code), 0; });
}
// The only routine whose answer comes from the sink; the others give 0 unless their body throws.
int32_t SDC_CALL Break(uint16_t kind, uint32_t, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnBreak(kind); });
}
// Does nothing with the event, but still goes through Guarded so that the call is counted.
int32_t SDC_CALL ColumnsBegin(uint64_t u1, uint64_t) {
    return Guarded(u1, [](RoutineSink&) { return 0; });
}
int32_t SDC_CALL ColumnsEnd(uint64_t u1, uint64_t) {
    return Guarded(u1, [](RoutineSink&) { return 0; });
}
int32_t SDC_CALL SectionAttr(uint32_t a, uint32_t b, uint32_t c, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnSectionAttr(a, b, c), 0; });
}
int32_t SDC_CALL SectionName(const char* name, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnSectionName(name), 0; });
}
int32_t SDC_CALL SectionInfoRoutine(const SectionInfo* info, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnSectionInfo(info), 0; });
}
int32_t SDC_CALL TagBegin(uint32_t tag, uint32_t value, const uint32_t*, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnTagBegin(tag, value), 0; });
}
int32_t SDC_CALL TagEnd(uint32_t tag, uint32_t, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnTagEnd(tag), 0; });
}
// The characters are dropped; the filter only needs an identifier back.
int32_t SDC_CALL DefineText(const uint16_t*, uint32_t, uint32_t, uint32_t* identifier, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnDefineText(identifier), 0; });
}
int32_t SDC_CALL ColumnAttr(uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t) {
    return Guarded(u1, [](RoutineSink& s) { return s.OnColumnAttr(), 0; });
}
int32_t SDC_CALL BlankCells(uint32_t count, uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnBlankCells(count), 0; });
}
int32_t SDC_CALL TextCell(uint32_t, uint32_t, uint32_t, uint64_t u1, uint64_t) {
    return Guarded(u1, [](RoutineSink& s) { return s.OnTextCell(), 0; });
}
int32_t SDC_CALL CellAttr(uint32_t kind, uint32_t, uint32_t value, uint64_t u1, uint64_t) {
    if (Sink(u1).TakePlainCellAttr(kind)) return 0;
    return GuardedOutOfLine(u1, [kind, value](RoutineSink& s) { return s.OnCellAttr(kind, value), 0; });
}
int32_t SDC_CALL NumberCell(uint16_t, uint32_t, const void* block, uint64_t u1, uint64_t) {
    if (Sink(u1).TakeNumberCell(block)) return 0;
    return GuardedOutOfLine(u1, [block](RoutineSink& s) { return s.OnNumberCell(block), 0; });
}
int32_t SDC_CALL PropertyRoutine(uint32_t code, uint32_t value, uint32_t, uint32_t, uint64_t u1, uint64_t) {
    return Guarded(u1, [&](RoutineSink& s) { return s.OnProperty(code, value), 0; });
}

template <typename Routine>
SdcRoutine Untyped(Routine routine) {
    return reinterpret_cast<SdcRoutine>(routine);
}

// A format number not listed here falls back to plain, so an unknown format does not stop the
// cell.
DisplayFormat FormatNumbered(uint32_t value) {
    switch (value) {
        case SDC_FORMAT_DATE: return DisplayFormat::date;
        case SDC_FORMAT_TIME: return DisplayFormat::time;
        case SDC_FORMAT_DATE_TIME: return DisplayFormat::dateTime;
        default: return DisplayFormat::plain;
    }
}

// A version entry's runs come as 57, 58, 56; a run that does not come later
// in that order than the previous one starts the next entry.
int VersionRank(uint32_t number) { return number == SDC_PROP_VERSION_NAME ? 0 : number == SDC_PROP_VERSION_COMMENT ? 1 : 2; }

}  // namespace

RoutineSink::RoutineSink(DocumentListener& listener, TextDecoder& decoder) : listener_(listener), decoder_(decoder) {}

void RoutineSink::RegisterWith(FilterProc* proc, const FilterEntries& entries) {
    const auto set = [&](int16_t number, SdcRoutine routine) { entries.setSoRtn(number, routine, proc); };
    set(SDC_OUT_CHAR, Untyped(&Char));
    set(SDC_OUT_SPECIAL, Untyped(&Special));
    set(SDC_OUT_BREAK, Untyped(&Break));
    set(SDC_OUT_COLUMNS_BEGIN, Untyped(&ColumnsBegin));
    set(SDC_OUT_COLUMNS_END, Untyped(&ColumnsEnd));
    set(SDC_OUT_SECTION_ATTR, Untyped(&SectionAttr));
    set(SDC_OUT_SECTION_NAME, Untyped(&SectionName));
    set(SDC_OUT_SECTION_INFO, Untyped(&SectionInfoRoutine));
    set(SDC_OUT_TAG_BEGIN, Untyped(&TagBegin));
    set(SDC_OUT_TAG_END, Untyped(&TagEnd));
    set(SDC_OUT_DEFINE_TEXT, Untyped(&DefineText));
    set(SDC_OUT_COLUMN_ATTR, Untyped(&ColumnAttr));
    set(SDC_OUT_BLANK_CELLS, Untyped(&BlankCells));
    set(SDC_OUT_TEXT_CELL, Untyped(&TextCell));
    set(SDC_OUT_CELL_ATTR, Untyped(&CellAttr));
    set(SDC_OUT_NUMBER_CELL, Untyped(&NumberCell));
    set(SDC_OUT_PROPERTY, Untyped(&PropertyRoutine));
    // Sink() casts this address back on every call, so the sink must not move or be destroyed
    // while the instance can still call it.
    entries.setUser(reinterpret_cast<uintptr_t>(this), kUser2Tag, proc);
}

void RoutineSink::OnFileInfo(const FileInfo& info) {
    // The name may fill the whole array without a closing zero, so the length is bounded by the
    // array's size.
    const size_t length = strnlen(info.typeName, sizeof info.typeName);
    header_.fileType = decoder_.Decode(std::string_view(info.typeName, length));
}

void RoutineSink::OnChar(uint16_t character) {
    switch (target_) {
        case TextTarget::cell: cellText_.push_back(character); break;
        case TextTarget::property: propertyText_.push_back(character); break;
        case TextTarget::fieldName: fieldNameText_.push_back(character); break;
        case TextTarget::format:
        case TextTarget::none: break;  // separators of a format definition
    }
}

// A paragraph end closes the text but not the cell: later characters are dropped, and the cell
// stays open until it is committed.
void RoutineSink::OnSpecial(uint16_t code) {
    if (target_ != TextTarget::cell) return;
    if (code == SDC_SPECIAL_TAB) cellText_.push_back(kTab);
    if (code == SDC_SPECIAL_PARAGRAPH_END) target_ = TextTarget::none;
}

int32_t RoutineSink::OnOtherBreak(uint16_t kind) {
    switch (kind) {
        case SDC_BREAK_LINE:
            if (target_ == TextTarget::cell) cellText_.push_back(kLineFeed);
            if (target_ == TextTarget::property) propertyText_.push_back(kLineFeed);
            return 0;
        case SDC_BREAK_SHEET_END:
            // The sheet is finished before the flag goes up. If the listener throws here,
            // sheetEnded stays false, and Guarded keeps the exception and gives the same kEndChunk
            // answer.
            FinishSheet();
            signals.sheetEnded = true;
            return kEndChunk;
        case SDC_BREAK_DOCUMENT_END:
            FinishSheet();
            signals.documentEnded = true;
            return 0;
        default: return 0;
    }
}

void RoutineSink::OnSectionAttr(uint32_t a, uint32_t b, uint32_t c) {
    if (a != SDC_SECTION_ATTR || b != SDC_SECTION_START || c != 0) return;  // (1, 1, 0) is a sheet flag, not a start
    // Closes a sheet whose end break did not come. This has to happen before summary_ is replaced,
    // because FinishSheet still reads the old row count.
    FinishSheet();
    sectionOpen_ = true;
    summary_ = SheetSummary{};
    // Indexes start at 0 and also count the sheets that the listener turns down.
    summary_.index = sectionsSeen_++;
    headings_ = 0;
}

// Without a name nameSent stays false, which lets the listener tell a missing name from an empty
// one.
void RoutineSink::OnSectionName(const char* name) {
    if (name == nullptr) return;
    summary_.name = decoder_.Decode(std::string_view(name));
    summary_.nameSent = true;
}

// Identifiers run 1, 2, 3 through the whole document and do not start again with a new sheet.
void RoutineSink::OnDefineText(uint32_t* identifier) {
    if (identifier != nullptr) *identifier = ++definedTexts_;
}

void RoutineSink::OnColumnAttr() { ++headings_; }

void RoutineSink::OnSectionInfo(const SectionInfo* info) {
    // Section info without a start before it opens the section itself, so the summary does not
    // carry over the last sheet's values.
    if (!sectionOpen_) OnSectionAttr(SDC_SECTION_ATTR, SDC_SECTION_START, 0);
    summary_.rowCount = info != nullptr ? info->rowCount : 1;
    sheetCellsSeen_ = false;
    // A sheet has at least one column: no headings give 1, five headings give 5.
    summary_.columnCount = std::max<uint32_t>(headings_, 1);
    // Goes out before the first OnSheetStart. From here on CommitProperty and OnProperty ignore
    // what would change the header.
    if (!headerSent_) {
        headerSent_ = true;
        listener_.OnHeader(header_);
    }
    // Emptied before the listener is asked, so a refused sheet has no assembler. Its cells are
    // still counted, but are then dropped.
    assembler_.reset();
    if (listener_.OnSheetStart(summary_)) assembler_.emplace(summary_);
    // RunConversation looks at this flag after the section call and takes its absence as the end
    // of the document.
    signals.sectionStarted = true;
}

// The open cell is closed first, while target_ still belongs to it. A field name inside a property
// is a detour: characters go to fieldNameText_ until its end tag, when OnTagEnd switches back to
// the property's text through runTarget_. A field name tag outside a property changes nothing.
void RoutineSink::OnTagBegin(uint32_t tag, uint32_t value) {
    CloseOpenCell();
    if (tag == SDC_PROPERTY_TAG) {
        target_ = TextTarget::property;
        propertyNumber_ = value;
        propertyText_.clear();
        fieldNameText_.clear();
    } else if (tag == SDC_FIELD_NAME_TAG && target_ == TextTarget::property) {
        runTarget_ = TextTarget::property;
        target_ = TextTarget::fieldName;
    } else if (tag == SDC_FORMAT_TAG) {
        target_ = TextTarget::format;
    }
}

// An end tag that does not match the current target is ignored. A property's end also commits when
// its field name was left open.
void RoutineSink::OnTagEnd(uint32_t tag) {
    if (tag == SDC_FIELD_NAME_TAG && target_ == TextTarget::fieldName) {
        target_ = runTarget_;
    } else if (tag == SDC_PROPERTY_TAG && (target_ == TextTarget::property || target_ == TextTarget::fieldName)) {
        CommitProperty();
        target_ = TextTarget::none;
    } else if (tag == SDC_FORMAT_TAG && target_ == TextTarget::format) {
        target_ = TextTarget::none;
    }
}

void RoutineSink::CommitProperty() {
    if (headerSent_) return;  // properties belong to the first section only
    const std::string value = decoder_.Decode(propertyText_);
    if (propertyNumber_ == SDC_PROP_VERSION_NAME || propertyNumber_ == SDC_PROP_VERSION_COMMENT || propertyNumber_ == SDC_PROP_VERSION_DATE) {
        auto& versions = header_.versions;
        const int rank = VersionRank(propertyNumber_);
        // Ranks 0, 1, 2 fill one entry. With 0, 2, 0, 1 the second 0 is not above 2, so it starts
        // a second entry, which the 1 then joins. Parts that did not come stay empty.
        if (versions.empty() || rank <= lastVersionRank_) versions.emplace_back();
        lastVersionRank_ = rank;
        VersionEntry& entry = versions.back();
        (propertyNumber_ == SDC_PROP_VERSION_NAME ? entry.name : propertyNumber_ == SDC_PROP_VERSION_COMMENT ? entry.comment : entry.date) =
            value;
        return;
    }
    header_.properties.push_back({propertyNumber_, value, decoder_.Decode(fieldNameText_)});
    // Counts the value's bytes but no cell. Version runs have returned above and are not counted.
    Count(0, value.size());
}

// The first limit passed is the one reported; later ones do not replace it. Reaching a limit
// exactly is allowed: with maxCells at 100, the 101st cell stops the reading. If several are
// passed at once, cells come before text bytes, and those before kept text bytes.
void RoutineSink::LimitPassed() {
    if (limitReached_ != LimitReached::none) return;
    if (cells_ > limits.maxCells) {
        limitReached_ = LimitReached::cells;
    } else if (textBytes_ > limits.maxTextBytes) {
        limitReached_ = LimitReached::textBytes;
    } else if (keptTextBytes_ > limits.maxKeptTextBytes) {
        limitReached_ = LimitReached::keptTextBytes;
    } else {
        return;
    }
    stopped_ = true;
    if (stop != nullptr) stop->store(true);
}

// The open cell must take its place before the gap is skipped, or it would land after the blanks.
// Blank cells are not added to the cell count.
void RoutineSink::OnBlankCells(uint32_t count) {
    CloseOpenCell();
    if (assembler_) assembler_->Skip(count);
}

void RoutineSink::OnTextCell() {
    CloseOpenCell();
    cellOpen_ = true;
    cell_ = Cell{};
    cell_.kind = CellKind::text;
    cellText_.Empty();
    target_ = TextTarget::cell;
    // Clears a format that no number cell has used, so it cannot reach a later one.
    nextFormat_ = DisplayFormat::plain;
}

// The attribute comes before its cell, so the previous cell is closed first and the format waits
// in nextFormat_.
void RoutineSink::OnCellAttr(uint32_t kind, uint32_t value) {
    CloseOpenCell();
    nextFormat_ = kind == SDC_CELL_ATTR_FORMAT ? FormatNumbered(value) : DisplayFormat::plain;
}

void RoutineSink::OnNumberCell(const void* block) {
    CloseOpenCell();
    OpenNumberCell(block);
}

void RoutineSink::OnProperty(uint32_t code, uint32_t value) {
    if (code == SDC_PROPERTY_DATE_BASE && !headerSent_) header_.dateBase = value;
}

void RoutineSink::CommitCellOutOfLine() { CommitCell(); }

void RoutineSink::CommitOtherCell() {
    // The cell is marked closed before anything that can throw or return early, so FinishSheet
    // cannot commit it a second time.
    cellOpen_ = false;
    if (target_ == TextTarget::cell) target_ = TextTarget::none;
    sheetCellsSeen_ = true;
    if (stopped_) return;  // nothing more is kept
    if (cell_.kind == CellKind::text) {
        // Decoded even without an assembler, because the count below needs the size of the decoded
        // text.
        decoder_.DecodeInto(std::span<const uint16_t>(cellText_.data(), cellText_.size()), cell_.text);
    }
    Count(1, cell_.kind == CellKind::text ? cell_.text.size() : 0);
    if (!assembler_) return;
    if (cell_.kind == CellKind::text) {
        keptTextBytes_ += cell_.text.size();
        // The cell that passes the limit is not kept. With a limit of 100 and 90 bytes kept, a
        // text of 20 bytes makes 110, so reading stops and that cell is dropped.
        if (keptTextBytes_ > limits.maxKeptTextBytes) [[unlikely]] {
            LimitPassed();
            return;
        }
    }
    assembler_->Put(cell_);
}

// Can be called again without harm: once sectionOpen_ is false it returns early, so a sheet end
// followed by a document end delivers the sheet once.
void RoutineSink::FinishSheet() {
    CommitCell();
    if (!sectionOpen_) return;
    sectionOpen_ = false;
    // Notes sheets announced with 0 rows that had cells all the same, including those the listener
    // refused.
    if (summary_.rowCount == 0 && sheetCellsSeen_) lastRowSheets_.push_back(summary_);
    if (!assembler_) return;
    Sheet sheet = assembler_->Finish();
    // Emptied before the listener is called, so a sheet whose OnSheet throws is not offered again.
    assembler_.reset();
    listener_.OnSheet(sheet);
    keptTextBytes_ = 0;  // the sheet is the listener's now
}

// A sheet still open is delivered only if reading was not stopped; after a limit or a failure the
// partial sheet is dropped. This does not run under Guarded, so an exception from the listener
// goes to the caller.
void RoutineSink::OnConversationEnd() {
    if (!stopped_) FinishSheet();
}

// Keeps the exception for use after the filter has returned. A later failure replaces an earlier
// one, and limitReached_ is left as it was, so the two reasons for stopping stay apart.
void RoutineSink::Fail(std::exception_ptr failure) {
    failure_ = std::move(failure);
    failed_ = true;
    stopped_ = true;
    if (stop != nullptr) stop->store(true);
}

}  // namespace sdchost
