# Toolchain for the product: 32-bit Windows, with MinGW-w64.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# The runtime only promises a 4-byte aligned stack.
set(CMAKE_CXX_FLAGS_INIT "-O2 -DNDEBUG -mstackrealign")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--kill-at -Wl,--exclude-all-symbols")
