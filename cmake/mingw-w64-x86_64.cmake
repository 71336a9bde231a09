# Cross toolchain for 64-bit Windows with mingw-w64 on Debian.
# The posix thread-model compilers are required: the win32 model lacks std::thread/std::mutex.
# Pass this file as an absolute path: -DCMAKE_TOOLCHAIN_FILE=/abs/path/cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLUMLEAF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLUMLEAF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLUMLEAF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLUMLEAF_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLUMLEAF_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Libraries cross-built for Windows (Qt, SQLite, ...): -DPLUMLEAF_WIN_PREFIX=/abs/prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLUMLEAF_WIN_PREFIX PLUMLEAF_MINGW_STATIC)
if(PLUMLEAF_WIN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PLUMLEAF_WIN_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${PLUMLEAF_WIN_PREFIX})
endif()

# Stand-alone test programs link everything static, so they run without the compiler's DLLs.
# Programs built on the shared Qt (PLUMLEAF_MINGW_STATIC=OFF) use the same shared C++ runtime as
# the Qt DLLs: one copy of the runtime per process, and its DLLs ship beside the executable.
option(PLUMLEAF_MINGW_STATIC "Link the mingw runtime statically" ON)
if(PLUMLEAF_MINGW_STATIC)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

# Lets ctest and gtest discovery run the Windows programs on Linux.
find_program(PLUMLEAF_WINE wine)
if(PLUMLEAF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUMLEAF_WINE})
endif()
