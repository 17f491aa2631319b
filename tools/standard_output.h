// Standard output carries the renderers' bytes unchanged on every platform:
// the same CSV, JSON and text files whichever system wrote them.
#pragma once

namespace sdctool {

// Called once before anything is written to standard output.
void UseBinaryStandardOutput();

}  // namespace sdctool
