# Cross build of the 32-bit Windows program with Debian's mingw-w64, tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KORRIMEL_MINGW_TRIPLE i686-w64-mingw32)
# The posix thread model: std::thread and std::mutex work, and -static links winpthread into the exe.
find_program(CMAKE_C_COMPILER NAMES ${KORRIMEL_MINGW_TRIPLE}-gcc-posix ${KORRIMEL_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KORRIMEL_MINGW_TRIPLE}-g++-posix ${KORRIMEL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KORRIMEL_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${KORRIMEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the program must need no DLL beyond those that every Windows ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A release program carries no symbols; debug builds keep theirs for the debugger.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# Tests and other built programs run through Wine, in a prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;--prefix=${CMAKE_BINARY_DIR}/wine")
