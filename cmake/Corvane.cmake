# corvane_library(<target> SOURCES ... [DEPS ...])
# One static library per folder; the folder's parent is the include root so
# headers are included as "platform/base/Result.h", "ipc/IpcBuffer.h" and so on.
function(corvane_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# corvane_test(<target> LABEL <label>... SOURCES ... [DEPS ...] [TIMEOUT s] [WRAPPER program])
# One test executable per area; the label lets `ctest -L ipc` run one subsystem.
# A test may carry several ("service;e2e" for one that starts the program).
# A WRAPPER runs the test inside it (a display of its own for window tests).
function(corvane_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT;WRAPPER" "LABEL;SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock corvane_test_main Threads::Threads)
  if(ARG_WRAPPER)
    add_test(NAME ${target} COMMAND ${ARG_WRAPPER} $<TARGET_FILE:${target}>)
  else()
    add_test(NAME ${target} COMMAND ${target})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${target} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "CORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
