/*
 * Writes a workbook in the OpenDocument spreadsheet format: a zip package made by libgsf, into
 * which the sheets go one at a time as they arrive. The constructor opens the file and stores the
 * mimetype part, the first sheet starts content.xml with its styles, and Finish closes it and adds
 * styles.xml, meta.xml and the manifest. Cell XML passes from xml_ into the memory of pending_ and
 * from there in pieces to content_, package_ and sink_. The first failure or a stop is kept in
 * error_, after which sheets are passed over, and Finish hands the text to the caller.
 */
#include "render/ods_workbook.h"

#include "compound/gsf_session.h"
#include "render/value_text.h"
#include "render/workbook_columns.h"

#include <gsf/gsf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace sdchost {
namespace {

constexpr const char* kMimeType = "application/vnd.oasis.opendocument.spreadsheet";
constexpr const char* kOdfVersion = "1.2";
constexpr const char* kGenerator = "sdcfilter";
constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";
constexpr const char* kNumberError = "#NUM!";
constexpr const char* kNumberErrorFormula = "of:=#NUM!";
constexpr int64_t kSecondsPerDay = 86400;
// zlib's Z_BEST_SPEED for the sheets' part: on sheet XML about half the time
// of the default level, for a tenth more bytes.
constexpr int kContentDeflateLevel = 1;
// content.xml is collected in pieces of about this size before it goes to
// the package: the zip writer checksums and deflates each write it gets,
// and GsfXMLOut makes several for every cell.
constexpr gsf_off_t kPendingBytes = gsf_off_t{1} << 18;

struct Namespace {
    const char* prefix;
    const char* uri;
};
constexpr Namespace kOffice{"xmlns:office", "urn:oasis:names:tc:opendocument:xmlns:office:1.0"};
constexpr Namespace kStyle{"xmlns:style", "urn:oasis:names:tc:opendocument:xmlns:style:1.0"};
constexpr Namespace kText{"xmlns:text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"};
constexpr Namespace kTable{"xmlns:table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"};
constexpr Namespace kNumber{"xmlns:number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"};
constexpr Namespace kFo{"xmlns:fo", "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"};
constexpr Namespace kOf{"xmlns:of", "urn:oasis:names:tc:opendocument:xmlns:of:1.2"};
constexpr Namespace kMeta{"xmlns:meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"};
constexpr Namespace kDc{"xmlns:dc", "http://purl.org/dc/elements/1.1/"};
constexpr Namespace kManifest{"xmlns:manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"};

// The cell styles of content.xml, by DisplayFormat, and the wrapped text's.
constexpr const char* kCellStyles[] = {nullptr, "ce1", "ce2", "ce3"};
// Indexed by DisplayFormat like kCellStyles, with no entry for a plain number. StartContent ties
// the two together by name, "ce2" pointing at "N2", so both have to change along with the enum.
constexpr const char* kDataStyles[] = {nullptr, "N1", "N2", "N3"};
constexpr const char* kWrappedStyle = "ce4";
// How wide a character is at the default font, and how tall a line. Column
// styles "coN" are N characters wide (N up to kWidestTextColumn), row styles
// "roN" N lines tall (N from 2 to kMostRowLines): a sheet's widths are known
// only when it arrives, after the styles are written.
constexpr double kCentimetresPerCharacter = 0.23;
constexpr double kCentimetresPerLine = 0.45;
// The elements of content.xml open between sheets.
constexpr int kOpenContentElements = 3;
// How often the rows written look at the clock.
constexpr uint32_t kRowsBetweenStops = 1024;

std::string ColumnStyle(uint32_t characters) { return "co" + std::to_string(characters); }
std::string RowStyle(uint32_t lines) { return "ro" + std::to_string(lines); }

void Declare(GsfXMLOut* xml, std::initializer_list<Namespace> namespaces) {
    for (const Namespace& space : namespaces) gsf_xml_out_add_cstr_unchecked(xml, space.prefix, space.uri);
}

std::string Safe(std::string_view text) { return XmlSafeText(text, kReplacementCharacter); }

void Element(GsfXMLOut* xml, const char* name, const std::string& content) {
    if (content.empty()) return;
    gsf_xml_out_simple_element(xml, name, Safe(content).c_str());
}

std::string DateTimeValue(const CalendarDate& date) { return date.Iso() + "T00:00:00"; }

// "PT09H05M07S" for a number of seconds.
std::string Duration(int64_t seconds) {
    // Hours are not folded into days: 32707 seconds give 9, 5 and 7, and 90000 give "PT25H00M00S".
    // Two digits are a minimum, so larger hour counts take more.
    char text[64];
    std::snprintf(text, sizeof text, "PT%02lldH%02lldM%02lldS", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// The parts of a date number in ODS: the value attribute and the text shown.
struct DateParts {
    const char* valueType;
    const char* valueAttribute;
    std::string value;
    std::string shown;
};

// Gives nothing when the number has no date text, or when a time rounds to less than zero seconds;
// WriteNumber then writes the plain number. Otherwise the value attribute is built apart from the
// text shown, because the attribute needs ISO form whatever the cell displays.
std::optional<DateParts> OdsDate(double days, DisplayFormat format, uint32_t dateBase) {
    const auto shown = DayNumberText(days, format, dateBase);
    if (!shown) return std::nullopt;
    if (format == DisplayFormat::time) {
        // A time is a duration; the day's part, if any, counts as hours.
        const auto seconds = static_cast<int64_t>(std::llround(days * kSecondsPerDay));
        if (seconds < 0) return std::nullopt;
        return DateParts{"time", "office:time-value", Duration(seconds), *shown};
    }
    // A date with a time of day keeps it in its value, whatever it shows.
    std::string value = *DayNumberText(days, DisplayFormat::dateTime, dateBase);
    // The shown form parts date and time with a space where the attribute wants a 'T': "2008-12-31
    // 09:05:07" becomes "2008-12-31T09:05:07".
    value[value.find(' ')] = 'T';
    return DateParts{"date", "office:date-value", value, *shown};
}

// An empty text is no value, as in XLSX and CSV.
bool HoldsValue(const CellView& cell) {
    return cell.kind == CellKind::number || (cell.kind == CellKind::text && !cell.text.empty());
}

// Tells whether WriteRow would find anything to write. Columns ascend, so the first cell past the
// used extent ends the search, and a row holding just empty texts counts as empty and joins the
// run of empty rows in OnSheet.
bool HoldsValues(const Sheet& sheet, uint32_t row) {
    for (const PlacedCell& placed : sheet.cells.Row(row)) {
        if (placed.column >= sheet.usedExtent().columns) return false;
        if (HoldsValue(placed.cell)) return true;
    }
    return false;
}

// The time every part is stamped with, the first a zip can hold (as
// libxlsxwriter stamps its parts): the same document gives the same bytes.
GDateTime* PartTime() {
    static GDateTime* const time = g_date_time_new_utc(1980, 1, 1, 0, 0, 0);
    return time;
}

// libgsf's objects are made through GObject's properties, whose tables GLib
// guards with locks of its own (futexes) that the thread checker cannot see:
// the writers make theirs one at a time, under this lock.
std::mutex& ObjectsMade() {
    static std::mutex lock;
    return lock;
}

// The caller holds the lock of ObjectsMade and owns the reference returned, which ClosePart gives
// back. Null when the part could not be made.
GsfOutput* NewPart(GsfOutfile* folder, const char* name) {
    return gsf_outfile_new_child_full(folder, name, FALSE, "modtime", PartTime(), nullptr);
}

}  // namespace

// Sets up what the writers share: libgsf itself, the part time and two GObject classes, for which
// taking and giving back a reference is enough to have GLib initialise them. The constructor calls
// it as well, and std::call_once lets the work happen a single time however many writers start
// together.
void PrepareOdsWriters() {
    static std::once_flag once;
    std::call_once(once, [] {
        EnsureGsfReady();
        (void)PartTime();
        for (GType type : {GSF_OUTFILE_ZIP_TYPE, GSF_XML_OUT_TYPE}) g_type_class_unref(g_type_class_ref(type));
    });
}

// A failure here leaves error_ set and possibly package_ null, yet the object can still be called:
// OnSheet then does nothing and Finish reports the text. What was made up to that point is left
// for the destructor.
OdsWorkbookWriter::OdsWorkbookWriter(std::string path, WorkbookStop stop) : stop_(stop) {
    PrepareOdsWriters();
    const std::lock_guard made(ObjectsMade());
    // Opened here rather than by gsf_output_stdio_new, which writes aside and
    // renames: the file at `path` is the one the caller prepared.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error_ = std::string("cannot create the workbook (") + std::strerror(errno) + ")";
        return;
    }
    // FALSE is for keep_open: closing sink_ closes the FILE too, so nothing else may close `file`
    // from here on.
    sink_ = gsf_output_stdio_new_FILE(path.c_str(), file, FALSE);
    GError* failure = nullptr;
    package_ = gsf_outfile_zip_new(sink_, &failure);
    if (package_ == nullptr) {
        error_ = TakeGsfError(failure, "cannot start the package");
        return;
    }
    // The first part, stored, so that the type can be read at a fixed offset.
    GsfOutput* mimetype = gsf_outfile_new_child_full(package_, "mimetype", FALSE, "compression-level", GSF_ZIP_STORED,
                                                     "modtime", PartTime(), nullptr);
    if (mimetype == nullptr) {
        error_ = "cannot add the mimetype part";
        return;
    }
    gsf_output_puts(mimetype, kMimeType);
    (void)ClosePart(mimetype);
}

// Releases a workbook that Finish did not bring to its end; Finish clears each pointer it has
// released, so after a full run there is nothing left to do. The order goes from the inside out,
// XML writer, buffer, part, package, file, because closing one may still write into the next.
OdsWorkbookWriter::~OdsWorkbookWriter() {
    if (xml_ != nullptr) {
        // A workbook given up between sheets: GsfXMLOut frees only the
        // elements it closed (office:spreadsheet, office:body, the document).
        for (int open = 0; open < kOpenContentElements; ++open) gsf_xml_out_end_element(xml_);
        g_object_unref(xml_);
    }
    if (pending_ != nullptr) {
        gsf_output_close(pending_);
        g_object_unref(pending_);
    }
    if (content_ != nullptr) {
        gsf_output_close(content_);
        g_object_unref(content_);
    }
    if (package_ != nullptr) {
        gsf_output_close(GSF_OUTPUT(package_));
        g_object_unref(package_);
    }
    if (sink_ != nullptr) {
        gsf_output_close(sink_);
        g_object_unref(sink_);
    }
}

// Why a write into `part` failed: its own error, else the file's beneath
// the package (a full disk says so there), else `otherwise`.
std::string OdsWorkbookWriter::FailureOf(GsfOutput* part, const char* otherwise) const {
    for (GsfOutput* output : {part, sink_}) {
        const GError* failure = output != nullptr ? gsf_output_error(output) : nullptr;
        if (failure != nullptr) return failure->message;
    }
    return otherwise;
}

// Takes over the caller's reference: `part` must not be used afterwards, whether or not the close
// succeeded. The message is fetched before the reference is given up, and an error from before is
// kept, so the first failure is the one reported.
bool OdsWorkbookWriter::ClosePart(GsfOutput* part) {
    const bool closed = gsf_output_close(part) != FALSE;
    if (!closed && error_.empty()) error_ = FailureOf(part, "cannot write the package");
    g_object_unref(part);
    return closed;
}

// Has to come before the first sheet: dateBase_ turns the day numbers of cells into dates as they
// are written. The properties wait until Finish, when WriteMeta puts them into meta.xml.
void OdsWorkbookWriter::OnHeader(const DocumentHeader& header) {
    dateBase_ = header.dateBase;
    properties_ = WorkbookPropertiesOf(header);
}

// Opens content.xml and writes what stands ahead of the first sheet, leaving the document, body
// and spreadsheet elements open for OnSheet and Finish; kOpenContentElements counts these three
// for the destructor and must change with them. Called once, by the first sheet or, without
// sheets, by Finish. The lock covers just the making of the objects, as the XML after it goes into
// this writer's own buffer.
void OdsWorkbookWriter::StartContent() {
    std::unique_lock made(ObjectsMade());
    content_ = gsf_outfile_new_child_full(package_, "content.xml", FALSE, "deflate-level", kContentDeflateLevel,
                                          "modtime", PartTime(), nullptr);
    if (content_ == nullptr) {
        error_ = "cannot add content.xml";
        return;
    }
    pending_ = gsf_output_memory_new();
    xml_ = gsf_xml_out_new(pending_);
    made.unlock();
    gsf_xml_out_set_pretty_print(xml_, FALSE);
    gsf_xml_out_start_element(xml_, "office:document-content");
    Declare(xml_, {kOffice, kStyle, kText, kTable, kNumber, kFo, kOf});
    gsf_xml_out_add_cstr_unchecked(xml_, "office:version", kOdfVersion);

    gsf_xml_out_start_element(xml_, "office:automatic-styles");
    const auto part = [&](const char* element, const char* style) {
        gsf_xml_out_start_element(xml_, element);
        gsf_xml_out_add_cstr_unchecked(xml_, "number:style", style);
        gsf_xml_out_end_element(xml_);
    };
    const auto separator = [&](const char* text) { gsf_xml_out_simple_element(xml_, "number:text", text); };
    const auto date = [&] {
        part("number:year", "long");
        separator("-");
        part("number:month", "long");
        separator("-");
        part("number:day", "long");
    };
    const auto time = [&] {
        part("number:hours", "long");
        separator(":");
        part("number:minutes", "long");
        separator(":");
        part("number:seconds", "long");
    };
    // The three tests build each format from its parts: a date gets the first, a time the last,
    // and a date with time both, with a space between. The numbers 1 to 3 are the DisplayFormat
    // values other than plain.
    for (int format = 1; format <= 3; ++format) {
        const bool timeOnly = format == static_cast<int>(DisplayFormat::time);
        gsf_xml_out_start_element(xml_, timeOnly ? "number:time-style" : "number:date-style");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:name", kDataStyles[format]);
        if (format != static_cast<int>(DisplayFormat::time)) date();
        if (format == static_cast<int>(DisplayFormat::dateTime)) separator(" ");
        if (format != static_cast<int>(DisplayFormat::date)) time();
        gsf_xml_out_end_element(xml_);
    }
    for (int format = 1; format <= 3; ++format) {
        gsf_xml_out_start_element(xml_, "style:style");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:name", kCellStyles[format]);
        gsf_xml_out_add_cstr_unchecked(xml_, "style:family", "table-cell");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:data-style-name", kDataStyles[format]);
        gsf_xml_out_end_element(xml_);
    }
    gsf_xml_out_start_element(xml_, "style:style");
    gsf_xml_out_add_cstr_unchecked(xml_, "style:name", kWrappedStyle);
    gsf_xml_out_add_cstr_unchecked(xml_, "style:family", "table-cell");
    gsf_xml_out_start_element(xml_, "style:table-cell-properties");
    gsf_xml_out_add_cstr_unchecked(xml_, "fo:wrap-option", "wrap");
    gsf_xml_out_end_element(xml_);
    gsf_xml_out_end_element(xml_);
    char length[32];
    // A column of 10 characters gets "2.30cm". WriteColumns refers to these styles by the names
    // ColumnStyle gives and caps its widths at the same limit, so that it names no style missing
    // here.
    for (uint32_t characters = 1; characters <= static_cast<uint32_t>(kWidestTextColumn); ++characters) {
        std::snprintf(length, sizeof length, "%.2fcm", characters * kCentimetresPerCharacter);
        gsf_xml_out_start_element(xml_, "style:style");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:name", ColumnStyle(characters).c_str());
        gsf_xml_out_add_cstr_unchecked(xml_, "style:family", "table-column");
        gsf_xml_out_start_element(xml_, "style:table-column-properties");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:column-width", length);
        gsf_xml_out_end_element(xml_);
        gsf_xml_out_end_element(xml_);
    }
    // Starts at 2 because WriteRow gives a row of one line no style. Three lines come to "1.35cm",
    // and use-optimal-row-height is off so that a program keeps this height instead of working out
    // its own.
    for (uint32_t lines = 2; lines <= kMostRowLines; ++lines) {
        std::snprintf(length, sizeof length, "%.2fcm", lines * kCentimetresPerLine);
        gsf_xml_out_start_element(xml_, "style:style");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:name", RowStyle(lines).c_str());
        gsf_xml_out_add_cstr_unchecked(xml_, "style:family", "table-row");
        gsf_xml_out_start_element(xml_, "style:table-row-properties");
        gsf_xml_out_add_cstr_unchecked(xml_, "style:row-height", length);
        gsf_xml_out_add_cstr_unchecked(xml_, "style:use-optimal-row-height", "false");
        gsf_xml_out_end_element(xml_);
        gsf_xml_out_end_element(xml_);
    }
    gsf_xml_out_end_element(xml_);  // office:automatic-styles

    gsf_xml_out_start_element(xml_, "office:body");
    gsf_xml_out_start_element(xml_, "office:spreadsheet");
}

// Asks whether to go on, and remembers a no: once error_ is set it stays set, so later calls
// return false without looking at the clock. stopped_ tells a stop from a failure.
bool OdsWorkbookWriter::Going() {
    if (!error_.empty()) return false;
    if (stop_.Due()) {
        stopped_ = true;
        error_ = "stopped";
        return false;
    }
    return true;
}

// Writes one sheet as a table:table: name, columns, then the rows of the used extent. A sheet is
// passed over once an error stands, and a stop in the middle leaves the part cut short, with
// error_ set so that Finish does not complete it.
void OdsWorkbookWriter::OnSheet(Sheet& sheet) {
    if (!Going() || package_ == nullptr) return;
    if (xml_ == nullptr) StartContent();
    if (!error_.empty()) return;
    const uint32_t position = sheets_++;
    const std::string name = names_.Assign(sheet.summary.name, position);
    if (name != sheet.summary.name) renamed_.emplace_back(position, sheet.summary.name);
    gsf_xml_out_start_element(xml_, "table:table");
    gsf_xml_out_add_cstr(xml_, "table:name", name.c_str());
    const SheetColumns columns = ColumnWidths(sheet);
    WriteColumns(sheet, columns.widths);
    // Empty rows are counted and written as one repeated row once a row with values, or the end,
    // comes. With values in rows 0 and 4, rows 1 to 3 become a single element repeated 3 times,
    // ahead of row 4.
    uint32_t emptyRows = 0;
    const auto writeEmptyRows = [&] {
        if (emptyRows == 0) return;
        // A row holds at least one cell, here one that spans the sheet.
        gsf_xml_out_start_element(xml_, "table:table-row");
        if (emptyRows > 1) gsf_xml_out_add_uint(xml_, "table:number-rows-repeated", emptyRows);
        gsf_xml_out_start_element(xml_, "table:table-cell");
        if (sheet.usedExtent().columns > 1)
            gsf_xml_out_add_uint(xml_, "table:number-columns-repeated", sheet.usedExtent().columns);
        gsf_xml_out_end_element(xml_);
        gsf_xml_out_end_element(xml_);
        emptyRows = 0;
    };
    for (uint32_t row = 0; row < sheet.usedExtent().rows; ++row) {
        if (!HoldsValues(sheet, row)) {
            ++emptyRows;
            continue;
        }
        writeEmptyRows();
        WriteRow(sheet, row, columns.lineBreaks ? RowLines(sheet, row, columns.widths) : 1);
        // Checked after a whole row, so the buffer can pass kPendingBytes by up to the length of
        // one row.
        if (gsf_output_tell(pending_) >= kPendingBytes) HandOnPending();
        // Going also returns false when HandOnPending has failed, so a full disk ends the sheet
        // here just as a stop does.
        if (row % kRowsBetweenStops == 0 && !Going()) {
            gsf_xml_out_end_element(xml_);  // table:table: the writer frees only a closed tree
            return;
        }
    }
    writeEmptyRows();
    gsf_xml_out_end_element(xml_);  // table:table
    HandOnPending();
}

void OdsWorkbookWriter::HandOnPending() {
    // The position, not the size of the memory: after the first round, bytes of earlier pieces may
    // still lie beyond it, and they must not be written twice.
    const gsf_off_t bytes = gsf_output_tell(pending_);
    if (bytes == 0) return;
    const guint8* data = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(pending_));
    if (!gsf_output_write(content_, static_cast<size_t>(bytes), data) && error_.empty()) {
        error_ = FailureOf(content_, "cannot write content.xml");
    }
    // Written again from its start: the memory keeps its size, so no block is
    // allocated twice.
    gsf_output_seek(pending_, 0, G_SEEK_SET);
}

