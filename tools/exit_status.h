// The exit statuses of `sdcfilter`, one for each way a document can fail.
#pragma once

namespace sdctool {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitUsage = 1,
    kExitUnreadable = 2,   // missing, unreadable, or not a compound file
    kExitNotCalc = 3,      // the filter refused the document (-2) or could not read it
    kExitNoSheet = 4,      // no sheet holds cell data (-3)
    kExitProtected = 5,    // saved with a password (-4)
};

}  // namespace sdctool
