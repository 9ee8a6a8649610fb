# Cross-compiling for 32-bit Windows with Debian's MinGW-w64, POSIX-threads variant (the
# C++ standard library's threads need it). The one Windows build: a 32-bit executable runs on
# 32-bit and 64-bit Windows alike. Used for the agent and, by scripts/windows-deps, for the
# libraries it builds.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DVENDRILL_WINDOWS_DEPS=<deps> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VENDRILL_MINGW_TRIPLET i686-w64-mingw32)

set(CMAKE_C_COMPILER ${VENDRILL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VENDRILL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VENDRILL_MINGW_TRIPLET}-windres)

# Windows 7 SP1 is the oldest system the agent supports: the headers then declare nothing
# newer, so a call it lacks fails the build. What newer systems add is looked up at run time.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_RC_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
# The C++ runtime, libgcc and winpthreads linked in: the executables import Windows' own
# DLLs only. Large-address-aware: on 64-bit Windows the process gets 4 GB of address space,
# on 32-bit Windows up to 3 GB where the system allows it, instead of 2 GB.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--large-address-aware")

# Libraries, headers and CMake packages come from MinGW's own tree and from the folder
# scripts/windows-deps built, never from this machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${VENDRILL_MINGW_TRIPLET})
if(VENDRILL_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${VENDRILL_WINDOWS_DEPS})
  # pkg-config sees only the .pc files built for Windows.
  set(ENV{PKG_CONFIG_LIBDIR} ${VENDRILL_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VENDRILL_WINDOWS_DEPS)
