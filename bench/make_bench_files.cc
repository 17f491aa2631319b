// Writes the files of the end-to-end run: the 65,535 x 16 sheet of numbers
// as a compound document, and the same numbers as CSV, from which the peer
// converter makes its own spreadsheet file.
//   make_bench_files DOCUMENT.sdc NUMBERS.csv
#include "bench_documents.h"

#include "compound/compound_writer.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

namespace {

bool WriteDocument(const std::string& path) {
    const sdcbench::BenchDocument& document = sdcbench::Document(sdcbench::DocumentKind::fullColumns);
    std::vector<sdchost::NamedStream> streams;
    for (const auto& [name, bytes] : document.streams) streams.push_back({name, bytes});
    std::string error;
    if (sdchost::WriteCompoundFile(path, streams, error)) return true;
    std::cerr << "make_bench_files: " << path << ": " << error << '\n';
    return false;
}

// Every value is a quarter below 300,000: ten significant digits write it
// exactly and without an exponent.
bool WriteNumbers(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    char field[32];
    for (uint32_t row = 0; row < sdcbench::kFullRows; ++row) {
        for (uint32_t column = 0; column < sdcbench::kFullColumns; ++column) {
            if (column != 0) out << ',';
            std::snprintf(field, sizeof field, "%.10g", sdcbench::NumberAt(row, column));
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
    if (argc != 3) {
        std::cerr << "usage: make_bench_files DOCUMENT.sdc NUMBERS.csv\n";
        return 1;
    }
    return WriteDocument(argv[1]) && WriteNumbers(argv[2]) ? 0 : 2;
}
