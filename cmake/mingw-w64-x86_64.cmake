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

# Everything static, so the executables run without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Lets ctest and gtest discovery run the Windows programs on Linux.
find_program(PLUMLEAF_WINE wine)
if(PLUMLEAF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUMLEAF_WINE})
endif()
