# Cross build of the 32-bit Windows program with Debian's mingw-w64, tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KORRIMEL_MINGW_TRIPLE i686-w64-mingw32)
# The compilers' thread model. "win32" (the default) for the program users get: its static runtime uses the
# system's own critical sections and imports nothing that Windows XP lacks; the program starts no thread through
# the C++ library. "posix" for the test programs only, which run under Wine: GoogleTest needs std::mutex, which
# the win32 model's C++ library does not have, and the posix model links winpthread, which imports
# GetTickCount64 (Vista and later).
if(NOT KORRIMEL_MINGW_THREADS)
  set(KORRIMEL_MINGW_THREADS win32)
endif()
if(NOT KORRIMEL_MINGW_THREADS MATCHES "^(win32|posix)$")
  message(FATAL_ERROR "KORRIMEL_MINGW_THREADS is '${KORRIMEL_MINGW_THREADS}', expected win32 or posix")
endif()
# The compiler checks that CMake builds on the side must read the same choice.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KORRIMEL_MINGW_THREADS)
find_program(CMAKE_C_COMPILER NAMES ${KORRIMEL_MINGW_TRIPLE}-gcc-${KORRIMEL_MINGW_THREADS} REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KORRIMEL_MINGW_TRIPLE}-g++-${KORRIMEL_MINGW_THREADS} REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KORRIMEL_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${KORRIMEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the program must need no DLL beyond those that every Windows ships.
# Terminal-server aware: many of the machines it runs on are terminal servers, and the program reads no INI file
# or registry key that would need the compatibility layer's per-user copies.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--tsaware")
# A release program carries no symbols; debug builds keep theirs for the debugger.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Tests and other built programs run through Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;--prefix=${CMAKE_BINARY_DIR}/wine")
