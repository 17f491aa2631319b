#include "archive/leftover_files.h"

namespace sdctool {

// Windows' parts are open for deletion until complete: they vanish with the
// process, whatever ends it.
int RememberLeftover(int folder, const std::string& name, dev_t device, ino_t inode) {
    (void)folder;
    (void)name;
    (void)device;
    (void)inode;
    return -1;
}

void ForgetLeftover(int& slot) { slot = -1; }
void RemoveLeftovers() {}

}  // namespace sdctool
