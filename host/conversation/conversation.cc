/*
 * Takes a filter through one document, from allocating the instance to freeing it. RunConversation
 * checks the entry table, opens the document and asks for one section at a time, and ReadSection
 * pulls chunks until an end flag is up. The host's routines set these flags in host.signals while
 * an entry call runs, so StartStep has to clear them before the next step. The open and section
 * statuses can end the run, but a chunk's result is only passed to the host. Once the stream has
 * been opened, every way out closes it before OnConversationEnd; the instance goes last, in its
 * destructor.
 */
#include "conversation/conversation.h"

namespace sdchost {
namespace {

// The instance for one document, released however the conversation ends.
class Instance {
public:
    explicit Instance(const FilterEntries& entries) : entries_(entries), proc_(entries.allocProc()) {}
    // localDown runs before freeProc because it undoes the localUp that RunConversation makes as
    // soon as it has an instance. Without an instance neither was called up, so there is nothing
    // to undo.
    ~Instance() {
        if (proc_ == nullptr) return;
        uint64_t location = 0;
        entries_.localDown(0, &location);
        entries_.freeProc(proc_);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    [[nodiscard]] FilterProc* proc() const { return proc_; }

private:
    // A reference, not a copy: the table must outlive the instance, as the destructor still calls
    // through it.
    const FilterEntries& entries_;
    FilterProc* proc_;
};

enum class SectionEnd { sheetOrDocument, stalled, abandoned };

SectionEnd ReadSection(const FilterEntries& entries, HostStream* storage, FilterProc* proc, ConversationHost& host,
                       const ConversationLimits& limits, ConversationOutcome& outcome) {
    uint64_t emptyInARow = 0;
    for (uint64_t chunk = 0; chunk < limits.maxChunksPerSection; ++chunk) {
        host.signals.StartStep();
        const uint64_t before = host.signals.calls;
        const int16_t result = entries.streamRead(storage, proc);
        ++outcome.chunks;
        host.AfterEntryCall("VwStreamRead", result);
        // The end flags are tested before Abandoned, so a chunk that both ends the sheet and makes
        // the host give up counts as a finished sheet. RunConversation asks Abandoned again for
        // that case.
        if (host.signals.sheetEnded || host.signals.documentEnded) return SectionEnd::sheetOrDocument;
        if (host.Abandoned()) return SectionEnd::abandoned;
        // One routine call is enough to set the run back to 0. With maxEmptyChunks at 3, two
        // silent chunks, a busy one and two more silent ones go on; a third silent one in a row
        // stalls.
        emptyInARow = host.signals.calls == before ? emptyInARow + 1 : 0;
        if (emptyInARow >= limits.maxEmptyChunks) return SectionEnd::stalled;
    }
    return SectionEnd::stalled;
}

}  // namespace

ConversationOutcome RunConversation(const FilterEntries& entries, HostStream* storage, ConversationHost& host,
                                    const ConversationLimits& limits) {
    ConversationOutcome outcome;
    if (!entries.complete()) {
        outcome.end = ConversationEnd::incompleteTable;
        return outcome;
    }
    Instance instance(entries);
    FilterProc* proc = instance.proc();
    if (proc == nullptr) {
        outcome.end = ConversationEnd::noInstance;
        return outcome;
    }
    uint64_t location = 0;
    entries.localUp(0, &location, proc);
    host.RegisterWith(proc, entries);

    FileInfo info{};
    host.signals.StartStep();
    const int16_t openStatus = entries.streamOpen(storage, 0, 0, &info, proc);
    host.AfterEntryCall("VwStreamOpen", openStatus);
    if (openStatus != SDC_STATUS_OK) {
        // The filter has released the document itself; a second close is harmless.
        entries.streamClose(storage, proc);
        host.AfterEntryCall("VwStreamClose", 0);
        host.OnConversationEnd();
        outcome.end = ConversationEnd::openFailed;
        outcome.status = openStatus;
        return outcome;
    }
    host.OnFileInfo(info);

    bool sectionsLeft = true;
    while (sectionsLeft) {
        // Tested before the call, so with maxSections at 2 a third round ends as stalled without
        // asking the filter again.
        if (outcome.sections >= limits.maxSections) {
            outcome.end = ConversationEnd::stalled;
            break;
        }
        host.signals.StartStep();
        const int16_t status = entries.streamSection(storage, proc);
        host.AfterEntryCall("VwStreamSection", status);
        if (status != SDC_STATUS_OK) {
            outcome.end = ConversationEnd::sectionFailed;
            outcome.status = status;
            break;
        }
        // A section call that ends the document instead brings no section.
        if (!host.signals.sectionStarted) break;
        ++outcome.sections;
        // A section the host does not want gets no read call but still counts in outcome.sections,
        // and the loop goes on to the next.
        const SectionEnd end = host.WantsCurrentSection()
                                   ? ReadSection(entries, storage, proc, host, limits, outcome)
                                   : SectionEnd::sheetOrDocument;
        if (end != SectionEnd::sheetOrDocument) {
            outcome.end = end == SectionEnd::stalled ? ConversationEnd::stalled : ConversationEnd::abandoned;
            break;
        }
        if (host.Abandoned()) {
            outcome.end = ConversationEnd::abandoned;
            break;
        }
        sectionsLeft = host.WantsMoreSections();
    }
    entries.streamClose(storage, proc);
    host.AfterEntryCall("VwStreamClose", 0);
    host.OnConversationEnd();
    return outcome;
}

}  // namespace sdchost
