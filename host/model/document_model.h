// The document as the host assembles it from the filter's output routine
// calls: the header (file type, properties, versions, date base) and the
// sheets, each complete with its rows.
#pragma once

#include "model/sheet_cells.h"

#include <sdcfilter/sdcfilter.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sdchost {

// Julian day of the day the date numbers count from, 1899-12-30, until the
// document says otherwise.
inline constexpr uint32_t kDefaultDateBase = SDC_DATE_BASE_JULIAN_DAY;

// A document property as the filter sent it: its number, the text of its run
// (UTF-8) and, for a user field, the field's name.
struct Property {
    uint32_t number = 0;
    std::string value;
    std::string fieldName;
};

struct VersionEntry {
    std::string name;     // property 57
    std::string comment;  // property 58
    std::string date;     // property 56, as the filter wrote it (MM/DD/YY)
};

struct DocumentHeader {
    std::string fileType;
    std::vector<Property> properties;
    std::vector<VersionEntry> versions;
    uint32_t dateBase = kDefaultDateBase;
};

// What a section start tells about its sheet.
struct SheetSummary {
    uint32_t index = 0;  // counted from 0 in the order the sections came; shown from 1
    std::string name;
    // As the section announced them (the rows' count 0 meaning 65536); the
    // sheet's cells give its used extent.
    uint32_t rowCount = 1;
    uint32_t columnCount = 1;
    bool nameSent = false;
};

struct Sheet {
    SheetSummary summary;
    // The section's rows (rowCount()), indexed row by row; only cells with a
    // value are kept.
    SheetCells cells;
    uint64_t droppedCells = 0;  // cells that lay outside any sane sheet

    [[nodiscard]] uint32_t rowCount() const { return cells.rowCount(); }
    // What is written of the sheet and reported as its used range: the rows
    // and columns up to the last that hold a value, whatever the section
    // announced.
    [[nodiscard]] UsedExtent usedExtent() const { return cells.usedExtent(); }
};

// Receives the document as it is assembled. Sheets arrive one at a time, so a
// listener that renders them at once keeps no more than one in memory.
class DocumentListener {
public:
    virtual ~DocumentListener() = default;
    // Once, when the first section has brought the document information.
    virtual void OnHeader(const DocumentHeader& header) { (void)header; }
    // At each section start; false: the listener does not need this sheet's cells.
    virtual bool OnSheetStart(const SheetSummary& summary) {
        (void)summary;
        return true;
    }
    // Each sheet once its end has been reported (or the reading stopped).
    virtual void OnSheet(Sheet& sheet) { (void)sheet; }
    // False once the listener has all it wants: no further sheets are read.
    [[nodiscard]] virtual bool WantsMoreSheets() const { return true; }
};

}  // namespace sdchost
