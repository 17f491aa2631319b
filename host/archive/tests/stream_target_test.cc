// A format that writes a whole file by itself reaches standard output.
#include "archive/stream_target.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace sdctool {
namespace {

#ifndef _WIN32
// A scratch folder as TMPDIR for the test's lifetime.
class ScratchFolder {
public:
    // The path is worked out before TMPDIR changes, so the folder lies in the usual temporary
    // directory and later temporary files lie in the folder.
    ScratchFolder() : path_(std::filesystem::temp_directory_path() / ("sdc-scratch-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) old_ = old;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~ScratchFolder() {
        // An empty old_ means that TMPDIR was not set, or was set to nothing; either way it is
        // removed again.
        if (old_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_.c_str(), 1);
        }
        std::filesystem::remove_all(path_);
    }
    [[nodiscard]] bool Empty() const { return std::filesystem::is_empty(path_); }

private:
    std::filesystem::path path_;
    std::string old_;
};

TEST(StreamTarget, AFileWrittenByPathReachesTheStreamWithNoNameLeftBehind) {
    // Comes before the target, so that TMPDIR already points here when the scratch file is made.
    ScratchFolder folder;
    std::ostringstream out;
    {
        StreamTarget target(out);
        SeekableFile file;
        std::string error;
        ASSERT_TRUE(target.Seekable(file, error)) << error;
        EXPECT_GE(file.descriptor, 0);
        // As a workbook library does: open by path, write, seek back, overwrite.
        std::FILE* written = std::fopen(file.path.c_str(), "wb");
        ASSERT_NE(written, nullptr) << file.path;
        std::fputs("PK....rest of the archive", written);
        // Offset 2 is just after "PK": the two bytes written next replace the first two of the
        // four dots, which a plain pipe could not do.
        std::fseek(written, 2, SEEK_SET);
        std::fputs("\x03\x04", written);
        // Closing flushes what stdio still buffers; Complete has to come after it to find the
        // whole file.
        std::fclose(written);
        EXPECT_TRUE(folder.Empty()) << "the scratch file has no name in the folder";
        ASSERT_TRUE(target.Complete(error)) << error;
    }
    EXPECT_EQ(out.str(), "PK\x03\x04..rest of the archive");
    EXPECT_TRUE(folder.Empty());
}
#endif

TEST(StreamTarget, AStreamingWriterWritesStraightThrough) {
    std::ostringstream out;
    StreamTarget target(out);
    // Seekable is not called here, so Complete has no scratch file to copy and must add nothing to
    // the output.
    target.stream() << "a,b\r\n";
    std::string error;
    ASSERT_TRUE(target.Complete(error)) << error;
    EXPECT_EQ(out.str(), "a,b\r\n");
}

}  // namespace
}  // namespace sdctool
