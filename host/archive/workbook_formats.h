// The workbook formats, XLSX and ODS: their writers for the format table. The
// libraries that write them are not in every build (not in the Windows one);
// there the formats are listed but not available.
#pragma once

#include "archive/output_formats.h"

namespace sdctool {

// Whether this build writes workbooks.
#if SDC_HAVE_WORKBOOKS
inline constexpr bool kWorkbooksAvailable = true;
#else
inline constexpr bool kWorkbooksAvailable = false;
#endif

// What each library sets up once per process, done before any thread writes.
void PrepareXlsx();
void PrepareOds();

[[nodiscard]] std::unique_ptr<DocumentWriter> MakeXlsx(OutputTarget& target, const WriterSettings& settings);
[[nodiscard]] std::unique_ptr<DocumentWriter> MakeOds(OutputTarget& target, const WriterSettings& settings);

}  // namespace sdctool
