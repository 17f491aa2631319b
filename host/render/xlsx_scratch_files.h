// libxlsxwriter's temporary files, all kept inside one unnamed file of the
// temporary folder. In its constant-memory mode the library keeps a file
// open for every sheet until the workbook is closed, and makes one more for
// each part it packs; it checks none of its writes, so a full temporary
// folder gave a workbook cut short without a word. Here every one of its
// files is a stream over regions of one file: a workbook holds a single
// descriptor however many sheets it has, a write that fails is noted (and
// the workbook then fails), and every read and write stops once the
// workbook's time is up.
#pragma once

#include "render/workbook_stop.h"

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

namespace sdchost {

class XlsxScratchFiles {
public:
    explicit XlsxScratchFiles(WorkbookStop stop) : stop_(stop) {}
    ~XlsxScratchFiles();
    XlsxScratchFiles(const XlsxScratchFiles&) = delete;
    XlsxScratchFiles& operator=(const XlsxScratchFiles&) = delete;

    // Makes the file that holds them all (in TMPDIR, else /tmp); false with
    // the reason.
    [[nodiscard]] bool Open(std::string& error);

    // A new empty file for the library, open for reading and writing; null
    // when none can be made.
    [[nodiscard]] FILE* NewFile();

    // Why a read or write failed (the first failure), empty when none did.
    [[nodiscard]] const std::string& failure() const { return failure_; }
    // Whether the work was stopped because it was due.
    [[nodiscard]] bool stopped() const { return stopped_; }

    struct Stream;

private:
    friend struct Stream;
    [[nodiscard]] bool Going();
    void Fail(int error);

    WorkbookStop stop_;
    // The library's files not yet closed: on some of its failures it lets go
    // of one without closing it, which is closed here at the end.
    std::set<Stream*> open_;
    int descriptor_ = -1;
    uint64_t end_ = 0;  // where the next region starts
    std::string failure_;
    bool stopped_ = false;
};

// The scratch files the library's temporary files go to on this thread while
// the object lives; without one they are the library's own.
class XlsxScratchScope {
public:
    explicit XlsxScratchScope(XlsxScratchFiles* files);
    ~XlsxScratchScope();
    XlsxScratchScope(const XlsxScratchScope&) = delete;
    XlsxScratchScope& operator=(const XlsxScratchScope&) = delete;

private:
    XlsxScratchFiles* previous_;
};

}  // namespace sdchost
