// Loads a filter library, fetches its entry table and prints it with the
// filter's information answers.
#include <sdcfilter/sdcfilter.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

// A name's position is its slot number, so "VwDoSpecial" labels slot 18; the two "(empty)" entries
// keep the later names aligned. The list may be no longer than SDC_ENTRY_TABLE_SLOTS, since its
// length bounds the loop that reads the table.
constexpr const char* kSlotNames[] = {
    "VwStreamOpen", "VwStreamSection", "VwStreamRead", "VwStreamTell",  "VwStreamSeek",
    "VwGetInfo",    "VwGetData",       "VwSetData",    "VwLocalUp",     "VwLocalDown",
    "VwAllocProc",  "VwFreeProc",      "VwSetUser",    "VwSetSoRtn",    "VwStreamClose",
    "(empty)",      "(empty)",         "VwStreamReadRecord", "VwDoSpecial"};

}  // namespace

// Exits with 1 on wrong usage, and with 2 when the library does not load or lacks either of the
// two functions looked up by name.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sdcfilter-interface LIBRARY\n");
        return 1;
    }
    // RTLD_NOW binds every function symbol at load, so an unresolved one is reported here through
    // dlerror instead of ending the program at a later call.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "sdcfilter-interface: %s\n", dlerror());
        return 2;
    }
    auto getRtns = reinterpret_cast<VwGetRtnsFunc>(dlsym(library, "VwGetRtns"));
    auto getInfo = reinterpret_cast<VwGetInfoFunc>(dlsym(library, "VwGetInfo"));
    if (getRtns == nullptr || getInfo == nullptr) {
        std::fprintf(stderr, "sdcfilter-interface: %s is not a filter\n", argv[1]);
        return 2;
    }
    // Zeroed so that a slot the library leaves untouched prints as "null".
    void* table[SDC_ENTRY_TABLE_SLOTS] = {};
    getRtns(table, SDC_TABLE_VERSION_NEWEST);
    std::printf("Entry table (version %d):\n", SDC_TABLE_VERSION_NEWEST);
    for (size_t slot = 0; slot < sizeof kSlotNames / sizeof kSlotNames[0]; ++slot)
        std::printf("  %2zu %-20s %s\n", slot, kSlotNames[slot], table[slot] != nullptr ? "set" : "null");
    std::printf("Information answers:\n");
    for (uint16_t code = SDC_INFO_FIRST; code <= SDC_INFO_LAST; ++code) {
        // Cleared for each code, so no bytes of the previous answer show through a shorter one.
        unsigned char answer[16] = {};
        if (getInfo(answer, code) == 0) continue;
        if (code == SDC_INFO_BUILD_DATE || code == SDC_INFO_BUILD_TIME) {
            std::printf("  %2u \"%s\"\n", code, reinterpret_cast<const char*>(answer));
        } else if (code == SDC_INFO_CODE_12 || code == SDC_INFO_CODE_13) {
            uint32_t value = 0;
            std::memcpy(&value, answer, sizeof value);
            std::printf("  %2u 0x%08X\n", code, value);
        } else {
            uint16_t value = 0;
            std::memcpy(&value, answer, sizeof value);
            std::printf("  %2u %u\n", code, value);
        }
    }
    dlclose(library);
    return 0;
}
