// A document as an XLSX workbook, written by libxlsxwriter in its constant
// memory mode: each sheet's rows go out in order as the sheet arrives, so no
// more than one sheet is held at a time.
//
// Numbers are numbers (exact), texts inline strings (wrapped where they hold
// a line break; control characters in the _xHHHH_ form, XlsxText), date,
// time and date-time numbers date values shown as yyyy-mm-dd, hh:mm:ss and
// yyyy-mm-dd hh:mm:ss, NaN and the infinities the error #NUM!. Sheet names
// follow the format's rules (WorkbookSheetNames); an original name the
// workbook could not keep is a custom property. Columns are as wide as their
// dates and texts need, rows as tall as their wrapped texts. core.xml is
// XlsxCoreProperties'; the library's temporary files are XlsxScratchFiles.
#pragma once

#include "model/document_model.h"
#include "render/workbook_properties.h"
#include "render/workbook_sheet_names.h"
#include "render/workbook_stop.h"
#include "render/xlsx_scratch_files.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct lxw_workbook;
struct lxw_format;
struct lxw_worksheet;

namespace sdchost {

// The most characters (UTF-16 units) an XLSX cell text can have; a longer
// text is cut there.
inline constexpr size_t kLongestXlsxText = 32767;

// The day number of an XLSX date value (1900 date system) for a day number
// counted from the Julian day `dateBase`; nothing when that system has no
// such date (before 1900-01-01, after 9999-12-31). Times of day need only a
// value of 0 or more.
[[nodiscard]] std::optional<double> XlsxDateValue(double days, DisplayFormat format, uint32_t dateBase);

class XlsxWorkbookWriter final : public DocumentListener {
public:
    // `path`: where libxlsxwriter creates (or truncates) the workbook; it
    // writes the file only at Finish. The writer gives up once `stop` is due.
    explicit XlsxWorkbookWriter(std::string path, WorkbookStop stop = {});
    ~XlsxWorkbookWriter() override;
    XlsxWorkbookWriter(const XlsxWorkbookWriter&) = delete;
    XlsxWorkbookWriter& operator=(const XlsxWorkbookWriter&) = delete;

    void OnHeader(const DocumentHeader& header) override;
    void OnSheet(Sheet& sheet) override;
    [[nodiscard]] bool WantsMoreSheets() const override { return error_.empty(); }

    // Writes the properties and the workbook; false with what went wrong.
    [[nodiscard]] bool Finish(std::string& error);
    // Whether it failed because `stop` was due.
    [[nodiscard]] bool stopped() const { return stopped_; }

private:
    [[nodiscard]] bool Going();
    void WriteCell(uint32_t row, uint32_t column, const CellView& cell);
    void WriteNumber(uint32_t row, uint32_t column, const CellView& cell);
    void Check(int result);
    void SetProperties();

    WorkbookStop stop_;
    XlsxScratchFiles scratch_;  // outlives the workbook, whose temporary files it holds
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* worksheet_ = nullptr;
    lxw_format* dateFormats_[4] = {};  // by DisplayFormat; [plain] unused
    lxw_format* wrapped_ = nullptr;
    uint32_t dateBase_ = kDefaultDateBase;
    WorkbookProperties properties_;
    WorkbookSheetNames names_{SheetNameRules::xlsx};
    std::vector<std::pair<uint32_t, std::string>> renamed_;  // position and original name
    uint32_t sheets_ = 0;
    uint64_t cellsWritten_ = 0;
    uint64_t textBytes_ = 0;
    std::string error_;
    bool stopped_ = false;
};

}  // namespace sdchost