// The columns in runs: those widened for their cells, and the others.
void OdsWorkbookWriter::WriteColumns(const Sheet& sheet, const std::map<uint32_t, uint32_t>& widths) {
    const uint32_t columns = std::max<uint32_t>(sheet.usedExtent().columns, 1);
    const auto run = [&](const std::string& style, uint32_t count) {
        if (count == 0) return;
        gsf_xml_out_start_element(xml_, "table:table-column");
        if (!style.empty()) gsf_xml_out_add_cstr_unchecked(xml_, "table:style-name", style.c_str());
        if (count > 1) gsf_xml_out_add_uint(xml_, "table:number-columns-repeated", count);
        gsf_xml_out_end_element(xml_);
    };
    // With 6 columns and widths for 2 and 3, the runs are 2 plain, 1 styled, none (a count of 0
    // writes nothing), 1 styled and 2 plain, which add up to 6. This rests on std::map giving its
    // keys in ascending order.
    uint32_t next = 0;
    for (const auto& [column, width] : widths) {
        if (column >= columns) break;
        run({}, column - next);
        run(ColumnStyle(std::min(width, static_cast<uint32_t>(kWidestTextColumn))), 1);
        next = column + 1;
    }
    run({}, columns - next);
}

void OdsWorkbookWriter::WriteRow(const Sheet& sheet, uint32_t row, uint32_t lines) {
    gsf_xml_out_start_element(xml_, "table:table-row");
    if (lines > 1) gsf_xml_out_add_cstr_unchecked(xml_, "table:style-name", RowStyle(lines).c_str());
    // Cells go by position alone, so gaps have to be filled: values in columns 1 and 4 give an
    // empty cell for 0, the value, an empty cell repeated 4 - 2 = 2 times, and the value. Columns
    // after the last value are left out.
    uint32_t next = 0;  // the column the next cell element stands for
    for (const PlacedCell& placed : sheet.cells.Row(row)) {
        if (placed.column >= sheet.usedExtent().columns) break;  // columns ascend within a row
        if (!HoldsValue(placed.cell)) continue;
        if (placed.column > next) {
            gsf_xml_out_start_element(xml_, "table:table-cell");
            if (placed.column - next > 1) {
                gsf_xml_out_add_uint(xml_, "table:number-columns-repeated", placed.column - next);
            }
            gsf_xml_out_end_element(xml_);
        }
        WriteCell(placed.cell);
        next = placed.column + 1;
    }
    gsf_xml_out_end_element(xml_);
}

