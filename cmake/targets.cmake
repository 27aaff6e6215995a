# A folder with a CMakeLists.txt is one target, named for its path: compiler/ir is compiler_ir. It owns the
# sources below it, down to the next folder that has a CMakeLists.txt. LINKS names other folders by path.

set(YUB_STANDARD_HEADERS <algorithm> <array> <bit> <cmath> <cstdint> <cstring> <functional> <map> <memory>
    <optional> <ranges> <set> <span> <string> <string_view> <unordered_map> <utility> <vector>)

set(YUB_TEST_TIMEOUT_SCALE 1 CACHE STRING "Multiplies the time limit of every test, for builds whose tests run slowly")

# Sets `var` to a test's time limit of `seconds`, scaled for this build.
function(yub_test_timeout var seconds)
  math(EXPR scaled "${seconds} * ${YUB_TEST_TIMEOUT_SCALE}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

add_custom_target(programs)
add_custom_target(benchmarks)

# Makes a target that only holds a precompiled header for others to reuse.
function(yub_precompiled_header name)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/empty.cpp CONTENT "")
  add_library(${name} OBJECT ${PROJECT_BINARY_DIR}/empty.cpp)
  target_precompile_headers(${name} PRIVATE ${ARGN})
endfunction()

function(yub_use_precompiled_header target header)
  if(NOT TARGET ${header})
    if(header STREQUAL pch_tests)
      yub_precompiled_header(pch_tests ${YUB_STANDARD_HEADERS} <gtest/gtest.h>)
      target_link_libraries(pch_tests PRIVATE GTest::gtest)
    else()
      yub_precompiled_header(pch_standard ${YUB_STANDARD_HEADERS})
    endif()
  endif()
  # A shared library's <name>_EXPORTS definition would make the header unusable.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
  target_precompile_headers(${target} REUSE_FROM ${header})
endfunction()

# Adds every target folder at or below the given top-level folders.
function(yub_add_folders)
  foreach(top IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${top}/CMakeLists.txt)
    foreach(list IN LISTS lists)
      cmake_path(GET list PARENT_PATH folder)
      add_subdirectory(${folder})
    endforeach()
  endforeach()
endfunction()

# Sets `target`, `sources` and `links` for the current folder.
macro(yub_describe_folder)
  cmake_parse_arguments(arg "SHARED;GTEST" "NAME;TIMEOUT" "LINKS" ${ARGN})
  file(RELATIVE_PATH target ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" target ${target})
  string(REPLACE "/" "_" links "${arg_LINKS}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS *.cpp)
  file(GLOB_RECURSE nested CMakeLists.txt)
  list(REMOVE_ITEM nested ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt)
  foreach(list IN LISTS nested)
    cmake_path(GET list PARENT_PATH folder)
    file(GLOB_RECURSE foreign ${folder}/*.cpp)
    list(REMOVE_ITEM sources ${foreign})
  endforeach()
endmacro()

# The test processes share the images of the driver's built-in pipelines in this folder, which the first of them
# makes, so that only the first process compiles them. Linking anything that may make them anew empties it.
set(YUB_PIPELINE_IMAGES ${PROJECT_BINARY_DIR}/builtin-pipelines)
function(yub_empty_pipeline_images target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DFOLDER=${YUB_PIPELINE_IMAGES}
                             -P ${PROJECT_SOURCE_DIR}/cmake/empty_folder.cmake)
endfunction()

# yub_library([SHARED] [GTEST] [NAME file-name] [LINKS folder...])
function(yub_library)
  yub_describe_folder(${ARGN})
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${links})
    return()
  endif()
  if(arg_SHARED)
    add_library(${target} SHARED ${sources})
    yub_empty_pipeline_images(${target})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  if(arg_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_NAME} PREFIX "")
  endif()
  target_link_libraries(${target} PUBLIC ${links})
  if(YUB_FAST_COMPILER AND target MATCHES "^compiler_")
    # The objects hold both machine code and the compiler's intermediate form. A program links the intermediate form
    # and optimises it whole, at the -O3 recorded in it; a test program links the machine code (yub_tests), which
    # takes a fraction of the time.
    target_compile_options(${target} PRIVATE -O3 -flto=auto -ffat-lto-objects)
  endif()
  if(arg_GTEST)
    target_link_libraries(${target} PUBLIC GTest::gtest)
    yub_use_precompiled_header(${target} pch_tests)
  else()
    yub_use_precompiled_header(${target} pch_standard)
  endif()
endfunction()

# yub_program(NAME file-name [LINKS folder...])
function(yub_program)
  yub_describe_folder(${ARGN})
  add_executable(${target} ${sources})
  yub_empty_pipeline_images(${target})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${arg_NAME})
  target_link_libraries(${target} PRIVATE ${links})
  add_dependencies(programs ${target})
  yub_use_precompiled_header(${target} pch_standard)
endfunction()

# yub_tests([TIMEOUT seconds] [LINKS folder...]): one GoogleTest program, bin/tests_<path>. Each of its tests has
# TIMEOUT seconds, 600 unless given.
function(yub_tests)
  yub_describe_folder(${ARGN})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${links} GTest::gtest_main)
  if(YUB_FAST_COMPILER)
    target_link_options(${target} PRIVATE -fno-lto)
  endif()
  yub_use_precompiled_header(${target} pch_tests)
  yub_empty_pipeline_images(${target})
  yub_test_timeout(discovery 60)
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  yub_test_timeout(timeout ${arg_TIMEOUT})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery} NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT ${timeout} ENVIRONMENT YUB_BUILTIN_PIPELINE_CACHE=${YUB_PIPELINE_IMAGES})
endfunction()

# yub_benchmarks([LINKS folder...]): one Google Benchmark program, bin/bench_<path>, which fails when a benchmark
# reports an error.
function(yub_benchmarks)
  yub_describe_folder(${ARGN})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${links} bench_main)
  add_dependencies(benchmarks ${target})
endfunction()

# yub_fuzzer([LINKS folder...]): one libFuzzer program, bin/tests_fuzz_<path>, in the builds that have fuzzers.
function(yub_fuzzer)
  if(YUB_FUZZERS)
    yub_describe_folder(${ARGN})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${links})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
