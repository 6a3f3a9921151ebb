# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads, so
# std::thread and std::mutex work) and a static runtime, so the programs and
# tests run without the compiler's DLLs beside them. Wine runs the tests.
# The whole program, with Qt and gumbo from scripts/build-deps.sh (see
# scripts/test.sh, which does this):
#   eval "$(scripts/build-deps.sh paths)"
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#     -DQD_MINGW_PREFIXES="$QD_QT_WIN;$QD_GUMBO_WIN" -DQD_GUMBO_ROOT="$QD_GUMBO_WIN" \
#     -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
# The plain C++ core alone needs neither: add -DQD_CORE_ONLY=ON.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QD_MINGW_TRIPLET x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${QD_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${QD_MINGW_TRIPLET}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${QD_MINGW_TRIPLET}-windres)

# Only the cross tree's headers and libraries, and the prefixes given in
# QD_MINGW_PREFIXES (Qt and gumbo built by scripts/build-deps.sh): never the
# host's, nor its pkg-config files.
set(CMAKE_FIND_ROOT_PATH /usr/${QD_MINGW_TRIPLET} ${QD_MINGW_PREFIXES})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QD_MINGW_PREFIXES)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QD_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC 12's inter-procedural register allocation miscompiles calls into
# QRandomGenerator with this tool chain (a register the callee clobbers is
# taken as kept); Qt is built with the same flag.
set(CMAKE_C_FLAGS_INIT "-fno-ipa-ra")
set(CMAKE_CXX_FLAGS_INIT "-fno-ipa-ra")

find_program(QD_WINE NAMES wine64 wine HINTS /usr/lib/wine)
if(QD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QD_WINE})
endif()
