# Cross build for 32-bit x86 Windows with the i686 MinGW-w64 toolchain.
#
#   cmake -S . -B build-win -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake
#
# The posix-thread variants of the compilers are used (they have std::mutex
# and std::thread). The runtime libraries are linked statically, so the DLL
# and the executables need nothing beyond the system DLLs and run under wine
# as they are. CTest runs the test executables through wine.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(INKWEAVE_MINGW_PREFIX i686-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${INKWEAVE_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${INKWEAVE_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${INKWEAVE_MINGW_PREFIX}-windres REQUIRED)
# The compiler names end in -posix, from which CMake cannot derive the tool
# prefix; name the binary tools explicitly so none of the host's is used.
find_program(CMAKE_AR NAMES ${INKWEAVE_MINGW_PREFIX}-ar REQUIRED)
find_program(CMAKE_RANLIB NAMES ${INKWEAVE_MINGW_PREFIX}-ranlib REQUIRED)
find_program(CMAKE_NM NAMES ${INKWEAVE_MINGW_PREFIX}-nm REQUIRED)
find_program(CMAKE_OBJDUMP NAMES ${INKWEAVE_MINGW_PREFIX}-objdump REQUIRED)
find_program(CMAKE_STRIP NAMES ${INKWEAVE_MINGW_PREFIX}-strip REQUIRED)

# Headers and libraries come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${INKWEAVE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread go into every binary.
set(INKWEAVE_MINGW_STATIC_RUNTIME "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${INKWEAVE_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${INKWEAVE_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${INKWEAVE_MINGW_STATIC_RUNTIME}")

# CTest starts the Windows executables through wine.
find_program(INKWEAVE_WINE NAMES wine wine-stable)
if(INKWEAVE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${INKWEAVE_WINE})
endif()
