// Many documents read from compound files on many threads at once, each with
// its own filter instance, storage and renderer: every JSON rendering is the
// one a serial run gives. Run under ThreadSanitizer by `make check-tsan`.
#include "e2e_fixture.h"

#include "render/json_renderer.h"
#include "archive/read_document.h"
#include "charset/text_decoder.h"

#include <atomic>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace sdce2e {
namespace {

constexpr size_t kDocuments = 6;
constexpr size_t kThreads = 8;
constexpr size_t kRoundsPerThread = 3;

sdctest::Document NumberedDocument(size_t n) {
    sdctest::Document d = sdcsample::SampleDocument();
    auto& column = d.sheet("Extra" + std::to_string(n)).column(static_cast<uint8_t>(n));
    for (uint16_t row = 0; row < 30 + n; ++row) column.number(row, double(n) * 100 + row).text(row, "x");
    d.info->title = "Document " + std::to_string(n);
    return d;
}

std::string Render(const std::string& path, uint64_t stopEvery) {
    std::string error;
    auto decoder = sdchost::TextDecoder::Create(sdchost::kDefaultDocumentEncoding, error);
    if (decoder == nullptr) return "decoder: " + error;
    std::ostringstream out;
    sdchost::JsonDocumentListener json(out, path, sdchost::DateStyle::iso);
    sdctool::ReadSettings settings;
    settings.stopEvery = stopEvery;
    const sdctool::DocumentResult result =
        sdctool::ReadDocument(path, sdctool::LinkedFilter(), json, *decoder, settings);
    json.Finish();
    return std::to_string(result.status) + result.message + out.str();
}

TEST_F(CommandTest, ManyDocumentsOnManyThreadsReadAsASerialRunDoes) {
    std::vector<std::string> paths;
    std::vector<std::string> serial;
    for (size_t n = 0; n < kDocuments; ++n) {
        paths.push_back(Write("doc" + std::to_string(n) + ".sdc", NumberedDocument(n)));
        serial.push_back(Render(paths.back(), n % 3));
        ASSERT_EQ(serial.back().rfind("0{", 0), 0u) << serial.back().substr(0, 200);
    }
    std::atomic<size_t> mismatches{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t round = 0; round < kRoundsPerThread; ++round) {
                const size_t n = (t * kRoundsPerThread + round) % kDocuments;
                if (Render(paths[n], n % 3) != serial[n]) ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0u);
}

// A batch asking for more threads than the system gives (an address-space
// limit leaves no room for their stacks; a process limit refuses them) goes
// on with the threads it has, down to the calling one alone.
class ThreadLimitTest : public CommandTest {
protected:
    static constexpr int kDocuments = 70;
    std::vector<std::string> Batch() {
        const std::string path = Write("doc.sdc", OneColumn("S", {"fine"}));
        std::vector<std::string> arguments{"convert", "--to", "csv", "--jobs", "64", "--output-dir",
                                           (dir_ / "out").string()};
        for (int i = 0; i < kDocuments; ++i) {
            const std::string copy = (dir_ / ("doc" + std::to_string(i) + ".sdc")).string();
            std::filesystem::copy_file(path, copy);
            arguments.push_back(copy);
        }
        return arguments;
    }
    static void ExpectAllConverted(const CommandResult& result) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("converted 70 of 70 documents; 70 files written"), std::string::npos) << result.err;
    }
};

TEST_F(ThreadLimitTest, TooLittleAddressSpaceForTheThreads) {
    if (SanitizerBuild()) GTEST_SKIP() << "a sanitizer's own reservations do not fit an address-space limit";
    // One malloc arena for all threads (each further one reserves 64 MiB of
    // address space): the limit then binds the threads' stacks and memory used.
    ::setenv("MALLOC_ARENA_MAX", "1", 1);
    RunOptions limited;
    limited.addressSpaceBytes = uint64_t{500000} << 10;  // less than 64 threads' stacks of 8 MiB
    const CommandResult result = RunCommand(Batch(), limited);
    ::unsetenv("MALLOC_ARENA_MAX");
    ExpectAllConverted(result);
}

TEST_F(ThreadLimitTest, TooFewProcessesForTheThreads) {
    // The limit on processes (threads included) binds no root: the command
    // then runs as nobody, who may write the scratch folder.
    RunOptions limited;
    if (::geteuid() == 0) {
        limited.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::filesystem::permissions(dir_, std::filesystem::perms::all);
    }
    limited.wrapper.insert(limited.wrapper.end(), {"prlimit", "--nproc=20", "--"});
    ExpectAllConverted(RunCommand(Batch(), limited));
}

}  // namespace
}  // namespace sdce2e
