# corvane_library(<target> SOURCES ... [DEPS ...])
# One static library per folder; the folder's parent is the include root so
# headers are included as "platform/base/Result.h", "ipc/IpcBuffer.h" and so on.
function(corvane_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# corvane_test(<target> LABEL <label>... SOURCES ... [DEPS ...] [TIMEOUT s] [WRAPPER program] [SHARDS n])
# One test executable per area; the label lets `ctest -L ipc` run one subsystem.
# A test may carry several ("service;e2e" for one that starts the program).
# A WRAPPER runs the test inside it (a display of its own for window tests):
# its status 77 is a skip (no display server), and the sanitizer build's
# leak check runs with the toolkit's suppressions.
# SHARDS splits a long program into n CTest tests (<target>.1 ... <target>.n),
# each running every n-th test case, so they run side by side and none nears
# its time limit on a small machine.
# Each TIMEOUT is a program's run on a quiet machine with room to spare; on
# two cores that other work keeps busy the same honest run takes several
# times as long, so every limit is scaled by CORVANE_TEST_TIME_SCALE. A limit
# only ends a hung program: a passing run never waits for it.
set(CORVANE_TEST_TIME_SCALE 3 CACHE STRING "Factor on every test's CTest time limit")

# corvane_test_run(<name> COMMAND ... [WRAPPED] [TIMEOUT s] [LABELS ...] [ENVIRONMENT ...])
# Every CTest entry is added through here, so each one carries the same
# environment: the build folder, and the wait scale that matches its scaled
# time limit (a test's own waits stretch as far as CTest's patience does).
# WRAPPED marks a run on a display of its own: its status 77 is a skip, and
# the sanitizer build's leak check runs with the toolkit's suppressions.
# `test_environment_check` fails on an entry added any other way.
function(corvane_test_run name)
  cmake_parse_arguments(ARG "WRAPPED" "TIMEOUT" "COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  math(EXPR timeout "${ARG_TIMEOUT} * ${CORVANE_TEST_TIME_SCALE}")
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  set(environment "CORVANE_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}"
    "CORVANE_TEST_WAIT_SCALE=${CORVANE_TEST_TIME_SCALE}")
  if(ARG_WRAPPED)
    list(APPEND environment
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-gui.supp:print_suppressions=0")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  list(APPEND environment ${ARG_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${timeout} ENVIRONMENT "${environment}")
endfunction()

function(corvane_test target)
  cmake_parse_arguments(ARG "" "TIMEOUT;WRAPPER;SHARDS" "LABEL;SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock corvane_test_main Threads::Threads)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(wrapped "")
  set(command ${target})
  if(ARG_WRAPPER)
    set(wrapped WRAPPED)
    set(command ${ARG_WRAPPER} $<TARGET_FILE:${target}>)
  endif()
  foreach(shard RANGE 1 ${ARG_SHARDS})
    set(name ${target})
    set(environment "")
    if(ARG_SHARDS GREATER 1)
      set(name ${target}.${shard})
      math(EXPR index "${shard} - 1")
      set(environment "GTEST_TOTAL_SHARDS=${ARG_SHARDS}" "GTEST_SHARD_INDEX=${index}")
    endif()
    corvane_test_run(${name} COMMAND ${command} ${wrapped} TIMEOUT ${ARG_TIMEOUT} LABELS ${ARG_LABEL}
      ENVIRONMENT ${environment})
  endforeach()
endfunction()
