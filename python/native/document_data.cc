#include "document_data.h"

#include "charset/text_decoder.h"
#include "archive/encoding_check.h"
#include "render/value_text.h"

namespace sdcpython {
namespace {

// Keeps every summary and the sheets the selection asks for. The sheet that
// ends belongs to the section announced last.
class CollectingListener final : public sdchost::DocumentListener {
public:
    CollectingListener(DocumentData& data, const SheetSelection& selection) : data_(data), selection_(selection) {}

    void OnHeader(const sdchost::DocumentHeader& header) override { data_.header = header; }
    bool OnSheetStart(const sdchost::SheetSummary& summary) override {
        data_.summaries.push_back(summary);
        data_.sheets.emplace_back();
        return selection_.Wants(static_cast<uint32_t>(data_.summaries.size() - 1), summary.name);
    }
    void OnSheet(sdchost::Sheet& sheet) override {
        if (!data_.sheets.empty()) data_.sheets.back() = std::move(sheet);
    }

private:
    DocumentData& data_;
    const SheetSelection& selection_;
};

}  // namespace

std::string DocumentData::UsedRangeAt(size_t position) const {
    if (const auto& sheet = sheets[position]) {
        const sdchost::UsedExtent used = sheet->usedExtent();
        return sdchost::UsedRange(used.rows, used.columns);
    }
    // A sheet not read: the range its section announced (a row count of 0 is 65536 rows).
    const sdchost::SheetSummary& summary = summaries[position];
    return sdchost::UsedRange(summary.rowCount == 0 ? sdchost::SheetCells::kMostRows : summary.rowCount,
                              summary.columnCount);
}

bool ReadDocumentData(const DocumentSource& source, const std::string& encoding, const SheetSelection& selection,
                      DocumentData& data, std::string& error) {
    auto decoder = sdchost::TextDecoder::Create(encoding, error);
    if (!decoder) return false;
    // The command refuses these sets too: each text is a string of 8-bit
    // characters, and a set that joins bytes would garble every one of them.
    if (!sdctool::IsSingleByte(*decoder)) {
        error = "encoding takes a single-byte character set (the documents' texts are 8-bit), not '" + encoding + "'";
        return false;
    }
    data.name = source.name;
    CollectingListener listener(data, selection);
    const sdctool::ReadSettings settings;
    data.result = source.inMemory
                      ? sdctool::ReadDocumentImage(source.image, source.name, sdctool::LinkedFilter(), listener,
                                                   *decoder, settings)
                      : sdctool::ReadDocument(source.name, sdctool::LinkedFilter(), listener, *decoder, settings);
    return true;
}

}  // namespace sdcpython