// Reached just for cells that pass HoldsValue, so whatever is not a number is a text with
// something in it. The cell's attributes have to come before WriteText, which opens child
// elements; after that they could no longer be added to the cell.
void OdsWorkbookWriter::WriteCell(const CellView& cell) {
    gsf_xml_out_start_element(xml_, "table:table-cell");
    if (cell.kind == CellKind::number) {
        WriteNumber(cell);
    } else {
        const bool lines = cell.text.find('\n') != std::string_view::npos;
        if (lines) gsf_xml_out_add_cstr_unchecked(xml_, "table:style-name", kWrappedStyle);
        gsf_xml_out_add_cstr_unchecked(xml_, "office:value-type", "string");
        WriteText(cell.text);
    }
    gsf_xml_out_end_element(xml_);
}

// Tries three forms in turn: an error for NaN and the infinities, a date or time when the format
// asks for one and OdsDate can express it, and otherwise a float. A date out of OdsDate's reach
// thus keeps its number rather than being lost.
void OdsWorkbookWriter::WriteNumber(const CellView& cell) {
    if (!std::isfinite(cell.number)) {
        // The format has no such numbers; a spreadsheet program shows the
        // error a calculation that gave one would show.
        gsf_xml_out_add_cstr_unchecked(xml_, "table:formula", kNumberErrorFormula);
        gsf_xml_out_add_cstr_unchecked(xml_, "office:value-type", "string");
        gsf_xml_out_add_cstr_unchecked(xml_, "office:string-value", kNumberError);
        gsf_xml_out_simple_element(xml_, "text:p", kNumberError);
        return;
    }
    if (cell.format != DisplayFormat::plain) {
        if (const auto date = OdsDate(cell.number, cell.format, dateBase_)) {
            gsf_xml_out_add_cstr_unchecked(xml_, "table:style-name", kCellStyles[static_cast<int>(cell.format)]);
            gsf_xml_out_add_cstr_unchecked(xml_, "office:value-type", date->valueType);
            gsf_xml_out_add_cstr_unchecked(xml_, date->valueAttribute, date->value.c_str());
            gsf_xml_out_simple_element(xml_, "text:p", date->shown.c_str());
            return;
        }
    }
    // The paragraph as well as the value: readers that go by a cell's
    // content (pandas among them) take a cell without one for empty.
    char number[kNumberTextCapacity];
    *WriteNumberText(cell.number, number) = '\0';
    gsf_xml_out_add_cstr_unchecked(xml_, "office:value-type", "float");
    gsf_xml_out_add_cstr_unchecked(xml_, "office:value", number);
    gsf_xml_out_simple_element(xml_, "text:p", number);
}

