// The exit statuses of `sdcfilter`, one for each way a document can fail.
#pragma once

namespace sdctool {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 1,
    kExitUnreadable = 2,   // missing, unreadable, not a regular file, or not a compound file
    kExitNotCalc = 3,      // the filter refused the document (-2) or could not read it
    kExitNoSheet = 4,      // no sheet holds cell data (-3)
    kExitProtected = 5,    // saved with a password (-4)
    kExitOutput = 6,       // the output could not be written (disk full, no permission, the name exists)
    kExitDamaged = 7,      // converted as far as it could be read, but damaged
    kExitLimit = 8,        // stopped at a limit (--max-cells, --max-output, --timeout)
    kExitFailed = 9,       // the conversion itself failed (memory exhausted)
};

// An interrupted run ends with 128 and the signal's number, as a shell reports it.
inline constexpr int kExitSignalBase = 128;

}  // namespace sdctool
