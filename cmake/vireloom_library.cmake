# Every library folder holds its sources and, beside each, a `<name>_test.cpp`.
# Sources are gathered by glob so that adding a file touches no build script.

# The warnings every target of ours builds with; the build prints none. CI
# (scripts/setup.sh and scripts/test-sanitized.sh under VIRELOOM_WERROR=1)
# turns them into errors so that it stays so.
option(VIRELOOM_WERROR "Treat compiler warnings as errors (CI turns it on)" OFF)
set(VIRELOOM_WARNINGS -Wall -Wextra -Wno-unused-parameter)
# GCC reports an overlapping memcpy inside libstdc++'s
# `operator+(const char*, std::string&&)` once it is inlined at -O2 and above
# (GCC bug 105651), on lines such as `"prefix" + std::to_string(n)` that copy
# nothing onto itself. The warning comes from the library header, never from
# our code, so it is off for GCC here rather than at each call.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VIRELOOM_WARNINGS -Wno-restrict)
endif()
if(VIRELOOM_WERROR)
  list(APPEND VIRELOOM_WARNINGS -Werror)
endif()

# Test programs build unoptimised: their own code is assertions and set-up run
# once, while optimising it takes a fifth of their compile time (most of it
# under the sanitizers). The code under test keeps the build's level.
set(VIRELOOM_TEST_OPTIONS -O0)

# Every test file includes GoogleTest and much of the standard library, which
# take longer to read than most tests take to compile: test programs read them
# once, precompiled.
function(vireloom_test_headers target)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <filesystem> <fstream>
                            <map> <optional> <sstream> <string> <vector>)
endfunction()

function(vireloom_library target dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "(_test|/main)\\.cpp$")
  if(NOT sources)
    # A library whose first sources have not arrived yet still links.
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${VIRELOOM_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  if(tests)
    add_executable(${target}_tests ${tests})
    target_compile_options(${target}_tests PRIVATE ${VIRELOOM_WARNINGS} ${VIRELOOM_TEST_OPTIONS})
    vireloom_test_headers(${target}_tests)
    target_compile_definitions(${target}_tests PRIVATE
      VIRELOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
