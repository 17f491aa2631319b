// The workbook formats where this build has their libraries and where it
// has not (the Windows build): listed either way, refused with a clear word
// where they are missing.
#include "archive/workbook_formats.h"
#include "command_line.h"

#include <gtest/gtest.h>

namespace sdctool {
namespace {

TEST(WorkbookFormats, AvailableWhereTheLibrariesAreAndSaidToBeMissingElsewhere) {
    const std::string usage = UsageText();
    for (const char* name : {"xlsx", "ods"}) {
        const OutputFormat* format = FindOutputFormat(name);
        ASSERT_NE(format, nullptr) << name;
        EXPECT_TRUE(format->binary) << name;
        EXPECT_EQ(format->available, kWorkbooksAvailable) << name;
        const auto single = ParseCommandLine({name, "a.sdc"});
        const auto batch = ParseCommandLine({"convert", "--to", name, "--output-dir", "out", "a.sdc"});
        if (kWorkbooksAvailable) {
            EXPECT_TRUE(single.ok) << single.error;
            EXPECT_TRUE(batch.ok) << batch.error;
        } else {
            EXPECT_FALSE(single.ok);
            EXPECT_EQ(single.error, std::string(name) + " is not available in this build");
            EXPECT_FALSE(batch.ok);
            EXPECT_EQ(batch.error, "--to " + std::string(name) + " is not available in this build");
        }
    }
    EXPECT_EQ(usage.find("not available in this build") != std::string::npos, !kWorkbooksAvailable) << usage;
}

}  // namespace
}  // namespace sdctool
