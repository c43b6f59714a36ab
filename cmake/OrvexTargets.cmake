# Every test has a time limit, so that a hang fails the run instead of
# stalling it; the sanitizers make everything several times slower.
if(ZYN_SANITIZE)
  set(ORVEX_TEST_TIMEOUT 360)
else()
  set(ORVEX_TEST_TIMEOUT 120)
endif()

# gtest_discover_tests with the time limit; PROPERTIES adds further test
# properties (name value ...), other arguments go to gtest_discover_tests as
# they are. NO_PRETTY_VALUES: a test named by its parameter would otherwise
# carry the parameter's bytes (addresses among them) in its name.
function(orvex_discover_tests target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${ARG_UNPARSED_ARGUMENTS}
                       PROPERTIES TIMEOUT ${ORVEX_TEST_TIMEOUT} ${ARG_PROPERTIES})
endfunction()

# One static library per source folder: every *.cc of the folder that is not a
# test (*_test.cc), a benchmark (*_bench.cc) or a program entry (main.cc).
# The folder's *_test.cc files form one GoogleTest binary, its *_bench.cc files
# one Google Benchmark binary.
function(orvex_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc
                                          ${CMAKE_CURRENT_SOURCE_DIR}/internal/*.cc)
  set(lib_sources "")
  set(test_sources "")
  set(bench_sources "")
  foreach(src ${all_sources})
    get_filename_component(fname ${src} NAME)
    if(fname MATCHES "_test\\.cc$")
      list(APPEND test_sources ${src})
    elseif(fname MATCHES "_bench\\.cc$")
      list(APPEND bench_sources ${src})
    elseif(NOT fname STREQUAL "main.cc")
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${name} STATIC ${lib_sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(ZYN_BUILD_TESTS AND test_sources)
    add_executable(${name}_test ${test_sources})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    orvex_discover_tests(${name}_test PROPERTIES ENVIRONMENT "ZYN_BUILD_DIR=${PROJECT_BINARY_DIR}")
  endif()

  if(ZYN_BUILD_BENCHMARKS AND bench_sources)
    add_executable(${name}_bench ${bench_sources})
    target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_BENCH_DEPS} benchmark::benchmark)
    set_property(GLOBAL APPEND PROPERTY ORVEX_BENCHMARKS ${name}_bench)
  endif()
endfunction()
