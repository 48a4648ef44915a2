# kestrova_test(NAME name SOURCES ... LIBS ... LABELS ... [TIMEOUT s] [RESOURCE_LOCK lock])
# Tests that bind the client's fixed local ports (UDP 56000 and 59000, TCP 60000 and 60001) take
# RESOURCE_LOCK fixed_local_ports, so no two of them run at once.
# One GoogleTest binary whose cases CTest discovers one by one. The shared main sets the
# offscreen platform and a QApplication, so widget tests run anywhere (also at discovery time).
function(kestrova_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE kestrova_test_main ${T_LIBS})
  # gtest_discover_tests hands PROPERTIES on as one flat list of key-value pairs, so a list of
  # labels there would shift every pair after it (the timeout and the resource lock were lost).
  # The labels are set by a script of our own that CTest runs after the discovered tests are
  # defined, from the list of names discovery leaves in ${T_NAME}_TESTS.
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
  file(WRITE ${label_script}
    "foreach(test IN LISTS ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# kestrova_fuzz(NAME name SOURCES ... LIBS ... CORPUS dir [RUNS n])
# A fuzz target exposing LLVMFuzzerTestOneInput. In the fuzz build (KESTROVA_FUZZ, clang) it is
# a libFuzzer binary over libraries built with -fsanitize=fuzzer-no-link, so coverage guides it;
# elsewhere it links a small driver that replays the corpus and a fixed number of mutated
# inputs, so the sanitizer build runs every target as a test. Either way it starts in a private
# home. `make fuzz` runs every target listed in fuzz_targets.txt for a while from its corpus.
function(kestrova_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  add_executable(${F_NAME} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/fuzz_home.cpp)
  if(KESTROVA_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${F_NAME} PRIVATE kestrova_fuzz_driver)
  endif()
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} kestrova_private_home)
  set_property(GLOBAL APPEND PROPERTY KESTROVA_FUZZ_TARGETS ${F_NAME})
  set_property(GLOBAL APPEND PROPERTY KESTROVA_FUZZ_LINES
    "${F_NAME} $<TARGET_FILE:${F_NAME}> ${F_CORPUS}")
  if(KESTROVA_SANITIZE)
    add_test(NAME ${F_NAME} COMMAND ${F_NAME} -runs=${F_RUNS} ${F_CORPUS})
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# Called once at the end of the top-level list: the target `fuzz_targets` builds every fuzz
# target, and fuzz_targets.txt names each with its binary and corpus for scripts/run-fuzz.
function(kestrova_fuzz_index)
  get_property(targets GLOBAL PROPERTY KESTROVA_FUZZ_TARGETS)
  get_property(lines GLOBAL PROPERTY KESTROVA_FUZZ_LINES)
  add_custom_target(fuzz_targets DEPENDS ${targets})
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.txt CONTENT "${content}\n")
endfunction()
