// The extension module sdcfilter._native: documents read through the
// command's own per-document code with the interpreter's lock released, and
// their sheets handed to Python as rows of values or as typed columns.
#include "archive/document_input.h"
#include "conversion_binding.h"
#include "document_data.h"
#include "python_values.h"
#include "render/json_renderer.h"
#include "sheet_columns.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <variant>

namespace py = pybind11;

namespace sdcpython {
namespace {

using Document = std::shared_ptr<DocumentData>;

const sdchost::Sheet& SheetAt(const DocumentData& data, size_t position) {
    if (position >= data.sheets.size()) throw py::index_error("no sheet at that position");
    const auto& sheet = data.sheets[position];
    if (!sheet) throw py::value_error("that sheet's cells were not read");
    return *sheet;
}

Document Read(const std::string& name, const std::optional<py::bytes>& image, const std::string& encoding,
              const std::optional<std::vector<std::variant<uint32_t, std::string>>>& sheets) {
    DocumentSource source{name, image.has_value(), {}};
    if (image) {
        // The bytes object is immutable and held by the call's arguments while
        // the read runs without the interpreter's lock.
        const std::string_view bytes = *image;
        source.image = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    }
    SheetSelection selection;
    if (sheets) {
        selection.all = false;
        for (const auto& wanted : *sheets) {
            if (const auto* position = std::get_if<uint32_t>(&wanted)) selection.positions.insert(*position);
            if (const auto* sheetName = std::get_if<std::string>(&wanted)) selection.names.insert(*sheetName);
        }
    }
    auto data = std::make_shared<DocumentData>();
    std::string error;
    bool known = false;
    {
        const py::gil_scoped_release unlocked;
        known = ReadDocumentData(source, encoding, selection, *data, error);
    }
    if (!known) {
        PyErr_SetString(PyExc_LookupError, error.c_str());
        throw py::error_already_set();
    }
    return data;
}

std::string HeaderJson(const DocumentData& data) {
    std::string json = "{";
    sdchost::AppendJsonHeaderMembers(json, data.header);
    json.push_back('}');
    return json;
}

py::dict SheetInfo(const DocumentData& data, size_t position) {
    if (position >= data.summaries.size()) throw py::index_error("no sheet at that position");
    const sdchost::SheetSummary& summary = data.summaries[position];
    const auto& sheet = data.sheets[position];
    py::dict info;
    info["name"] = summary.name;
    info["index"] = summary.index;
    info["used_range"] = data.UsedRangeAt(position);
    info["row_count"] = sheet                   ? sheet->usedExtent().rows
                        : summary.rowCount == 0 ? sdchost::SheetCells::kMostRows
                                                : summary.rowCount;
    info["width"] = sheet ? sheet->usedExtent().columns : summary.columnCount;
    info["read"] = sheet.has_value();
    return info;
}

py::list RowValues(const sdchost::Sheet& sheet, uint32_t row, uint32_t dateBase) {
    const uint32_t width = sheet.usedExtent().columns;
    py::list values(width);
    for (uint32_t column = 0; column < width; ++column) values[column] = py::none();
    for (const sdchost::PlacedCell placed : sheet.cells.Row(row)) {
        if (placed.column < width) values[placed.column] = CellValue(placed.cell, dateBase);
    }
    return values;
}

py::list Rows(const DocumentData& data, size_t position) {
    const sdchost::Sheet& sheet = SheetAt(data, position);
    py::list rows(sheet.usedExtent().rows);
    for (uint32_t row = 0; row < sheet.usedExtent().rows; ++row)
        rows[row] = RowValues(sheet, row, data.header.dateBase);
    return rows;
}

py::list Row(const DocumentData& data, size_t position, uint32_t row) {
    const sdchost::Sheet& sheet = SheetAt(data, position);
    if (row >= sheet.usedExtent().rows) throw py::index_error("no such row");
    return RowValues(sheet, row, data.header.dateBase);
}

// A workbook keeps no cell for these: its reader sees an empty cell.
bool IsBlank(const sdchost::CellView& cell) {
    return cell.kind == sdchost::CellKind::empty || (cell.kind == sdchost::CellKind::text && cell.text.empty());
}

// The first `mostRows` rows (all when negative) as a workbook reader gives them
// to pandas' parser: each row without its trailing empty cells, no trailing
// empty rows, then every row padded with "" to the widest.
py::list SheetData(const DocumentData& data, size_t position, bool wholeAsInt, int64_t mostRows) {
    const sdchost::Sheet& sheet = SheetAt(data, position);
    uint32_t rowCount = sheet.usedExtent().rows;
    if (mostRows >= 0 && static_cast<uint64_t>(mostRows) < rowCount) rowCount = static_cast<uint32_t>(mostRows);
    std::vector<uint32_t> widths(rowCount, 0);
    for (uint32_t row = 0; row < rowCount; ++row) {
        for (const sdchost::PlacedCell placed : sheet.cells.Row(row)) {
            if (!IsBlank(placed.cell) && placed.column + 1 > widths[row]) widths[row] = placed.column + 1;
        }
    }
    while (rowCount > 0 && widths[rowCount - 1] == 0) --rowCount;
    uint32_t width = 0;
    for (uint32_t row = 0; row < rowCount; ++row) width = std::max(width, widths[row]);
    const py::str blank("");
    py::list rows(rowCount);
    for (uint32_t row = 0; row < rowCount; ++row) {
        py::list values(width);
        for (uint32_t column = 0; column < width; ++column) values[column] = blank;
        for (const sdchost::PlacedCell placed : sheet.cells.Row(row)) {
            if (placed.column < width)
                values[placed.column] = WorkbookValue(placed.cell, data.header.dateBase, wholeAsInt);
        }
        rows[row] = values;
    }
    return rows;
}

// (rows, columns) of the sheet as a workbook reader sees it: up to the last
// row and column with a cell that is neither empty nor an empty text.
py::tuple WorkbookExtent(const DocumentData& data, size_t position) {
    const sdchost::Sheet& sheet = SheetAt(data, position);
    const sdchost::UsedExtent used = sheet.usedExtent();
    // A last column of numbers from top to bottom ends the last row as well:
    // the used range is the extent, without a look at each cell.
    if (used.columns > 0 && sheet.cells.inColumnOrder() &&
        sheet.cells.PlainNumbers(used.columns - 1, 0, used.rows) != nullptr) {
        return py::make_tuple(used.rows, used.columns);
    }
    uint32_t rows = 0;
    uint32_t columns = 0;
    for (uint32_t row = 0; row < sheet.usedExtent().rows; ++row) {
        for (const sdchost::PlacedCell placed : sheet.cells.Row(row)) {
            if (IsBlank(placed.cell)) continue;
            rows = row + 1;
            columns = std::max(columns, placed.column + 1);
        }
    }
    return py::make_tuple(rows, columns);
}

template <typename T>
py::array OwnedArray(std::vector<T>&& values) {
    auto* owned = new std::vector<T>(std::move(values));
    const py::capsule release(owned, [](void* vector) { delete static_cast<std::vector<T>*>(vector); });
    return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), release);
}

