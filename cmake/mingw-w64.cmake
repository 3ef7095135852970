# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (gcc-mingw-w64-x86-64-posix:
# the posix-threads variant, which std::thread needs). Everything is linked statically, so that
# taotu.exe runs with nothing beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TAOTU_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAOTU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAOTU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAOTU_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${TAOTU_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${TAOTU_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
# The target's libraries: the toolchain's own, and whatever folder the build adds (the libraries
# scripts/build-windows made, passed as -DCMAKE_FIND_ROOT_PATH).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TAOTU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows 10 and later: the wide-character and cryptography functions used are all there.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
# No build time or path inside the program, so that two builds of one tree are the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${CMAKE_CURRENT_LIST_DIR}/..=.")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${CMAKE_CURRENT_LIST_DIR}/..=.")
