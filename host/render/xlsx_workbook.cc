#include "render/xlsx_workbook.h"

#include "render/value_text.h"
#include "render/workbook_columns.h"
#include "render/xlsx_core_properties.h"
#include "render/xlsx_deflate_level.h"
#include "render/xlsx_exact_numbers.h"
#include "render/xlsx_texts.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <set>

namespace sdchost {
namespace {

// Day numbers of the 1900 date system. It counts 1900-02-29, a day that was
// not, so days before 1900-03-01 are one less than days counted from
// 1899-12-30, and 1900-01-01 is day 1.
constexpr double kFirstDayCountedRight = 61;
constexpr double kFirstDay = 2;               // 1900-01-01 counted from 1899-12-30
constexpr double kDayAfterLastDay = 2958466;  // 9999-12-31 is the last day
constexpr const char* kNumberError = "#NUM!";
constexpr const char* kNumberErrorFormula = "=#NUM!";
// libxlsxwriter's limit for a custom property's name and text.
constexpr size_t kLongestCustomText = 255;
// Beyond this much XML in the package's parts, ZIP64 is needed for sizes
// over 4 GiB; a cell takes at most this many bytes of XML beside its text.
constexpr uint64_t kPlainZipBytes = uint64_t{1} << 31;
constexpr uint64_t kCellXmlBytes = 64;
// How often the cells written look at the clock.
constexpr uint64_t kCellsBetweenStops = 4096;
// A row's height for each line of its text, in points, at the default font.
constexpr double kLineHeight = 15;

constexpr const char* kDisplayFormats[] = {nullptr, "yyyy-mm-dd", "hh:mm:ss", "yyyy-mm-dd hh:mm:ss"};

// The start of a UTF-8 text of at most `units` UTF-16 units, cut at a
// character's start.
std::string_view CutUtf16(std::string_view utf8, size_t units) {
    if (utf8.size() <= units) return utf8;  // every unit takes a byte at least
    size_t used = 0;
    size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const size_t width = length == 4 ? 2 : 1;
        if (used + width > units) break;
        used += width;
        at += length;
    }
    return utf8.substr(0, std::min(at, utf8.size()));
}

lxw_datetime DateTimeOf(const CalendarDate& date) { return {date.year, date.month, date.day, 0, 0, 0}; }

}  // namespace

std::optional<double> XlsxDateValue(double days, DisplayFormat format, uint32_t dateBase) {
    if (!std::isfinite(days)) return std::nullopt;
    const double value = days + (static_cast<double>(dateBase) - static_cast<double>(kDefaultDateBase));
    if (value >= kDayAfterLastDay) return std::nullopt;
    if (format == DisplayFormat::time) return value >= 0 ? std::optional(value) : std::nullopt;
    if (value >= kFirstDayCountedRight) return value;
    if (value >= kFirstDay) return value - 1;
    return std::nullopt;
}

XlsxWorkbookWriter::XlsxWorkbookWriter(std::string path, WorkbookStop stop) : stop_(stop), scratch_(stop) {
    UseExactXlsxNumbers();
    if (!FastXlsxDeflate() || !XlsxPackingHooksReady()) {
        error_ = "cannot find the zip library's functions";
        return;
    }
    if (!scratch_.Open(error_)) return;
    const XlsxScratchScope scope(&scratch_);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    workbook_ = workbook_new_opt(path.c_str(), &options);
    if (workbook_ == nullptr) {
        error_ = "cannot start the workbook";
        return;
    }
    for (int format = 1; format <= 3; ++format) {
        dateFormats_[format] = workbook_add_format(workbook_);
        format_set_num_format(dateFormats_[format], kDisplayFormats[format]);
    }
    wrapped_ = workbook_add_format(workbook_);
    format_set_text_wrap(wrapped_);
}

XlsxWorkbookWriter::~XlsxWorkbookWriter() {
    const XlsxScratchScope scope(&scratch_);
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

bool XlsxWorkbookWriter::Going() {
    if (!error_.empty()) return false;
    if (!scratch_.failure().empty()) {  // a temporary file that cannot be written ends the workbook at once
        stopped_ = scratch_.stopped();
        error_ = scratch_.failure();
        return false;
    }
    if (stop_.Due()) {
        stopped_ = true;
        error_ = "stopped";
        return false;
    }
    return true;
}

void XlsxWorkbookWriter::Check(int result) {
    if (result != LXW_NO_ERROR && error_.empty()) error_ = lxw_strerror(static_cast<lxw_error>(result));
}

void XlsxWorkbookWriter::OnHeader(const DocumentHeader& header) {
    dateBase_ = header.dateBase;
    properties_ = WorkbookPropertiesOf(header);
}

void XlsxWorkbookWriter::OnSheet(Sheet& sheet) {
    if (!Going()) return;
    const XlsxScratchScope scope(&scratch_);
    const uint32_t position = sheets_++;
    const std::string name = names_.Assign(sheet.summary.name, position);
    if (name != sheet.summary.name) renamed_.emplace_back(position, sheet.summary.name);
    worksheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (worksheet_ == nullptr) {
        error_ = scratch_.failure().empty() ? "cannot add the sheet \"" + name + "\"" : scratch_.failure();
        return;
    }
    const SheetColumns columns = ColumnWidths(sheet);
    uint64_t untilStop = kCellsBetweenStops;
    for (uint32_t row = 0; row < sheet.usedExtent().rows && error_.empty(); ++row) {
        if (columns.lineBreaks) {
            // Before the row's cells: the library writes a row out once the next begins.
            if (const uint32_t lines = RowLines(sheet, row, columns.widths); lines > 1) {
                Check(worksheet_set_row(worksheet_, static_cast<lxw_row_t>(row), lines * kLineHeight, nullptr));
            }
        }
        for (const PlacedCell& placed : sheet.cells.Row(row)) {
            if (placed.column >= sheet.usedExtent().columns) break;  // columns ascend within a row
            if (placed.column >= LXW_COL_MAX) {
                error_ = "sheet \"" + name + "\" has cells beyond the 16384 columns of an XLSX sheet";
                return;
            }
            WriteCell(row, placed.column, placed.cell);
            if (--untilStop == 0) {
                untilStop = kCellsBetweenStops;
                if (!Going()) return;
            }
        }
    }
    for (const auto& [column, width] : columns.widths) {
        if (column >= LXW_COL_MAX) break;
        Check(worksheet_set_column(worksheet_, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column), width,
                                   nullptr));
    }
}

