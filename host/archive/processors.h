// How many processors this process may run on: those of its CPU affinity
// mask (taskset, a container's cpuset), not all the machine has.
#pragma once

namespace sdctool {

[[nodiscard]] unsigned ProcessorsAvailable();

}  // namespace sdctool
