# Cross-builds Tolvane as 64-bit Windows programs with Debian's MinGW-w64 (package
# g++-mingw-w64-x86-64-posix):
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The posix threads variant of the compiler is taken when installed, since GoogleTest and
# std::thread need it. Programs are linked statically, so a folder holding the .exe is all
# they need. When Wine is installed it runs the programs that the build itself must run
# (gtest_discover_tests lists the cases of each test program through it).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVANE_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TOLVANE_MINGW_TRIPLE}-gcc-posix ${TOLVANE_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${TOLVANE_MINGW_TRIPLE}-g++-posix ${TOLVANE_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${TOLVANE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only, programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TOLVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No libgcc, libstdc++ or winpthread DLLs to ship beside the programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(TOLVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine) # Debian keeps wine64 there
    if(TOLVANE_WINE)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLVANE_WINE})
    endif()
endif()
