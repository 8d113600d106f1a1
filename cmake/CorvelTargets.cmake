# Warnings apply to our own targets only, never to system headers.
set(CORVEL_WARNINGS -Wall -Wextra)

if(CORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Views touched off the main loop stop the process, whatever the build type.
  add_compile_definitions(CORVEL_MAIN_THREAD_CHECK)
  # The sanitizers' options for a program run with file capabilities (see the file).
  file(READ ${PROJECT_SOURCE_DIR}/tests/lsan.supp CORVEL_LSAN_SUPPRESSIONS)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp.in ${PROJECT_BINARY_DIR}/SanitizerDefaults.cpp @ONLY)
  add_library(corvel_sanitizer_defaults OBJECT ${PROJECT_BINARY_DIR}/SanitizerDefaults.cpp)
endif()

# corvel_capability_program(<target>): a program the README has a user give
# file capabilities; sanitizer builds give it their options itself.
function(corvel_capability_program name)
  if(CORVEL_SANITIZE)
    target_link_libraries(${name} PRIVATE corvel_sanitizer_defaults)
  endif()
endfunction()

if(CORVEL_FUZZ)
  # Instrument everything the fuzzers reach, so coverage guides them.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# corvel_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per layer folder; headers are included relative to
# platform/ or src/ ("foundation/DispatchQueue.h", "Storage/UserDefaultsHelper.h").
# A library under platform/ sees only platform/, so a platform file that
# includes app code does not build; the others see platform/ and src/.
function(corvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVEL_WARNINGS})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder MATCHES "^platform(/|$)")
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform)
  else()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/src)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # Shared heavy headers (json, the standard library) are parsed once per batch of files.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# corvel_test(<name> SOURCES ... DEPS ... [LABELS ...] [DRAWS])
# One gtest executable per tested folder; cases are registered with ctest one by one.
# DRAWS: the program (or an app it starts) draws text. Fontconfig's objects
# look lost to LeakSanitizer (tests/lsan.supp says why); the suppressions name
# fontconfig functions, which show only in malloc stacks unwound past its
# frames, and that unwinding is too slow for every program, so only these get it.
function(corvel_test name)
  cmake_parse_arguments(ARG "DRAWS" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CORVEL_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/testing)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} corvel_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # gtest, gmock and json dominate the tests' compile time; a target's files compile together.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  # In a unity unit each test file counts as a header, so gcc would flag every
  # fixture kept in an anonymous namespace; the warning means nothing here.
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Labels (and the environment of DRAWS) go on once the cases are discovered: a list handed through
  # gtest_discover_tests' PROPERTIES loses its separators, leaving one label.
  set(properties "LABELS [==[${ARG_LABELS}]==]")
  if(ARG_DRAWS)
    string(APPEND properties
      " ENVIRONMENT [==[ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0:malloc_context_size=12]==]")
  endif()
  set(label_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${label_file}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_file}")
endfunction()
