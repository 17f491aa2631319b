// A short human-readable account of a document: its file type, properties,
// versions and each sheet's position, name and used range. Needs no cells.
#pragma once

#include "model/document_model.h"

#include <ostream>
#include <vector>

namespace sdchost {

void WriteInfo(std::ostream& out, const DocumentHeader& header, const std::vector<SheetSummary>& sheets);

class InfoListener final : public DocumentListener {
public:
    void OnHeader(const DocumentHeader& header) override { header_ = header; }
    // The section start tells all there is to show; the cells are not read.
    bool OnSheetStart(const SheetSummary& summary) override {
        sheets_.push_back(summary);
        return false;
    }

    [[nodiscard]] const DocumentHeader& header() const { return header_; }
    [[nodiscard]] const std::vector<SheetSummary>& sheets() const { return sheets_; }

private:
    DocumentHeader header_;
    std::vector<SheetSummary> sheets_;
};

}  // namespace sdchost
