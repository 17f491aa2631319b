# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64).
#
# The posix thread model is used, since only it gives the C++ thread library
# (std::thread, std::mutex) in this compiler generation. Every program and DLL
# links the compiler's runtime statically, so the filter DLL needs nothing but
# Windows' own DLLs and the two host DLLs.
#
# Programs run on the build machine through Wine (tests/windows/wine-run.sh), so
# CTest and GoogleTest's test discovery work as in a native build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SDC_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${SDC_MINGW_TRIPLE}-gcc-posix ${SDC_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${SDC_MINGW_TRIPLE}-g++-posix ${SDC_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${SDC_MINGW_TRIPLE}-windres)
find_program(SDC_MINGW_OBJDUMP NAMES ${SDC_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${SDC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes the static C++ runtime, libgcc and winpthread; Windows' own
# libraries stay import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# find_package(GTest) finds the GoogleTest built from source for this build,
# find_package(nlohmann_json) the build machine's header-only library.
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/googletest)
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/nlohmann_json)

# Programs and DLLs side by side, as they ship: Windows finds a program's DLLs
# in its own folder first.
if(NOT DEFINED CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh)
# Test programs are listed when CTest runs, inside the test run's Wine prefix,
# so that building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
