// libgsf is initialised once per process, whichever part of the host touches
// it first.
#pragma once

#include <string>

typedef struct _GError GError;

namespace sdchost {

void EnsureGsfReady();

// The message of a libgsf error, freed; `fallback` when there is none.
std::string TakeGsfError(GError* error, const char* fallback);

}  // namespace sdchost
