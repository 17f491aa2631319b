/*
 * Turns what the recorder gathers into printed lines and signals for the caller. RegisterWith
 * comes before the entry calls; after each of them, AfterEntryCall prints the recorded lines and
 * clears them.
 */
#include "event_printer.h"

namespace sdctool {
namespace {

constexpr std::string_view kSectionInfoLine = "OutSectionInfo(";

}  // namespace

EventPrinter::EventPrinter(std::ostream& out, uint64_t stopEvery) : out_(out), stopEvery_(stopEvery) {
    // The lambda holds this, so the printer must stay at its address while the recorder can call
    // it.
    recorder_.answerBreak = [this](uint16_t kind, uint64_t) -> uint16_t {
        switch (kind) {
            case SDC_BREAK_SHEET_END:
                signals.sheetEnded = true;
                return 1;  // the chunk ends with the sheet; the next one comes with its section
            case SDC_BREAK_DOCUMENT_END: signals.documentEnded = true; return 0;
            // With stopEvery_ at 3, the 3rd and 6th cell ends answer 1; at 0 the count stays still
            // and the answer is 0.
            case SDC_BREAK_CELL_END: return stopEvery_ != 0 && ++cellEnds_ % stopEvery_ == 0 ? 1 : 0;
            default: return 0;
        }
    };
}

void EventPrinter::RegisterWith(FilterProc* proc, const sdchost::FilterEntries& entries) {
    recorder_.RegisterWith(proc, entries.setSoRtn, entries.setUser);
}

void EventPrinter::AfterEntryCall(std::string_view entry, int16_t result) {
    signals.calls = recorder_.calls;
    out_ << "-- " << entry;
    if (entry != "VwStreamClose") out_ << " = " << result;
    out_ << '\n';
    for (const std::string& line : recorder_.lines) {
        if (std::string_view(line).substr(0, kSectionInfoLine.size()) == kSectionInfoLine) signals.sectionStarted = true;
        out_ << line << '\n';
    }
    recorder_.lines.clear();
}

}  // namespace sdctool
