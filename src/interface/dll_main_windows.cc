// The DLL's load and unload notifications: nothing to set up or tear down,
// since the library keeps no state outside the instance blocks.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
