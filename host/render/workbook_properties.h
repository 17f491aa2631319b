// The document's properties sorted for a workbook: those every workbook format
// has a place for, and the rest as named extra properties (user fields, the
// revision, the version list...), the same for XLSX and ODS.
#pragma once

#include "model/document_model.h"

#include <optional>
#include <string>
#include <vector>

namespace sdchost {

// A property date, "2008-12-31", as year, month and day.
struct CalendarDate {
    int year = 0;
    int month = 0;
    int day = 0;
    [[nodiscard]] std::string Iso() const;
};

struct ExtraProperty {
    enum class Kind {
        text,
        date
    };
    std::string name;
    Kind kind = Kind::text;
    std::string text;   // text
    CalendarDate date;  // date
};

struct WorkbookProperties {
    std::string title;
    std::string subject;
    std::string author;
    std::string modifiedBy;
    std::string keywords;
    std::string comment;
    std::optional<CalendarDate> created;
    std::optional<CalendarDate> modified;
    std::optional<CalendarDate> printed;
    std::string editingTime;          // "00:42:10" as the filter gave it
    std::optional<int64_t> revision;  // when it is a number
    // User fields under their names ("userFieldN" when the name is empty or
    // taken), "revision" when it is no number, then "version1Name",
    // "version1Comment", "version1Date", ... for each stored version.
    std::vector<ExtraProperty> extra;
};

[[nodiscard]] WorkbookProperties WorkbookPropertiesOf(const DocumentHeader& header);

// A property date as the filter writes it ("12/31/08"); nothing for any other text.
[[nodiscard]] std::optional<CalendarDate> PropertyDate(std::string_view text);

// "01:02:03" as hours, minutes and seconds; nothing for any other text.
struct ClockTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
[[nodiscard]] std::optional<ClockTime> PropertyClockTime(std::string_view text);

// Adds a property named "sheetNOriginalName" (N from 1) holding a sheet's
// name as the document has it, for a sheet the workbook names otherwise.
void AddOriginalSheetName(WorkbookProperties& properties, uint32_t position, const std::string& original);

}  // namespace sdchost
