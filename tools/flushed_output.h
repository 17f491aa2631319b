// The end of a command: its standard output written out. A run whose output
// could not be written never ends in success.
#pragma once

namespace sdctool {

// `status`, or the output status (with why, on standard error) if standard
// output failed or fails now as it is flushed.
[[nodiscard]] int Flushed(int status);

}  // namespace sdctool
