// The shipped sample document is the one its generator makes, and reads.
#include "e2e_fixture.h"

#include <nlohmann/json.hpp>

namespace sdce2e {
namespace {

// Ties the sample document in the repository to the code that generates it, then runs the info,
// csv, json, text and events commands on it. The expected sheet range, headings and counts follow
// from SampleDocument(), so changing that means regenerating the file and adapting these literals.
class SampleTest : public CommandTest {};

// The comparison covers the whole file's bytes, so a change in how streams are written also calls
// for regeneration.
TEST_F(SampleTest, TheCommittedSampleIsWhatTheGeneratorWrites) {
    const std::string regenerated = WriteStreams("sample.sdc", sdcsample::StreamsOf(sdcsample::SampleDocument()));
    EXPECT_EQ(Slurp(regenerated), Slurp(SDC_SAMPLE_DOCUMENT))
        << "regenerate it with: make_sample examples/sample.sdc";
}

TEST_F(SampleTest, TheSampleReadsWithEveryCommand) {
    const CommandResult info = RunCommand({"info", SDC_SAMPLE_DOCUMENT});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("  1: Budget, used range A1:D5 (5 rows, 4 columns)"), std::string::npos) << info.out;
    const CommandResult csv = RunCommand({"csv", SDC_SAMPLE_DOCUMENT});
    EXPECT_EQ(csv.status, 0) << csv.err;
    // Takes the first record with its line end; output without any line end gives an empty string
    // and fails.
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1), "Item,Amount,Due,Paid at\r\n");
    const CommandResult json = RunCommand({"json", SDC_SAMPLE_DOCUMENT});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["sheets"].size(), 3u);
    EXPECT_EQ(document["versions"].size(), 1u);
    EXPECT_EQ(RunCommand({"text", SDC_SAMPLE_DOCUMENT}).status, 0);
    EXPECT_EQ(RunCommand({"events", SDC_SAMPLE_DOCUMENT, "--stop-every", "3"}).status, 0);
}

}  // namespace
}  // namespace sdce2e
