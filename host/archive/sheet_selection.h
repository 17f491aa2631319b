// The sheets of --sheet and --sheet-name, for every command but csv (which
// writes its one sheet by itself): a writer or listener hears of the chosen
// sheets only, in the document's order, and a choice no sheet met fails the
// document with the sheets there are.
#pragma once

#include "archive/archive_settings.h"
#include "archive/output_formats.h"

#include <memory>
#include <string>
#include <vector>

namespace sdctool {

class SheetSelection final : public DocumentWriter {
public:
    // Over `listener`; its Start and Finish too when it is `writer`.
    SheetSelection(std::vector<SheetPick> picks, sdchost::DocumentListener& listener, std::string documentPath,
                   DocumentWriter* writer = nullptr);

    DocumentResult Start() override { return writer_ != nullptr ? writer_->Start() : DocumentResult{}; }
    void OnHeader(const sdchost::DocumentHeader& header) override { listener_.OnHeader(header); }
    bool OnSheetStart(const sdchost::SheetSummary& summary) override;
    void OnSheet(sdchost::Sheet& sheet) override;
    [[nodiscard]] bool WantsMoreSheets() const override;
    DocumentResult Finish(const DocumentResult& reading) override;

private:
    std::vector<SheetPick> picks_;
    std::vector<bool> met_;
    sdchost::DocumentListener& listener_;
    std::string path_;
    DocumentWriter* writer_;
    bool current_ = false;  // the sheet started is one of the chosen
    std::vector<std::string> names_;
};

// `writer` itself without a choice of sheets, else wrapped in a selection.
[[nodiscard]] std::unique_ptr<DocumentWriter> SelectSheets(const ArchiveSettings& options,
                                                           std::unique_ptr<DocumentWriter> writer,
                                                           const std::string& documentPath);

}  // namespace sdctool
