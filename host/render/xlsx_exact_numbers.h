// Numbers in XLSX exactly as they are. libxlsxwriter, as Debian builds it,
// writes a cell's number with printf's "%.16G", which for about half of all
// doubles gives a neighbour of the value, not the value. The C library lets a
// program define how a conversion is printed; this one prints "%.16G" as the
// shortest text that reads back as the same double (and every other use of
// %G as before), so the library's numbers come out exact.
#pragma once

namespace sdchost {

// Installs that conversion, once per process. Call it before any thread
// that prints with the C library runs (the XLSX writer calls it too).
void UseExactXlsxNumbers();

}  // namespace sdchost
