# Compiler and linker settings that every target shares.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)

include_directories(${PROJECT_SOURCE_DIR})
add_compile_definitions(YUB_ASSERTIONS=$<BOOL:${YUB_ASSERTIONS}>)
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers
                    -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # With optimisation, GCC 12 raises these inside the standard containers.
  add_compile_options(-Wno-maybe-uninitialized -Wno-array-bounds -Wno-restrict
                      -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(NOT WIN32)
  # For programs too, so that they can share the libraries' precompiled header.
  add_compile_options(-fPIC)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The x87 unit's excess precision would make the 32-bit build compute other constants.
  add_compile_options(-msse2 -mfpmath=sse)
endif()
if(YUB_ASSERTIONS)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()
if(YUB_SANITIZERS)
  add_compile_options(-fsanitize=${YUB_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${YUB_SANITIZERS})
  # GCC refuses standalone fences under ThreadSanitizer, which does not model them; the atomics beside them it does.
  if(YUB_SANITIZERS MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

find_program(CCACHE ccache)
if(CCACHE)
  # These settings let checkouts in different places share objects, precompiled headers included. The check of
  # headers newer than the compile stays on: without it, a header changed while a compile reads it is recorded with
  # the object of its earlier text, and every later build with the new text takes that object.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      CCACHE_SLOPPINESS=pch_defines,time_macros ${CCACHE})
endif()

find_program(MOLD mold)
if(MOLD AND NOT WIN32)
  add_link_options(-fuse-ld=mold)
else()
  # Libraries of one layer call each other, and the GNU linker reads an archive once unless it is in a group.
  add_link_options(LINKER:--start-group)
  string(PREPEND CMAKE_CXX_STANDARD_LIBRARIES "-Wl,--end-group ")
endif()

if(WIN32)
  # Boost is headers only, but the host's include folder must stay out of a cross build.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include)
  file(CREATE_LINK /usr/include/boost ${PROJECT_BINARY_DIR}/include/boost SYMBOLIC)
  include_directories(SYSTEM ${PROJECT_BINARY_DIR}/include)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
endif()