// A paragraph per line; tabs as text:tab, and spaces that XML would fold
// (at a paragraph's ends, or after another space) as text:s.
void OdsWorkbookWriter::WriteText(std::string_view text) {
    const std::string safe = Safe(text);
    std::string_view rest = safe;
    while (true) {
        const size_t lineEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, lineEnd);
        gsf_xml_out_start_element(xml_, "text:p");
        std::string run;
        size_t at = 0;
        // Collected text must go out before a child element or character reference, or it would
        // land behind it. The call without an attribute name writes content, and escapes it.
        const auto flush = [&] {
            if (run.empty()) return;
            gsf_xml_out_add_cstr(xml_, nullptr, run.c_str());
            run.clear();
        };
        while (at < line.size()) {
            const char c = line[at];
            if (c == '\t') {
                flush();
                gsf_xml_out_start_element(xml_, "text:tab");
                gsf_xml_out_end_element(xml_);
                ++at;
            } else if (c == '\r') {
                // Raw, a reader's XML parser would make it a line feed.
                flush();
                // Needs the unchecked call: the escaping one would turn the '&' into a reference
                // of its own, and a reader would see five characters instead of a carriage return.
                gsf_xml_out_add_cstr_unchecked(xml_, nullptr, "&#13;");
                ++at;
            } else if (c == ' ') {
                size_t spaces = 1;
                while (at + spaces < line.size() && line[at + spaces] == ' ') ++spaces;
                // Inner spaces have something on both sides within the line, and the first of them
                // may stand as it is. An "a" and a "b" with 3 spaces between give one space and a
                // text:s with a text:c of 2. A single leading space gives a text:s without a
                // count, and so does one right after a tab.
                const bool inner = at > 0 && at + spaces < line.size() && line[at - 1] != '\t';
                if (inner) run.push_back(' ');
                const size_t folded = inner ? spaces - 1 : spaces;
                if (folded > 0) {
                    flush();
                    gsf_xml_out_start_element(xml_, "text:s");
                    if (folded > 1) gsf_xml_out_add_uint(xml_, "text:c", static_cast<unsigned>(folded));
                    gsf_xml_out_end_element(xml_);
                }
                at += spaces;
            } else {
                const size_t next = line.find_first_of(" \t\r", at);
                run.append(line.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
                at = next == std::string_view::npos ? line.size() : next;
            }
        }
        flush();
        gsf_xml_out_end_element(xml_);
        if (lineEnd == std::string_view::npos) break;
        rest = rest.substr(lineEnd + 1);
    }
}

