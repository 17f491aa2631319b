#include "archive/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace sdctool {

// The C runtime of Windows opens standard output in text mode, writing "\r\n"
// for every "\n"; the renderers choose their own line ends.
void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }
void UseBinaryStandardInput() { _setmode(_fileno(stdin), _O_BINARY); }

}  // namespace sdctool
