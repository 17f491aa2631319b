// How a host drives the filter through one document: one instance, the
// routines registered, the open, then section after section, each read in
// chunks until its sheet or the document ends, and the release.
#pragma once

#include "conversation/filter_entries.h"

#include <sdcfilter/sdcfilter.h>

#include <cstdint>
#include <string_view>

namespace sdchost {

// What the host's routines saw during the last entry-point call.
struct ConversationSignals {
    bool sectionStarted = false;  // OutSectionInfo: a section was announced
    bool sheetEnded = false;      // OutBreak(3)
    bool documentEnded = false;   // OutBreak(2)
    uint64_t calls = 0;           // every output routine call so far

    void StartStep() { sectionStarted = sheetEnded = documentEnded = false; }
};

// The host side of the conversation: whoever registers the routines.
class ConversationHost {
public:
    virtual ~ConversationHost() = default;
    // Registers the routines (VwSetSoRtn) and the user words (VwSetUser).
    virtual void RegisterWith(FilterProc* proc, const FilterEntries& entries) = 0;
    virtual void OnFileInfo(const FileInfo& info) { (void)info; }
    // After every entry-point call that works on the document.
    virtual void AfterEntryCall(std::string_view entry, int16_t result) {
        (void)entry;
        (void)result;
    }
    // Whether the section just announced is to be read, and whether any more are.
    [[nodiscard]] virtual bool WantsCurrentSection() const { return true; }
    [[nodiscard]] virtual bool WantsMoreSections() const { return true; }
    // True once the host wants nothing more of this document (a limit, a
    // failure of its own): the conversation ends after the current chunk.
    [[nodiscard]] virtual bool Abandoned() const { return false; }
    // The conversation is over (normally or not): finish what is still open.
    virtual void OnConversationEnd() {}

    ConversationSignals signals;
};

struct ConversationLimits {
    // A chunk that makes no routine call at all is empty; this many in a row
    // means the filter is not getting anywhere.
    uint64_t maxEmptyChunks = 10000;
    // Chunks of one section; even one cell per chunk stays far below it.
    uint64_t maxChunksPerSection = uint64_t{1} << 28;
    // Sections of one document: a sheet table has at most 65535 entries.
    uint32_t maxSections = 65536;
};

enum class ConversationEnd {
    completed,        // the document was read to its end (or as far as the host wanted)
    noInstance,       // VwAllocProc gave nothing
    incompleteTable,  // the entry table lacks an entry point the conversation needs
    openFailed,       // VwStreamOpen gave a nonzero status
    sectionFailed,    // VwStreamSection gave a nonzero status
    stalled,          // the guard against a filter that does not progress
    abandoned,        // the host gave up on the document (ConversationHost::Abandoned)
};

struct ConversationOutcome {
    ConversationEnd end = ConversationEnd::completed;
    int16_t status = 0;  // the failing call's status
    uint32_t sections = 0;
    uint64_t chunks = 0;
};

[[nodiscard]] ConversationOutcome RunConversation(const FilterEntries& entries, HostStream* storage,
                                                  ConversationHost& host, const ConversationLimits& limits = {});

}  // namespace sdchost