// Writes the document's properties, those with an element of their own first and the rest as
// meta:user-defined. It may add to properties_ on the way, which suits its single call from
// Finish; a second call would start from the changed list.
void OdsWorkbookWriter::WriteMeta() {
    std::unique_lock made(ObjectsMade());
    GsfOutput* part = NewPart(package_, "meta.xml");
    if (part == nullptr) {
        error_ = "cannot add meta.xml";
        return;
    }
    GsfXMLOut* xml = gsf_xml_out_new(part);
    made.unlock();
    gsf_xml_out_set_pretty_print(xml, FALSE);
    gsf_xml_out_start_element(xml, "office:document-meta");
    Declare(xml, {kOffice, kMeta, kDc});
    gsf_xml_out_add_cstr_unchecked(xml, "office:version", kOdfVersion);
    gsf_xml_out_start_element(xml, "office:meta");
    gsf_xml_out_simple_element(xml, "meta:generator", kGenerator);
    Element(xml, "dc:title", properties_.title);
    Element(xml, "dc:subject", properties_.subject);
    Element(xml, "dc:description", properties_.comment);
    Element(xml, "meta:keyword", properties_.keywords);
    Element(xml, "meta:initial-creator", properties_.author);
    Element(xml, "dc:creator", properties_.modifiedBy);
    if (properties_.created) Element(xml, "meta:creation-date", DateTimeValue(*properties_.created));
    if (properties_.modified) Element(xml, "dc:date", DateTimeValue(*properties_.modified));
    if (properties_.printed) Element(xml, "meta:print-date", DateTimeValue(*properties_.printed));
    // A time of 1:02:03 comes to 3723 seconds and "PT01H02M03S". An editing time that cannot be
    // read as a clock time is kept as text in a user-defined property, put at the front so that it
    // wins over a later one of the same name.
    if (const auto time = PropertyClockTime(properties_.editingTime)) {
        Element(xml, "meta:editing-duration",
                Duration(int64_t{time->hours} * 3600 + time->minutes * 60 + time->seconds));
    } else if (!properties_.editingTime.empty()) {
        properties_.extra.insert(properties_.extra.begin(),
                                 ExtraProperty{"editingTime", ExtraProperty::Kind::text, properties_.editingTime, {}});
    }
    if (properties_.revision) Element(xml, "meta:editing-cycles", std::to_string(*properties_.revision));
    for (const auto& [position, original] : renamed_) AddOriginalSheetName(properties_, position, original);
    std::set<std::string> names;
    for (const ExtraProperty& extra : properties_.extra) {
        const bool date = extra.kind == ExtraProperty::Kind::date;
        // Replaced characters can make two different names equal, so the comparison goes by the
        // name as written; the first one is kept.
        const std::string name = Safe(extra.name);
        if (!names.insert(name).second) continue;
        gsf_xml_out_start_element(xml, "meta:user-defined");
        gsf_xml_out_add_cstr(xml, "meta:name", name.c_str());
        gsf_xml_out_add_cstr_unchecked(xml, "meta:value-type", date ? "date" : "string");
        gsf_xml_out_add_cstr(xml, nullptr, date ? extra.date.Iso().c_str() : Safe(extra.text).c_str());
        gsf_xml_out_end_element(xml);
    }
    gsf_xml_out_end_element(xml);
    gsf_xml_out_end_element(xml);
    g_object_unref(xml);
    (void)ClosePart(part);
}

