// Writes the seed corpora: documents made by the test document builder with
// every kind of record and cell, for the conversation target each framed with
// a few different host plans, for the compound target as compound files.
//
//   sdc_fuzz_seeds CONVERSATION_DIRECTORY [COMPOUND_DIRECTORY]
#include "compound/compound_writer.h"
#include "doc_builder.h"
#include "fuzz_host.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using sdctest::Document;

sdcfuzz::Streams StreamsOf(const sdctest::BuiltDocument& built) {
    sdcfuzz::Streams streams;
    streams[sdcfuzz::kCalcDocument] = built.streams.starCalcDocument;
    streams[sdcfuzz::kStyleSheets] = built.streams.styleSheets;
    streams[sdcfuzz::kDocumentInfo] = built.streams.documentInfo;
    streams[sdcfuzz::kVersionList] = built.streams.versionList;
    return streams;
}

Document EveryCellKind() {
    Document d;
    d.styles = sdctest::TextItemStyles({"first item", "second item"});
    auto& column = d.sheet("Cells").column(0);
    column.number(0, 1.5).text(1, "text\twith\ntab").text(2, "other", sdctest::SecondTextCellKind);
    column.formula(3, sdctest::NumberFormula(2.25, sdctest::DateResultFormat));
    column.formula(4, sdctest::TextFormula("formula text"));
    column.empty(5).otherKind(6, 9);
    column.edit(7, sdctest::ParagraphEdit({"para one", "para two"}));
    column.edit(8, sdctest::OwnPoolEdit({3994, 4000, 4022}));
    column.edit(9, sdctest::OwnPoolEdit({4022}));
    d.sheet("Second").column(3).number(2, -7.0).text(0, std::string(1, '\xff'));
    return d;
}

Document ManySheets() {
    Document d;
    for (int i = 0; i < 5; ++i) {
        auto& sheet = d.sheet("Sheet" + std::to_string(i));
        if (i == 2) continue;  // a sheet without cells
        sheet.column(static_cast<uint8_t>(i * 7)).number(static_cast<uint16_t>(i), i * 1.0).text(20, "t");
        sheet.column(static_cast<uint8_t>(i * 7 + 30)).text(0, "far column");
    }
    d.calc->sheets[1].after.push_back(sdctest::SheetStartRecord());
    return d;
}

Document WithInformation() {
    Document d;
    d.sheet("Info").column(1).text(0, "x");
    auto& info = *d.info;
    info.creation = {"Creator", sdctest::StoredDate(1999, 12, 31), sdctest::StoredTime(11, 59, 58, 0)};
    info.change = {"Changer", sdctest::StoredDate(2001, 2, 30), 0};
    info.title = "Title";
    info.subject = "Subject";
    info.comment = "A comment";
    info.keywords = "key words";
    info.userFields[0] = {"Name", "Value"};
    info.userFields[3] = {"", "Only value"};
    info.templateName = "template";
    info.editingTime = sdctest::StoredTime(1, 2, 3, 4);
    info.revision = 12345;
    sdctest::VersionList versions;
    versions.entries.push_back({"v1", "first", "Someone", sdctest::StoredDate(2000, 1, 1), 0});
    versions.entries.push_back({"v2", "second", "Other", 0, 0});
    d.versions = versions;
    return d;
}

Document Protected() {
    Document d;
    d.sheet("P").column(0).number(0, 1);
    d.info->protection = 1;
    return d;
}

Document NoCells() {
    Document d;
    d.sheet("Empty");
    return d;
}

Document Damaged() {
    Document d = EveryCellKind();
    d.calc->damage.truncateAt = 90;
    return d;
}

Document Unsorted() {
    Document d;
    auto& column = d.sheet("Rows").column(2);
    column.number(5, 1).number(3, 2).text(3, "same row").empty(1);
    d.calc->sheets[0].column(1).number(0, 3);
    return d;
}

void Write(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s CONVERSATION_DIRECTORY [COMPOUND_DIRECTORY]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    const std::vector<std::pair<std::string, Document>> documents{
        {"every-cell-kind", EveryCellKind()},
        {"many-sheets", ManySheets()},
        {"information", WithInformation()},
        {"protected", Protected()},
        {"no-cells", NoCells()},
        {"damaged", Damaged()},
        {"unsorted", Unsorted()},
    };
    // Host plans: plain; every cell ends the chunk, with a return; answers
    // whose low 16 bits are 0; small buffer and failing calls.
    std::vector<sdcfuzz::CaseControls> plans(4);
    plans[1].bytes = {0x00, 0x00, 0x00, 0x10, 2, 1};
    plans[1].stopAnswers = {1};
    plans[2].bytes = {0x40, 0x00, 0x00, 0x00, 1, 3};
    plans[2].stopAnswers = {0x80, 0, 1, 0x81};
    plans[3].bytes = {0x20, 0x35, 0x05, 0x02, 3, 0};
    plans[3].stopAnswers = {0, 1};
    int written = 0;
    for (const auto& [name, document] : documents) {
        const sdctest::BuiltDocument built = sdctest::Build(document);
        const sdcfuzz::Streams streams = StreamsOf(built);
        for (size_t plan = 0; plan < plans.size(); ++plan) {
            Write(directory / (name + "-" + std::to_string(plan)), sdcfuzz::EncodeCase(plans[plan], streams));
            ++written;
        }
        if (argc == 3) {
            const std::filesystem::path images = argv[2];
            std::filesystem::create_directories(images);
            std::vector<sdchost::NamedStream> named;
            for (const auto& [streamName, bytes] : built.streams.byName()) named.push_back({streamName, bytes});
            Write(images / name, sdchost::BuildCompoundImage(named));
            ++written;
        }
    }
    std::printf("%d seeds in %s\n", written, directory.c_str());
    return 0;
}