// (kind, values) per chosen column: "number" with a float64 array,
// "timestamp" with an int64 array of nanoseconds, "object" with a list.
py::list Columns(const DocumentData& data, size_t position,
                 const py::array_t<uint32_t, py::array::c_style | py::array::forcecast>& chosenRows,
                 const std::vector<uint32_t>& columns) {
    const sdchost::Sheet& sheet = SheetAt(data, position);
    const std::vector<uint32_t> rows(chosenRows.data(), chosenRows.data() + chosenRows.size());
    for (const uint32_t row : rows) {
        if (row >= sheet.usedExtent().rows) throw py::index_error("no such row");
    }
    for (const uint32_t column : columns) {
        if (column >= sheet.usedExtent().columns) throw py::index_error("no such column");
    }
    std::vector<TypedColumn> typed;
    {
        const py::gil_scoped_release unlocked;
        typed = BuildColumns(sheet, data.header.dateBase, rows, columns);
    }
    const py::object missing = py::float_(std::nan(""));
    std::vector<py::list> objects(columns.size());
    bool anyObjects = false;
    for (size_t slot = 0; slot < columns.size(); ++slot) {
        if (typed[slot].kind != ColumnKind::object) continue;
        anyObjects = true;
        objects[slot] = py::list(rows.size());
        for (size_t at = 0; at < rows.size(); ++at) objects[slot][at] = missing;
    }
    if (anyObjects) {
        ForEachChosenCell(sheet, rows, columns, [&](size_t slot, size_t at, const sdchost::CellView& cell) {
            if (typed[slot].kind == ColumnKind::object) objects[slot][at] = CellValue(cell, data.header.dateBase);
        });
    }
    py::list result;
    for (size_t slot = 0; slot < columns.size(); ++slot) {
        switch (typed[slot].kind) {
        case ColumnKind::number:
            result.append(py::make_tuple("number", OwnedArray(std::move(typed[slot].numbers))));
            break;
        case ColumnKind::timestamp:
            result.append(py::make_tuple("timestamp", OwnedArray(std::move(typed[slot].nanoseconds))));
            break;
        case ColumnKind::object: result.append(py::make_tuple("object", objects[slot])); break;
        }
    }
    return result;
}

// Rows [firstRow, firstRow + rows) of adjacent columns as one float64 array
// of rows x columns that lies in the document's own cell store, when each of
// those cells is a plain number: the frame of a table of numbers is made
// without a copy. None when the cells do not lie so.
py::object NumberBlock(const py::object& self, size_t position, uint32_t firstRow, uint32_t rows,
                       const std::vector<uint32_t>& columns) {
    const DocumentData& data = self.cast<const DocumentData&>();
    const sdchost::Sheet& sheet = SheetAt(data, position);
    if (columns.empty() || !sheet.cells.inColumnOrder()) return py::none();
    const double* first = nullptr;
    for (size_t slot = 0; slot < columns.size(); ++slot) {
        if (columns[slot] != columns[0] + slot) return py::none();
        const double* numbers = sheet.cells.PlainNumbers(columns[slot], firstRow, rows);
        if (numbers == nullptr) return py::none();
        if (slot == 0) first = numbers;
    }
    // In column order each column lies a column's height after the one before.
    const auto columnStride = static_cast<py::ssize_t>(sheet.cells.rowCount() * sizeof(double));
    return py::array_t<double>({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns.size())},
                               {static_cast<py::ssize_t>(sizeof(double)), columnStride}, first, self);
}