// Writes a styles.xml with nothing but an empty default cell style; the styles that the cells
// refer to are the automatic ones in content.xml.
void OdsWorkbookWriter::WriteStyles() {
    std::unique_lock made(ObjectsMade());
    GsfOutput* part = NewPart(package_, "styles.xml");
    if (part == nullptr) {
        error_ = "cannot add styles.xml";
        return;
    }
    GsfXMLOut* xml = gsf_xml_out_new(part);
    made.unlock();
    gsf_xml_out_set_pretty_print(xml, FALSE);
    gsf_xml_out_start_element(xml, "office:document-styles");
    Declare(xml, {kOffice, kStyle});
    gsf_xml_out_add_cstr_unchecked(xml, "office:version", kOdfVersion);
    gsf_xml_out_start_element(xml, "office:styles");
    gsf_xml_out_start_element(xml, "style:default-style");
    gsf_xml_out_add_cstr_unchecked(xml, "style:family", "table-cell");
    gsf_xml_out_end_element(xml);
    gsf_xml_out_end_element(xml);
    gsf_xml_out_end_element(xml);
    g_object_unref(xml);
    (void)ClosePart(part);
}

// Lists the parts of the package for a reader, so a part added to the package needs an entry here
// too. The entry "/" stands for the package itself and has the same type as the mimetype part. The
// folder is closed after the part within it, and also when that part cannot be made.
void OdsWorkbookWriter::WriteManifest() {
    std::unique_lock made(ObjectsMade());
    GsfOutfile* folder =
        GSF_OUTFILE(gsf_outfile_new_child_full(package_, "META-INF", TRUE, "modtime", PartTime(), nullptr));
    GsfOutput* part = folder != nullptr ? NewPart(folder, "manifest.xml") : nullptr;
    if (part == nullptr) {
        error_ = "cannot add META-INF/manifest.xml";
        if (folder != nullptr) (void)ClosePart(GSF_OUTPUT(folder));
        return;
    }
    GsfXMLOut* xml = gsf_xml_out_new(part);
    made.unlock();
    gsf_xml_out_set_pretty_print(xml, FALSE);
    gsf_xml_out_start_element(xml, "manifest:manifest");
    Declare(xml, {kManifest});
    gsf_xml_out_add_cstr_unchecked(xml, "manifest:version", kOdfVersion);
    const auto entry = [&](const char* path, const char* type) {
        gsf_xml_out_start_element(xml, "manifest:file-entry");
        gsf_xml_out_add_cstr_unchecked(xml, "manifest:full-path", path);
        if (std::string_view(path) == "/") gsf_xml_out_add_cstr_unchecked(xml, "manifest:version", kOdfVersion);
        gsf_xml_out_add_cstr_unchecked(xml, "manifest:media-type", type);
        gsf_xml_out_end_element(xml);
    };
    entry("/", kMimeType);
    entry("content.xml", "text/xml");
    entry("styles.xml", "text/xml");
    entry("meta.xml", "text/xml");
    gsf_xml_out_end_element(xml);
    g_object_unref(xml);
    (void)ClosePart(part);
    (void)ClosePart(GSF_OUTPUT(folder));
}

