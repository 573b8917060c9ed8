# Every library folder holds its sources and, beside each, a `<name>_test.cpp`.
# Sources are gathered by glob so that adding a file touches no build script.
set(VIRELOOM_WARNINGS -Wall -Wextra -Wno-unused-parameter)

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
    target_compile_options(${target}_tests PRIVATE ${VIRELOOM_WARNINGS})
    target_compile_definitions(${target}_tests PRIVATE
      VIRELOOM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target}_tests PRIVATE ${target} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
