#include "archive/standard_output.h"

namespace sdctool {

// POSIX streams never translate line ends.
void UseBinaryStandardOutput() {}
void UseBinaryStandardInput() {}

}  // namespace sdctool
