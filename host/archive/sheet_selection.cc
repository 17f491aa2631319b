#include "archive/sheet_selection.h"

#include "archive/message_text.h"

#include <algorithm>
#include <charconv>

namespace sdctool {
namespace {

// A --sheet of digits only counts sheets from 1; anything else is a name.
bool Matches(const SheetPick& pick, const sdchost::SheetSummary& summary) {
    if (!pick.byName) {
        uint64_t number = 0;
        const char* end = pick.text.data() + pick.text.size();
        const auto read = std::from_chars(pick.text.data(), end, number);
        if (read.ec == std::errc() && read.ptr == end) return number == uint64_t{summary.index} + 1;
    }
    return summary.name == pick.text;
}

// The selection owns the writer it wraps.
class OwningSelection final : public DocumentWriter {
public:
    OwningSelection(const ArchiveSettings& options, std::unique_ptr<DocumentWriter> writer, const std::string& path)
        : writer_(std::move(writer)), selection_(options.sheets, *writer_, path, writer_.get()) {}
    DocumentResult Start() override { return selection_.Start(); }
    void OnHeader(const sdchost::DocumentHeader& header) override { selection_.OnHeader(header); }
    bool OnSheetStart(const sdchost::SheetSummary& summary) override { return selection_.OnSheetStart(summary); }
    void OnSheet(sdchost::Sheet& sheet) override { selection_.OnSheet(sheet); }
    [[nodiscard]] bool WantsMoreSheets() const override { return selection_.WantsMoreSheets(); }
    DocumentResult Finish(const DocumentResult& reading) override { return selection_.Finish(reading); }

private:
    std::unique_ptr<DocumentWriter> writer_;
    SheetSelection selection_;
};

}  // namespace

SheetSelection::SheetSelection(std::vector<SheetPick> picks, sdchost::DocumentListener& listener,
                               std::string documentPath, DocumentWriter* writer)
    : picks_(std::move(picks)),
      met_(picks_.size(), false),
      listener_(listener),
      path_(std::move(documentPath)),
      writer_(writer) {}

bool SheetSelection::OnSheetStart(const sdchost::SheetSummary& summary) {
    names_.push_back(summary.name);
    current_ = picks_.empty();  // no choice: every sheet
    for (size_t i = 0; i < picks_.size(); ++i) {
        if (!Matches(picks_[i], summary)) continue;
        met_[i] = true;
        current_ = true;
    }
    // A sheet not chosen is passed over: its cells are not even kept.
    return current_ && listener_.OnSheetStart(summary);
}

void SheetSelection::OnSheet(sdchost::Sheet& sheet) {
    if (current_) listener_.OnSheet(sheet);
}

bool SheetSelection::WantsMoreSheets() const {
    // Once every choice is met no later sheet is wanted (a name is met once
    // in a document whose sheets' names differ; a later twin is left out).
    if (!picks_.empty() && std::all_of(met_.begin(), met_.end(), [](bool met) { return met; })) return false;
    return listener_.WantsMoreSheets();
}

DocumentResult SheetSelection::Finish(const DocumentResult& reading) {
    DocumentResult result = writer_ != nullptr ? writer_->Finish(reading) : reading;
    if (result.status != kExitSuccess) return result;
    for (size_t i = 0; i < picks_.size(); ++i) {
        if (met_[i]) continue;
        return {kExitUsage, DocumentName(path_) + ": no sheet " + QuotedName(picks_[i].text) +
                                " (sheets with cells: " + SheetList(names_) + ")"};
    }
    return result;
}

std::unique_ptr<DocumentWriter> SelectSheets(const ArchiveSettings& options, std::unique_ptr<DocumentWriter> writer,
                                             const std::string& documentPath) {
    if (options.sheets.empty()) return writer;
    return std::make_unique<OwningSelection>(options, std::move(writer), documentPath);
}

}  // namespace sdctool
