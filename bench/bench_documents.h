// The documents the benchmarks read, made by the test document builder: each
// is built once per run and kept as the bytes of its streams.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sdcbench {

using StreamBytes = std::map<std::string, std::vector<uint8_t>>;

struct BenchDocument {
    std::string name;       // as it appears in the benchmark names
    std::string described;  // one line for the table
    uint64_t cells = 0;     // stored cells the host receives
    StreamBytes streams;

    [[nodiscard]] const std::vector<uint8_t>& calcStream() const;
};

enum class DocumentKind {
    numberHeavy,     // one sheet of 1,000,000 number cells
    textHeavy,       // 200,000 texts of 20 to 200 bytes
    formulaResults,  // number, date and text results of formulas
    editCells,       // paragraph texts and item-pool lookups
    smallSheets,     // 1,000 sheets of 50 cells
    wideSheet,       // 256 columns
    fullColumns,     // 65,535 rows by 16 columns of numbers, the end-to-end sheet
    fullDoubles,     // the same shape, full-precision doubles: the second end-to-end sheet
};

inline constexpr DocumentKind kAllKinds[] = {
    DocumentKind::numberHeavy, DocumentKind::textHeavy,   DocumentKind::formulaResults, DocumentKind::editCells,
    DocumentKind::smallSheets, DocumentKind::wideSheet,   DocumentKind::fullColumns,    DocumentKind::fullDoubles,
};

// The name of a document in the benchmark names, known without building it.
[[nodiscard]] const char* NameOf(DocumentKind kind);

// Built on first use; the same object for the rest of the run.
[[nodiscard]] const BenchDocument& Document(DocumentKind kind);

// The number stored at a row and column of the number-heavy and full-column
// sheets, so that other tools can be given the same values.
[[nodiscard]] double NumberAt(uint32_t row, uint32_t column);

// The number stored at a row and column of the full-precision sheet: uniform
// in (-10^6, 10^6) with all 53 bits of the fraction used, as computed results
// are, so that its shortest decimal form has 16 or 17 significant digits.
[[nodiscard]] double DoubleAt(uint32_t row, uint32_t column);

// The rows and columns of the full-column sheet.
inline constexpr uint32_t kFullRows = 65535;
inline constexpr uint32_t kFullColumns = 16;

}  // namespace sdcbench
