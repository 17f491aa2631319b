// Writes a benchmark document as a compound file, and for the two sheets of
// the end-to-end run the same numbers as CSV, from which the peer converter
// makes its own spreadsheet file.
//   make_bench_files NAME DOCUMENT.sdc [NUMBERS.csv]
// NAME is a document's name in the benchmarks (full_columns, full_doubles,
// text_heavy, ...); NUMBERS.csv only for full_columns and full_doubles.
#include "bench_documents.h"

#include "compound/compound_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <vector>

namespace {

using sdcbench::DocumentKind;

std::optional<DocumentKind> KindNamed(const char* name) {
    for (DocumentKind kind : sdcbench::kAllKinds) {
        if (std::strcmp(sdcbench::NameOf(kind), name) == 0) return kind;
    }
    return std::nullopt;
}

bool WriteDocument(DocumentKind kind, const std::string& path) {
    const sdcbench::BenchDocument& document = sdcbench::Document(kind);
    std::vector<sdchost::NamedStream> streams;
    for (const auto& [name, bytes] : document.streams) streams.push_back({name, bytes});
    std::string error;
    if (sdchost::WriteCompoundFile(path, streams, error)) return true;
    std::cerr << "make_bench_files: " << path << ": " << error << '\n';
    return false;
}

// The quarters are below 300,000: ten significant digits write them exactly
// and without an exponent. The doubles need seventeen to read back the same.
constexpr int kQuarterDigits = 10;
constexpr int kDoubleDigits = 17;

bool WriteNumbers(DocumentKind kind, const std::string& path) {
    const bool doubles = kind == DocumentKind::fullDoubles;
    const int digits = doubles ? kDoubleDigits : kQuarterDigits;
    std::ofstream out(path, std::ios::binary);
    char field[40];
    for (uint32_t row = 0; row < sdcbench::kFullRows; ++row) {
        for (uint32_t column = 0; column < sdcbench::kFullColumns; ++column) {
            if (column != 0) out << ',';
            const double value = doubles ? sdcbench::DoubleAt(row, column) : sdcbench::NumberAt(row, column);
            std::snprintf(field, sizeof field, "%.*g", digits, value);
            out << field;
        }
        out << '\n';
    }
    if (out) return true;
    std::cerr << "make_bench_files: " << path << ": cannot write\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<DocumentKind> kind = argc >= 3 ? KindNamed(argv[1]) : std::nullopt;
    const bool endToEndSheet = kind == DocumentKind::fullColumns || kind == DocumentKind::fullDoubles;
    if (!kind || argc > 4 || (argc == 4 && !endToEndSheet)) {
        std::cerr << "usage: make_bench_files NAME DOCUMENT.sdc [NUMBERS.csv]\n"
                     "  NAME: a benchmark document; NUMBERS.csv for full_columns and full_doubles\n";
        return 1;
    }
    if (!WriteDocument(*kind, argv[2])) return 2;
    return argc == 4 && !WriteNumbers(*kind, argv[3]) ? 2 : 0;
}
