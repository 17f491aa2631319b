// The host's output routines for reading a document into the document model:
// every call the filter makes is turned into cells, texts, properties and
// sheet boundaries, handed on to a DocumentListener sheet by sheet.
#pragma once

#include "conversation/conversation.h"
#include "model/cell_array.h"
#include "model/document_model.h"
#include "model/sheet_assembler.h"
#include "charset/text_decoder.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

namespace sdchost {

// Bounds on what one document may hand over; past one the sink keeps nothing
// more, ends the chunk and sets the stop the storage watches.
struct DocumentLimits {
    uint64_t maxCells = UINT64_MAX;
    uint64_t maxTextBytes = UINT64_MAX;  // of cell and property texts, as UTF-8
    // Of the texts of the cells of the sheet being read, the one the model
    // holds until it is handed over: what a document keeps in memory at once.
    uint64_t maxKeptTextBytes = UINT64_MAX;
};

enum class LimitReached { none, cells, textBytes, keptTextBytes };

class RoutineSink final : public ConversationHost {
public:
    RoutineSink(DocumentListener& listener, TextDecoder& decoder);

    void RegisterWith(FilterProc* proc, const FilterEntries& entries) override;
    void OnFileInfo(const FileInfo& info) override;
    [[nodiscard]] bool WantsCurrentSection() const override { return assembler_.has_value(); }
    [[nodiscard]] bool WantsMoreSections() const override {
        return !stopped_ && listener_.WantsMoreSheets();
    }
    void OnConversationEnd() override;
    [[nodiscard]] bool Abandoned() const override {
        return stopped_ || (stop != nullptr && stop->load(std::memory_order_relaxed)) ||
               (runStop != nullptr && runStop->load(std::memory_order_relaxed));
    }

    // Answer 1 to every n-th end-of-cell break (0: never), so that chunks end
    // there; the model must come out the same however the chunks fall.
    uint64_t stopEvery = 0;

    DocumentLimits limits;
    // Set once a limit is reached, so that the storage refuses further reads.
    std::atomic<bool>* stop = nullptr;
    // The whole run's stop (an interruption), only watched.
    const std::atomic<bool>* runStop = nullptr;

    [[nodiscard]] const DocumentHeader& header() const { return header_; }
    [[nodiscard]] LimitReached limitReached() const { return limitReached_; }
    [[nodiscard]] uint64_t cells() const { return cells_; }
    [[nodiscard]] uint32_t sheets() const { return sectionsSeen_; }
    // Sheets (numbered from 0) whose section gave a row count of 0 while the
    // sheet held cells: the 16-bit count wrapped at a cell in the last
    // possible row, and the column fill may have misplaced later cells.
    [[nodiscard]] const std::vector<SheetSummary>& lastRowSheets() const { return lastRowSheets_; }

    // The routines, one per call the filter makes (public for the routine table).
    void OnChar(uint16_t character);
    void OnSpecial(uint16_t code);
    // Inline for the end of a cell, which comes once for every cell.
    int32_t OnBreak(uint16_t kind) {
        if (kind != SDC_BREAK_CELL_END) [[unlikely]] return OnOtherBreak(kind);
        CommitCell();
        ++cellEnds_;
        if (stopped_) return kEndChunkAnswer;
        return stopEvery != 0 && cellEnds_ % stopEvery == 0 ? kEndChunkAnswer : 0;
    }
    int32_t OnOtherBreak(uint16_t kind);
    // What a routine answers to end the chunk.
    static constexpr int32_t kEndChunkAnswer = 1;
    void OnSectionAttr(uint32_t a, uint32_t b, uint32_t c);
    void OnSectionName(const char* name);
    void OnSectionInfo(const SectionInfo* info);
    void OnTagBegin(uint32_t tag, uint32_t value);
    void OnTagEnd(uint32_t tag);
    void OnDefineText(uint32_t* identifier);
    void OnColumnAttr();
    void OnBlankCells(uint32_t count);
    void OnTextCell();
    void OnCellAttr(uint32_t kind, uint32_t value);
    void OnNumberCell(const void* block);
    void OnProperty(uint32_t code, uint32_t value);
    void CountCall() { ++signals.calls; }
    // The short steps of the calls every cell makes, tried before the routine
    // sets up its guard: each calls nothing and cannot throw, and answers
    // false (counting nothing) where the whole routine must run.
    bool TakeCellCharacter(uint16_t character) {
        if (target_ != TextTarget::cell || cellText_.size() == cellText_.capacity()) return false;
        CountCall();
        cellText_.PushWithinCapacity(character);
        return true;
    }
    bool TakeSpecialOutsideText() {
        if (target_ == TextTarget::cell) return false;
        CountCall();  // outside a cell's text a special character means nothing here
        return true;
    }
    bool TakePlainCellAttr(uint32_t kind) {
        if (cellOpen_ || kind == SDC_CELL_ATTR_FORMAT) return false;
        CountCall();
        nextFormat_ = DisplayFormat::plain;
        return true;
    }
    bool TakeNumberCell(const void* block) {
        if (cellOpen_) return false;
        CountCall();
        OpenNumberCell(block);
        return true;
    }
    // What a routine threw: the reading ends, and the one who asked for it
    // learns of the failure (RethrowFailure) once the filter is out of the way.
    void Fail(std::exception_ptr failure);
    [[nodiscard]] bool failed() const { return failed_; }
    void RethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // Where the characters of OutChar go at the moment.
    enum class TextTarget { none, cell, property, fieldName, format };

