// The host's output routines for reading a document into the document model:
// every call the filter makes is turned into cells, texts, properties and
// sheet boundaries, handed on to a DocumentListener sheet by sheet.
#pragma once

#include "conversation/conversation.h"
#include "model/document_model.h"
#include "model/sheet_assembler.h"
#include "charset/text_decoder.h"

#include <optional>
#include <vector>

namespace sdchost {

class RoutineSink final : public ConversationHost {
public:
    RoutineSink(DocumentListener& listener, TextDecoder& decoder);

    void RegisterWith(FilterProc* proc, const FilterEntries& entries) override;
    void OnFileInfo(const FileInfo& info) override;
    [[nodiscard]] bool WantsCurrentSection() const override { return assembler_.has_value(); }
    [[nodiscard]] bool WantsMoreSections() const override { return listener_.WantsMoreSheets(); }
    void OnConversationEnd() override;

    // Answer 1 to every n-th end-of-cell break (0: never), so that chunks end
    // there; the model must come out the same however the chunks fall.
    uint64_t stopEvery = 0;

    [[nodiscard]] const DocumentHeader& header() const { return header_; }

    // The routines, one per call the filter makes (public for the routine table).
    void OnChar(uint16_t character);
    void OnSpecial(uint16_t code);
    int32_t OnBreak(uint16_t kind);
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

private:
    // Where the characters of OutChar go at the moment.
    enum class TextTarget { none, cell, property, fieldName, format };

    void CommitCell();
    void FinishSheet();
    void CommitProperty();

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
    std::vector<uint16_t> cellText_;

    // The property run between OutTagBegin and OutTagEnd.
    TextTarget target_ = TextTarget::none;
    TextTarget runTarget_ = TextTarget::none;  // what a nested run returns to
    uint32_t propertyNumber_ = 0;
    std::vector<uint16_t> propertyText_;
    std::vector<uint16_t> fieldNameText_;

    int lastVersionRank_ = 0;
    uint32_t definedTexts_ = 0;
    uint64_t cellEnds_ = 0;
};

}  // namespace sdchost
