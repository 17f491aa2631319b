// A scratch folder of documents written as real compound files, and the
// command run on them.
#pragma once

#include "command_runner.h"
#include "compound/compound_writer.h"
#include "doc_builder.h"
#include "sample_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sdce2e {

class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("sdc-e2e-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The document as a compound file in the scratch folder.
    std::string Write(const std::string& name, const sdctest::Document& document) {
        return WriteStreams(name, sdcsample::StreamsOf(document));
    }
    std::string WriteStreams(const std::string& name, const std::vector<sdchost::NamedStream>& streams) {
        const std::string path = (dir_ / name).string();
        std::string error;
        EXPECT_TRUE(sdchost::WriteCompoundFile(path, streams, error)) << error;
        return path;
    }
    std::string WriteBytes(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
};

// The record convert keeps in its output folder of what it wrote there:
// listings of a folder's outputs leave it out.
inline bool IsOutputRecord(const std::filesystem::path& path) { return path.filename() == ".sdcfilter-record"; }

// One sheet named `name` whose column A holds the given texts from row 0 down.
inline sdctest::Document OneColumn(const std::string& name, const std::vector<std::string>& texts) {
    sdctest::Document document;
    sdctest::ColumnEntry& column = document.sheet(name).column(0);
    for (size_t row = 0; row < texts.size(); ++row) column.text(static_cast<uint16_t>(row), texts[row]);
    return document;
}

}  // namespace sdce2e
