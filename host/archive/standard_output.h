// Standard output carries the renderers' bytes unchanged on every platform:
// the same CSV, JSON and text files whichever system wrote them.
#pragma once

namespace sdctool {

// Called once before anything is written to standard output.
void UseBinaryStandardOutput();
// Called before a document is read from standard input.
void UseBinaryStandardInput();

}  // namespace sdctool