    // Inline: a number cell, the common case, goes straight into the sheet;
    // every other cell, and a number kept from nothing, goes the long way.
    [[gnu::always_inline]] void CommitCell() {
        if (!cellOpen_) return;
        if (cell_.kind == CellKind::number && !stopped_ && assembler_.has_value() && target_ != TextTarget::cell)
            [[likely]] {
            cellOpen_ = false;
            sheetCellsSeen_ = true;
            CountNumberCell();
            assembler_->PutNumber(cell_.number, cell_.format);
            return;
        }
        CommitOtherCell();
    }
    void CommitOtherCell();
    void OpenNumberCell(const void* block) {
        cellOpen_ = true;
        // Fields set one by one: the text, unused by a number, keeps its
        // buffer for the next text cell.
        cell_.kind = CellKind::number;
        cell_.format = nextFormat_;
        cell_.number = 0;
        nextFormat_ = DisplayFormat::plain;
        if (block != nullptr) std::memcpy(&cell_.number, block, sizeof cell_.number);
    }
    // A cell still open when the next call begins another: the filter ends
    // every cell with its break first, so this is rare and out of line.
    void CloseOpenCell() {
        if (cellOpen_) [[unlikely]] CommitCellOutOfLine();
    }
    [[gnu::noinline]] void CommitCellOutOfLine();
    void FinishSheet();
    void CommitProperty();
    // Counted for the limits on every cell: the check stays inline, the rare
    // case where a limit is passed goes out of line.
    void Count(uint64_t cells, uint64_t textBytes) {
        cells_ += cells;
        textBytes_ += textBytes;
        if (cells_ > limits.maxCells || textBytes_ > limits.maxTextBytes) [[unlikely]] LimitPassed();
    }
    // Count(1, 0) for a number cell, which adds no text bytes.
    void CountNumberCell() {
        if (++cells_ > limits.maxCells) [[unlikely]] LimitPassed();
    }
    void LimitPassed();

    DocumentListener& listener_;
    TextDecoder& decoder_;
    DocumentHeader header_;
    bool headerSent_ = false;

    // The section being announced or read.
    bool sectionOpen_ = false;
    SheetSummary summary_;
    uint32_t headings_ = 0;
    uint32_t sectionsSeen_ = 0;
    std::optional<SheetAssembler> assembler_;

    // The cell between its first call and its OutBreak(4).
    bool cellOpen_ = false;
    Cell cell_;
    DisplayFormat nextFormat_ = DisplayFormat::plain;
    CellArray<uint16_t> cellText_;  // kept between cells, so that it rarely grows

    // The property run between OutTagBegin and OutTagEnd.
    TextTarget target_ = TextTarget::none;
    TextTarget runTarget_ = TextTarget::none;  // what a nested run returns to
    uint32_t propertyNumber_ = 0;
    std::vector<uint16_t> propertyText_;
    std::vector<uint16_t> fieldNameText_;

    int lastVersionRank_ = 0;
    uint32_t definedTexts_ = 0;
    uint64_t cellEnds_ = 0;

    uint64_t cells_ = 0;
    uint64_t textBytes_ = 0;
    uint64_t keptTextBytes_ = 0;  // of the sheet being read
    LimitReached limitReached_ = LimitReached::none;
    std::vector<SheetSummary> lastRowSheets_;
    bool sheetCellsSeen_ = false;
    std::exception_ptr failure_;
    bool failed_ = false;
    // A limit passed or a routine failed: no cell is kept any more, and every
    // chunk ends at its next cell.
    bool stopped_ = false;
};

}  // namespace sdchost
