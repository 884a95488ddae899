include(GoogleTest)

# kx_add_test(NAME name SOURCES ... LIBS ... [THREADS] [LABELS ...])
# One GoogleTest executable; its cases are registered with CTest one by one.
# THREADS marks tests that start threads: `make tsan` runs those under ThreadSanitizer.
# LABELS adds labels to the ctest cases.
function(kx_add_test)
  cmake_parse_arguments(T "THREADS" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_property(TARGET ${T_NAME} PROPERTY KX_TEST_CODE TRUE)
  set(labels unit)
  if(T_THREADS)
    list(APPEND labels threads)
    set_property(GLOBAL APPEND PROPERTY KX_THREAD_TESTS ${T_NAME})
  endif()
  list(APPEND labels ${T_LABELS})
  # Parameter values stay out of test names: they may hold pointers.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  # gtest_discover_tests flattens list-valued properties, so labels and the
  # environment are set by a second include file that runs after discovery.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake)
  file(WRITE ${props_file}
    "if(${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES\n"
    "    LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"KX_BUILD_DIR=${CMAKE_BINARY_DIR};KX_SOURCE_DIR=${CMAKE_SOURCE_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# kx_add_benchmark(NAME name SOURCES ... LIBS ...) -> build/bench/<name>
function(kx_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  set_property(TARGET ${B_NAME} PROPERTY KX_TEST_CODE TRUE)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# kx_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir)
# SOURCES define LLVMFuzzerTestOneInput. Always: a ctest "<name>_corpus" that
# replays the seed corpus (runs under the sanitizer builds too). With
# -DKX_FUZZ=ON and clang as the compiler: a libFuzzer binary build-fuzz/fuzz/<name>
# that `make fuzz` runs for a bounded time.
option(KX_FUZZ "Build libFuzzer targets (needs clang)" OFF)
function(kx_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(KX_FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set_property(TARGET ${F_NAME} PROPERTY KX_TEST_CODE TRUE)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(kx_fuzzers ${F_NAME})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${F_NAME} ${F_CORPUS}\n")
  else()
    add_executable(${F_NAME}_corpus ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz/CorpusReplay.cpp)
    target_link_libraries(${F_NAME}_corpus PRIVATE ${F_LIBS})
    set_property(TARGET ${F_NAME}_corpus PROPERTY KX_TEST_CODE TRUE)
    add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_corpus ${F_CORPUS})
    set_tests_properties(${F_NAME}_corpus PROPERTIES LABELS "unit;fuzz")
  endif()
endfunction()

# kx_add_shared_tool(TARGET name SOURCE path)
# Builds one of the independent signal tools that sit beside a checkout (they
# are not part of a user's clone), when its source is there (tools/shared-synth).
function(kx_add_shared_tool)
  cmake_parse_arguments(S "" "TARGET;SOURCE" "" ${ARGN})
  if(EXISTS ${S_SOURCE})
    add_executable(${S_TARGET} ${S_SOURCE})
    target_compile_options(${S_TARGET} PRIVATE -w)
    set_property(TARGET ${S_TARGET} PROPERTY KX_TEST_CODE TRUE)
  endif()
endfunction()

# kx_shared_tool_path(TARGET name VARIABLE var)
# Sets `var` to the shared tool's path, or to "" when it was not built (tests
# that need it then skip; they depend on the tool `if(TARGET name)`).
function(kx_shared_tool_path)
  cmake_parse_arguments(S "" "TARGET;VARIABLE" "" ${ARGN})
  set(${S_VARIABLE} "" PARENT_SCOPE)
  if(TARGET ${S_TARGET})
    set(${S_VARIABLE} $<TARGET_FILE:${S_TARGET}> PARENT_SCOPE)
  endif()
endfunction()