// The columns of a float64 block (rows x columns) that read_excel types as
// int64, and their numbers as one int64 array of those columns x rows; None
// when one of them is beyond int64. One pass over each column, which ends at
// its first fraction, in place of numpy's whole-array steps.
py::object WholeColumns(const py::array_t<double>& block) {
    if (block.ndim() != 2) throw py::value_error("a block of rows x columns");
    const auto rows = static_cast<size_t>(block.shape(0));
    const auto columns = static_cast<size_t>(block.shape(1));
    constexpr auto kDoubleBytes = static_cast<py::ssize_t>(sizeof(double));
    for (const py::ssize_t stride : {block.strides(0), block.strides(1)}) {
        if (stride < 0 || stride % kDoubleBytes != 0) throw py::value_error("a block of doubles laid out forward");
    }
    const auto rowStride = static_cast<size_t>(block.strides(0)) / sizeof(double);
    const auto columnStride = static_cast<size_t>(block.strides(1)) / sizeof(double);
    const double* first = block.data();
    std::vector<size_t> whole;
    bool beyond = false;
    {
        const py::gil_scoped_release unlocked;
        for (size_t column = 0; column < columns && !beyond; ++column) {
            const WholeNumbers kind = WholeNumbersIn(first + column * columnStride, rows, rowStride);
            if (kind == WholeNumbers::yes) whole.push_back(column);
            beyond = kind == WholeNumbers::beyondInt64;
        }
    }
    if (beyond) return py::none();
    py::array_t<int64_t> integers({static_cast<py::ssize_t>(whole.size()), static_cast<py::ssize_t>(rows)});
    int64_t* out = integers.mutable_data();
    {
        const py::gil_scoped_release unlocked;
        for (const size_t column : whole) {
            const double* numbers = first + column * columnStride;
            for (size_t at = 0; at < rows; ++at) *out++ = static_cast<int64_t>(numbers[at * rowStride]);
        }
    }
    return py::make_tuple(py::cast(whole), integers);
}

}  // namespace
}  // namespace sdcpython

PYBIND11_MODULE(_native, module) {
    using namespace sdcpython;
    module.doc() = "StarOffice Calc documents read through the sdcfilter host";
    PrepareDateTimes();

    py::class_<DocumentData, std::shared_ptr<DocumentData>>(module, "NativeDocument")
        // The path and the messages naming it as bytes: a file name need not
        // be UTF-8, and Python decodes them as the OS names files.
        .def_property_readonly("name", [](const DocumentData& d) { return py::bytes(d.name); })
        .def_property_readonly("status", [](const DocumentData& d) { return d.result.status; })
        .def_property_readonly("message", [](const DocumentData& d) { return py::bytes(d.result.message); })
        .def_property_readonly("file_type", [](const DocumentData& d) { return d.header.fileType; })
        .def_property_readonly("header_json", &HeaderJson)
        .def_property_readonly("sheet_count", [](const DocumentData& d) { return d.summaries.size(); })
        .def("sheet_info", &SheetInfo)
        .def("rows", &Rows)
        .def("row", &Row)
        .def("workbook_extent", &WorkbookExtent)
        .def("sheet_data", &SheetData, py::arg("position"), py::arg("whole_as_int"), py::arg("most_rows"))
        .def("columns", &Columns)
        .def("number_block", &NumberBlock, py::arg("position"), py::arg("first_row"), py::arg("rows"),
             py::arg("columns"));

    module.def("whole_columns", &WholeColumns, py::arg("block"),
               "The columns of a float64 block that are int64 for read_excel, and their numbers; None when one "
               "is beyond int64.");
    module.def("read", &Read, py::arg("name"), py::arg("image"), py::arg("encoding"), py::arg("sheets"),
               "Reads a document (from the file `name`, or from `image` when given).");
    BindConversion(module);

    // The command's exit statuses by what they mean, for the error classes.
    py::dict statuses;
    statuses["unreadable"] = static_cast<int>(sdctool::kExitUnreadable);
    statuses["not_calc"] = static_cast<int>(sdctool::kExitNotCalc);
    statuses["no_sheet"] = static_cast<int>(sdctool::kExitNoSheet);
    statuses["protected"] = static_cast<int>(sdctool::kExitProtected);
    statuses["damaged"] = static_cast<int>(sdctool::kExitDamaged);
    statuses["limit"] = static_cast<int>(sdctool::kExitLimit);
    statuses["failed"] = static_cast<int>(sdctool::kExitFailed);
    module.attr("EXIT_STATUSES") = statuses;
    module.attr("VERSION") = SDCFILTER_VERSION;
    // The most bytes a document given as a stream may have, as for the command's standard input.
    module.attr("MOST_STREAM_BYTES") = sdctool::kMostStandardInputBytes;
}