void XlsxWorkbookWriter::WriteCell(uint32_t row, uint32_t column, const CellView& cell) {
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(column);
    switch (cell.kind) {
    case CellKind::empty: return;
    case CellKind::number: WriteNumber(row, column, cell); break;
    case CellKind::text: {
        if (cell.text.empty()) return;
        const std::string text = CutXlsxText(XlsxText(CutUtf16(cell.text, kLongestXlsxText)), kLongestXlsxText);
        const bool lines = text.find('\n') != std::string::npos;
        Check(worksheet_write_string(worksheet_, r, c, text.c_str(), lines ? wrapped_ : nullptr));
        textBytes_ += text.size();
        break;
    }
    }
    ++cellsWritten_;
}

void XlsxWorkbookWriter::WriteNumber(uint32_t row, uint32_t column, const CellView& cell) {
    const auto r = static_cast<lxw_row_t>(row);
    const auto c = static_cast<lxw_col_t>(column);
    if (!std::isfinite(cell.number)) {
        // The format has no such numbers; a spreadsheet program shows the
        // error a calculation that gave one would show.
        Check(worksheet_write_formula_str(worksheet_, r, c, kNumberErrorFormula, nullptr, kNumberError));
        return;
    }
    if (cell.format == DisplayFormat::plain) {
        Check(worksheet_write_number(worksheet_, r, c, cell.number, nullptr));
        return;
    }
    if (const auto value = XlsxDateValue(cell.number, cell.format, dateBase_)) {
        Check(worksheet_write_number(worksheet_, r, c, *value, dateFormats_[static_cast<int>(cell.format)]));
    } else if (const auto text = DayNumberText(cell.number, cell.format, dateBase_)) {
        // A day the 1900 date system lacks keeps its date as text.
        Check(worksheet_write_string(worksheet_, r, c, text->c_str(), nullptr));
    } else {
        Check(worksheet_write_number(worksheet_, r, c, cell.number, nullptr));
    }
}

// The properties core.xml has no place for, as custom properties (core.xml
// itself is written by XlsxCoreProperties).
void XlsxWorkbookWriter::SetProperties() {
    std::set<std::string> names;
    const auto named = [&](const std::string& name, std::string& written) {
        written = CutXlsxText(XlsxText(name), kLongestCustomText);
        return names.insert(written).second;
    };
    std::string name;
    const auto text = [&](const std::string& original, const std::string& value) {
        if (!named(original, name)) return;
        Check(workbook_set_custom_property_string(workbook_, name.c_str(),
                                                  CutXlsxText(XlsxText(value), kLongestCustomText).c_str()));
    };
    const auto date = [&](const std::string& original, const CalendarDate& value) {
        if (!named(original, name)) return;
        lxw_datetime when = DateTimeOf(value);
        Check(workbook_set_custom_property_datetime(workbook_, name.c_str(), &when));
    };
    if (!properties_.editingTime.empty()) text("editingTime", properties_.editingTime);
    for (const auto& [position, original] : renamed_) AddOriginalSheetName(properties_, position, original);
    for (const ExtraProperty& extra : properties_.extra) {
        switch (extra.kind) {
        case ExtraProperty::Kind::text: text(extra.name, extra.text); break;
        case ExtraProperty::Kind::date: date(extra.name, extra.date); break;
        }
    }
}

bool XlsxWorkbookWriter::Finish(std::string& error) {
    if (workbook_ != nullptr && Going()) {
        const XlsxScratchScope scope(&scratch_);
        SetProperties();
        const std::string core = XlsxCoreProperties(properties_);
        const XlsxCorePropertiesScope coreScope(core);
        // Parts beyond 4 GiB need ZIP64, which older readers lack: only then.
        if (cellsWritten_ * kCellXmlBytes + textBytes_ > kPlainZipBytes) workbook_->options.use_zip64 = LXW_TRUE;
        errno = 0;
        const lxw_error closed = workbook_close(workbook_);
        const int closeErrno = errno;
        workbook_ = nullptr;
        // The library checks none of its temporary files' writes: what went
        // wrong there counts first, as the reason of whatever followed.
        if (scratch_.stopped()) {
            stopped_ = true;
            error_ = "stopped";
        } else if (!scratch_.failure().empty() && error_.empty()) {
            error_ = scratch_.failure();
        }
        if (closed == LXW_ERROR_ZIP_FILE_OPERATION && closeErrno != 0 && error_.empty()) {
            // The package's own file could not be written: the system's reason says why.
            error_ = std::strerror(closeErrno);
        }
        Check(closed);
    }
    if (!stopped_ && stop_.Due()) {
        stopped_ = true;
        if (error_.empty()) error_ = "stopped";
    }
    error = error_;
    return error_.empty();
}

}  // namespace sdchost
