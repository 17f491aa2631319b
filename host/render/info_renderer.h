// A short human-readable account of a document: its file type, properties,
// versions and each sheet's position, name and used range.
#pragma once

#include "model/document_model.h"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace sdchost {

// A sheet as info shows it: its section's summary and the extent of its values.
struct SheetOverview {
    SheetSummary summary;
    UsedExtent used;
};

void WriteInfo(std::ostream& out, const DocumentHeader& header, const std::vector<SheetOverview>& sheets);

// The same as one JSON object, for indexing: "path", "fileType",
// "properties", "versions" (as json writes them) and "sheets", each with its
// "number" (from 1), "name", "usedRange" (null without values), "rows" and
// "columns".
void AppendInfoJson(std::string& out, std::string_view path, const DocumentHeader& header,
                    const std::vector<SheetOverview>& sheets);

// Reads every sheet's cells for its used extent, one sheet at a time, and
// keeps only the extent.
class InfoListener final : public DocumentListener {
public:
    void OnHeader(const DocumentHeader& header) override { header_ = header; }
    bool OnSheetStart(const SheetSummary& summary) override {
        sheets_.push_back({summary, {}});
        return true;
    }
    void OnSheet(Sheet& sheet) override {
        if (!sheets_.empty()) sheets_.back().used = sheet.usedExtent();
    }

    [[nodiscard]] const DocumentHeader& header() const { return header_; }
    [[nodiscard]] const std::vector<SheetOverview>& sheets() const { return sheets_; }

private:
    DocumentHeader header_;
    std::vector<SheetOverview> sheets_;
};

}  // namespace sdchost
