// A document as an OpenDocument spreadsheet (ODS), written with libgsf: a zip
// package (gsf_outfile_zip) whose parts are written by GsfXMLOut, "mimetype"
// first and stored as the format requires. Each sheet goes into content.xml
// as it arrives, so no more than one sheet is held at a time.
//
// Numbers are float cells (exact), texts string cells with a paragraph per
// line (wrapped where there are several), date, time and date-time numbers
// date and time values shown as yyyy-mm-dd, hh:mm:ss and yyyy-mm-dd
// hh:mm:ss, NaN and the infinities the error #NUM!. Sheet names are kept but
// for characters XML cannot hold, blank names and repeats.
#pragma once

#include "model/document_model.h"
#include "render/workbook_properties.h"
#include "render/workbook_sheet_names.h"
#include "render/workbook_stop.h"

#include <map>

#include <string>
#include <utility>
#include <vector>

struct _GsfOutput;
struct _GsfOutfile;
struct _GsfXMLOut;

namespace sdchost {

// libgsf makes its classes on first use, which is not safe from several
// threads at once: this makes them, once. Call it before threads that write
// workbooks start (each writer calls it too).
void PrepareOdsWriters();

class OdsWorkbookWriter final : public DocumentListener {
public:
    // `path`: the file to create (or truncate) and write. The writer gives
    // up once `stop` is due.
    explicit OdsWorkbookWriter(std::string path, WorkbookStop stop = {});
    ~OdsWorkbookWriter() override;
    OdsWorkbookWriter(const OdsWorkbookWriter&) = delete;
    OdsWorkbookWriter& operator=(const OdsWorkbookWriter&) = delete;

    void OnHeader(const DocumentHeader& header) override;
    void OnSheet(Sheet& sheet) override;
    [[nodiscard]] bool WantsMoreSheets() const override { return error_.empty(); }

    // Writes the remaining parts and closes the package; false with what
    // went wrong.
    [[nodiscard]] bool Finish(std::string& error);
    // Whether it failed because `stop` was due.
    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    [[nodiscard]] bool Going();
    void StartContent();
    void WriteColumns(const Sheet& sheet, const std::map<uint32_t, uint32_t>& widths);
    void WriteRow(const Sheet& sheet, uint32_t row, uint32_t lines);
    void WriteCell(const CellView& cell);
    void WriteNumber(const CellView& cell);
    void WriteText(std::string_view text);
    void WriteMeta();
    void WriteStyles();
    void WriteManifest();
    [[nodiscard]] bool ClosePart(_GsfOutput* part);
    [[nodiscard]] std::string FailureOf(_GsfOutput* part, const char* otherwise) const;
    void HandOnPending();

    WorkbookStop stop_;
    _GsfOutput* sink_ = nullptr;
    _GsfOutfile* package_ = nullptr;
    _GsfOutput* content_ = nullptr;
    _GsfOutput* pending_ = nullptr;  // content.xml not yet handed to the package
    _GsfXMLOut* xml_ = nullptr;      // of content.xml, into pending_
    uint32_t dateBase_ = kDefaultDateBase;
    WorkbookProperties properties_;
    WorkbookSheetNames names_{SheetNameRules::ods};
    std::vector<std::pair<uint32_t, std::string>> renamed_;  // position and original name
    uint32_t sheets_ = 0;
    std::string error_;
    bool stopped_ = false;
};

}  // namespace sdchost