// Completes the package and reports how the whole run went: false, with the message in `error`,
// when something failed or a stop came. With an error from before, nothing more is written and the
// destructor does the closing.
bool OdsWorkbookWriter::Finish(std::string& error) {
    if (Going() && package_ != nullptr) {
        if (xml_ == nullptr) StartContent();  // a workbook without sheets still has its content part
        if (error_.empty()) {
            gsf_xml_out_end_element(xml_);  // office:spreadsheet
            gsf_xml_out_end_element(xml_);  // office:body
            gsf_xml_out_end_element(xml_);  // office:document-content
            HandOnPending();
            g_object_unref(xml_);
            xml_ = nullptr;
            gsf_output_close(pending_);
            g_object_unref(pending_);
            pending_ = nullptr;
            GsfOutput* content = content_;
            // Cleared first, since ClosePart gives the reference up and the destructor would
            // otherwise release it again.
            content_ = nullptr;
            if (ClosePart(content)) {
                WriteStyles();
                WriteMeta();
                WriteManifest();
            }
        }
        // Closed before sink_, because closing the zip writes its directory of parts into the
        // file.
        if (!gsf_output_close(GSF_OUTPUT(package_)) && error_.empty()) error_ = "cannot write the package";
        g_object_unref(package_);
        package_ = nullptr;
        if (!gsf_output_close(sink_) && error_.empty()) {
            const GError* failure = gsf_output_error(sink_);
            error_ = failure != nullptr ? failure->message : "cannot write the workbook";
        }
        g_object_unref(sink_);
        sink_ = nullptr;
    }
    // A stop that fell due while finishing counts as well: the run reports "stopped" though the
    // package has been closed. An earlier error keeps its text, and stopped_ is set all the same.
    if (!stopped_ && stop_.Due()) {
        stopped_ = true;
        if (error_.empty()) error_ = "stopped";
    }
    error = error_;
    return error_.empty();
}

}  // namespace sdchost
