// `convert` for one document at a time, bound from the archive engine: the
// names of a run's files handed out first, then each document converted on
// its own (a task on a cluster), with the options and checks the command
// takes from the same engine.
#pragma once

#include <pybind11/pybind11.h>

namespace sdcpython {

void BindConversion(pybind11::module_& module);

}  // namespace sdcpython
