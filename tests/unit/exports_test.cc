// The library shows a host exactly the twenty entry points, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Lists the dynamic symbols the built library defines and compares them with a fixed set of names.
// The helper runs nm through a pipe and gathers the third word of its output lines in a set, and
// the test compares the two sets whole, so a missing name fails it just as an additional one does.
std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // Without a pipe the result is an empty set, which can't equal the twenty names, so a failed
    // start of nm fails the test instead of passing it.
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol is printed as address, type and name, as in "0000000000001139 T
        // VwGetInfo". A line with fewer than three words adds nothing.
        if (fields >> address >> type >> name) names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(Exports, ExactlyTheTwentyEntryPoints) {
#if defined(_WIN32)
    // The skip returns from the test at once, so nm is not run on Windows.
    GTEST_SKIP() << "the DLL's export table is checked from the build machine (tests/windows)";
#endif
    const std::set<std::string> expected = {"VwStreamOpen",
                                            "VwStreamSection",
                                            "VwStreamRead",
                                            "VwStreamTell",
                                            "VwStreamSeek",
                                            "VwStreamClose",
                                            "VwGetInfo",
                                            "VwGetData",
                                            "VwSetData",
                                            "VwLocalUp",
                                            "VwLocalDown",
                                            "VwAllocProc",
                                            "VwFreeProc",
                                            "VwSetUser",
                                            "VwSetSoRtn",
                                            "VwGetRtns",
                                            "VwStreamReadRecord",
                                            "VwDoSpecial",
                                            "VwGetSectionDataFunc",
                                            "VwSetSectionDataFunc"};
    EXPECT_EQ(DefinedDynamicSymbols(SDC_FILTER_LIBRARY_PATH), expected);
}

}  // namespace
