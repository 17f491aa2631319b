// Writes an archive of small ledger documents for the Python package's
// cluster conversion in `make bench`: COUNT documents of one sheet each, a
// header row over ROWS rows of an id, two amounts, a date and a remark.
//   make_archive_documents DIR COUNT ROWS
#include "sample_document.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr uint8_t kIdColumn = 0;
constexpr uint8_t kNetColumn = 1;
constexpr uint8_t kGrossColumn = 2;
constexpr uint8_t kDueColumn = 3;
constexpr uint8_t kRemarkColumn = 4;
constexpr double kVat = 1.19;

sdctest::Document Ledger(unsigned number, unsigned rows) {
    sdctest::Document document;
    sdctest::Sheet& sheet = document.sheet("Ledger");
    sheet.column(kIdColumn).text(0, "id");
    sheet.column(kNetColumn).text(0, "net");
    sheet.column(kGrossColumn).text(0, "gross");
    sheet.column(kDueColumn).text(0, "due");
    sheet.column(kRemarkColumn).text(0, "remark");
    for (unsigned row = 1; row <= rows; ++row) {
        const auto at = static_cast<uint16_t>(row);
        const double net = (number * 7919 + row * 104729) % 100000 / 100.0;
        sheet.column(kIdColumn).number(at, number * 100000.0 + row);
        sheet.column(kNetColumn).number(at, net);
        sheet.column(kGrossColumn).number(at, net * kVat);
        sheet.column(kDueColumn)
            .formula(at, sdctest::NumberFormula(sdcsample::kNewYearsEve2008 + row % 365, sdcsample::kDateResult));
        sheet.column(kRemarkColumn).text(at, "entry " + std::to_string(row) + " of ledger " + std::to_string(number));
    }
    return document;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_archive_documents DIR COUNT ROWS\n";
        return 1;
    }
    const std::filesystem::path dir(argv[1]);
    const unsigned count = static_cast<unsigned>(std::stoul(argv[2]));
    const unsigned rows = static_cast<unsigned>(std::stoul(argv[3]));
    std::filesystem::create_directories(dir);
    for (unsigned number = 1; number <= count; ++number) {
        const std::string path = (dir / ("ledger" + std::to_string(number) + ".sdc")).string();
        std::string error;
        if (!sdchost::WriteCompoundFile(path, sdcsample::StreamsOf(Ledger(number, rows)), error)) {
            std::cerr << "make_archive_documents: " << path << ": " << error << '\n';
            return 2;
        }
    }
    return 0;
}
