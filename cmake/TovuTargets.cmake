# Helpers that give every library, program and test the same shape.
#
# Includes name their library: "TovuCore/Vault/VaultLayout.h" resolves to
# packages/TovuCore/Sources/Vault/VaultLayout.h through a link in the build tree.
set(TOVU_INCLUDE_ROOT "${CMAKE_BINARY_DIR}/include")
file(MAKE_DIRECTORY "${TOVU_INCLUDE_ROOT}")

# GCC 12's -Wmaybe-uninitialized misfires on moves of std::variant and std::optional once
# optimisation inlines them; -Wuninitialized still catches real uses of uninitialised values.
# Its -Wrestrict misfires on std::string concatenation at -O3 (GCC bug 105329); overlapping
# copies are still caught at run time by the address sanitizer.
set(TOVU_WARNINGS -Wall -Wextra -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC-only: clang and the clang tools that read compile_commands.json do not know these.
  list(APPEND TOVU_WARNINGS -Wno-maybe-uninitialized -Wno-restrict)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Checks the locks that guard state against the GUARDED_BY and REQUIRES annotations
  # (TovuPlatform/base/ThreadSafety.h).
  list(APPEND TOVU_WARNINGS -Wthread-safety)
endif()

# Reference data made outside the project sits beside the repository in ../shared; a worktree
# kept one folder further down (wt/<name>) finds it one level higher.
set(TOVU_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared")
if(NOT IS_DIRECTORY "${TOVU_SHARED_DIR}" AND IS_DIRECTORY "${CMAKE_SOURCE_DIR}/../../shared")
  set(TOVU_SHARED_DIR "${CMAKE_SOURCE_DIR}/../../shared")
endif()

function(tovu_warnings target)
  target_compile_options(${target} PRIVATE ${TOVU_WARNINGS})
endfunction()

# Test programs are compiled for a short run, not for speed: in an optimised build they take -O1
# and line tables only, which compiles their large test bodies in about 40 % less time and makes
# their objects a quarter as large. The code under test keeps the build's own flags.
function(tovu_test_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1 -g1>)
endfunction()

# tovu_library(NAME [PACKAGE package] AREAS row... [DEPS dep...] [PRIVATE_DEPS dep...])
# A package (packages/<package>) may be cut into several libraries, one layer each: AREAS names the
# folders below Sources/ whose .cpp/.c files make this library, in their order, lowest first: each
# argument is a row, and the areas of one row ("Vault Sharing") stand side by side. A file of an
# area includes only areas of lower rows of its library; scripts/check-layers refuses any other
# include between areas and any cycle among them. Every library of a package with
# areas names them, and a folder below Sources/ that no library names fails the configure, so a new
# area lands only where someone decided it goes. A package whose sources sit directly in Sources/
# is one library and names no areas. An area may be named before its first file lands; a library
# with no sources yet is an interface library. PACKAGE defaults to NAME. Includes name the package
# ("TovuCore/Vault/VaultLayout.h"), whichever library of it holds the header. scripts/check-layers
# reads the map written below and fails on an include that points to a library this one does not
# depend on.
function(tovu_library name)
  cmake_parse_arguments(ARG "" "PACKAGE" "AREAS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_PACKAGE)
    set(ARG_PACKAGE ${name})
  endif()
  set(src_dir "${CMAKE_CURRENT_SOURCE_DIR}/Sources")
  if(NOT EXISTS "${TOVU_INCLUDE_ROOT}/${ARG_PACKAGE}")
    file(CREATE_LINK "${src_dir}" "${TOVU_INCLUDE_ROOT}/${ARG_PACKAGE}" SYMBOLIC)
  endif()

  get_property(claimed GLOBAL PROPERTY TOVU_CLAIMED_AREAS_${ARG_PACKAGE})
  file(GLOB loose_sources "${src_dir}/*.cpp" "${src_dir}/*.c")
  if(loose_sources)
    # A package without areas is one library.
    if(ARG_AREAS OR claimed)
      message(FATAL_ERROR "${name}: a package with sources outside areas cannot be cut into libraries")
    endif()
    set(ARG_AREAS "*")
  elseif(NOT ARG_AREAS)
    message(FATAL_ERROR "${name}: name the areas of ${ARG_PACKAGE} this library is made of (AREAS)")
  endif()
  # The rows as written, for the map; the areas one by one for everything else.
  set(rows_json "")
  set(areas "")
  foreach(row IN LISTS ARG_AREAS)
    string(REPLACE " " ";" row_areas "${row}")
    list(APPEND areas ${row_areas})
    list(JOIN row_areas "\", \"" row_json)
    list(APPEND rows_json "[\"${row_json}\"]")
  endforeach()
  set(ARG_AREAS ${areas})
  list(JOIN rows_json ", " rows_json)
  set_property(GLOBAL PROPERTY TOVU_PACKAGE_SOURCES_${ARG_PACKAGE} "${src_dir}")
  get_property(packages GLOBAL PROPERTY TOVU_PACKAGES)
  if(NOT ARG_PACKAGE IN_LIST packages)
    set_property(GLOBAL APPEND PROPERTY TOVU_PACKAGES ${ARG_PACKAGE})
  endif()
  set_property(GLOBAL APPEND PROPERTY TOVU_PACKAGE_LIBRARIES_${ARG_PACKAGE} ${name})
  set(sources "")
  foreach(area IN LISTS ARG_AREAS)
    if(area IN_LIST claimed)
      message(FATAL_ERROR "${name}: area ${area} of ${ARG_PACKAGE} belongs to another library")
    endif()
    if(area STREQUAL "*")
      file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${src_dir}/*.cpp" "${src_dir}/*.c")
    else()
      file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${src_dir}/${area}/*.cpp" "${src_dir}/${area}/*.c")
    endif()
    list(APPEND sources ${area_sources})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TOVU_CLAIMED_AREAS_${ARG_PACKAGE} ${ARG_AREAS})
  set_property(GLOBAL APPEND PROPERTY TOVU_LIBRARIES ${name})
  list(JOIN ARG_AREAS "\", \"" areas_json)
  set(deps ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  list(JOIN deps "\", \"" deps_json)
  file(RELATIVE_PATH src_rel "${CMAKE_SOURCE_DIR}" "${src_dir}")
  set_property(GLOBAL PROPERTY TOVU_LIBRARY_${name}
    "{\"package\": \"${ARG_PACKAGE}\", \"sources\": \"${src_rel}\", \"areas\": [\"${areas_json}\"], \"area_order\": [${rows_json}], \"deps\": [\"${deps_json}\"]}")
  set_property(DIRECTORY PROPERTY TOVU_LIBRARY_AREAS_${name} ${ARG_AREAS})

  if(NOT sources)
    # A library whose first sources have not landed yet still links as a name.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${TOVU_INCLUDE_ROOT}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${TOVU_INCLUDE_ROOT}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  tovu_warnings(${name})
  if(TOVU_LIBRARY_UNITY)
    # Once every directory has had its say, as for the tests' batches.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL tovu_batches [[${name}]])")
  endif()
endfunction()

# Every target defined in `dir` and the folders below it.
function(tovu_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    tovu_targets_below("${child}" below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# tovu_write_layer_map(ORDER row... [AREA_ORDER_PENDING library...])
# Writes the map that scripts/check-layers reads: the libraries with their areas (in their order)
# and dependencies, every other target built from the repository's own sources (programs, tests,
# helper libraries) with its sources and what it links, and the written layer order, one argument
# per row, lowest first, the libraries of a row side by side. AREA_ORDER_PENDING names the
# libraries whose areas do not keep an order yet: the check reports them as pending instead of
# refusing their includes between areas. Registers the check and its self-test with CTest.
# Called once, after every target is declared.
function(tovu_write_layer_map)
  cmake_parse_arguments(ARG "" "" "ORDER;AREA_ORDER_PENDING" ${ARGN})
  # Every area folder belongs to a library that named it.
  get_property(packages GLOBAL PROPERTY TOVU_PACKAGES)
  foreach(package IN LISTS packages)
    get_property(src_dir GLOBAL PROPERTY TOVU_PACKAGE_SOURCES_${package})
    get_property(claimed GLOBAL PROPERTY TOVU_CLAIMED_AREAS_${package})
    if("*" IN_LIST claimed)
      continue()
    endif()
    # Re-globbed at each build, so that a new area folder reconfigures and is refused.
    file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE "${src_dir}" "${src_dir}/*")
    foreach(child IN LISTS children)
      if(IS_DIRECTORY "${src_dir}/${child}" AND NOT child IN_LIST claimed)
        message(FATAL_ERROR "${src_dir}/${child}: area ${child} of ${package} is in no library's AREAS; "
                            "name it in the AREAS of the library it belongs to")
      endif()
    endforeach()
    # In a package cut into libraries, tests are found by area: a test folder of no area would
    # silently not be built.
    get_filename_component(tests_dir "${src_dir}/../Tests" ABSOLUTE)
    get_property(cut GLOBAL PROPERTY TOVU_PACKAGE_LIBRARIES_${package})
    list(LENGTH cut library_count)
    if(library_count GREATER 1 AND IS_DIRECTORY "${tests_dir}")
      file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE "${tests_dir}" "${tests_dir}/*")
      foreach(child IN LISTS children)
        if(IS_DIRECTORY "${tests_dir}/${child}" AND NOT child IN_LIST claimed)
          message(FATAL_ERROR "${tests_dir}/${child}: tests of ${child}, an area of ${package} that no library names")
        endif()
      endforeach()
    endif()
  endforeach()
  get_property(libraries GLOBAL PROPERTY TOVU_LIBRARIES)
  set(body "")
  foreach(library IN LISTS libraries)
    get_property(entry GLOBAL PROPERTY TOVU_LIBRARY_${library})
    if(body)
      string(APPEND body ",\n")
    endif()
    string(APPEND body "    \"${library}\": ${entry}")
  endforeach()

  tovu_targets_below("${CMAKE_SOURCE_DIR}" targets)
  set(programs "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target IN_LIST libraries OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(target_sources ${target} SOURCES)
    set(sources_json "")
    foreach(source IN LISTS target_sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${target_dir}/${source}")
      endif()
      file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${source}")
      if(rel MATCHES "^\\.\\./" OR rel MATCHES "^(build|third_party)/")
        continue()
      endif()
      list(APPEND sources_json "\"${rel}\"")
    endforeach()
    if(NOT sources_json)
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    set(links_json "")
    foreach(link IN LISTS links)
      if(link AND NOT link MATCHES "[$<>]" AND NOT link STREQUAL "links-NOTFOUND")
        list(APPEND links_json "\"${link}\"")
      endif()
    endforeach()
    list(JOIN sources_json ", " sources_json)
    list(JOIN links_json ", " links_json)
    if(programs)
      string(APPEND programs ",\n")
    endif()
    string(APPEND programs "    \"${target}\": {\"sources\": [${sources_json}], \"links\": [${links_json}]}")
  endforeach()

  set(rows "")
  foreach(row IN LISTS ARG_ORDER)
    string(REPLACE " " ";" written "${row}")
    set(names "")
    foreach(name IN LISTS written)
      if(name IN_LIST libraries)
        list(APPEND names ${name})
      elseif(NOT (name STREQUAL "TovuTestSupport" AND NOT TOVU_BUILD_TESTS))
        # The tests' support library is made only where tests are built; any other name is a slip.
        message(FATAL_ERROR "tovu_write_layer_map: the layer order names ${name}, which is no library")
      endif()
    endforeach()
    list(JOIN names "\", \"" names_json)
    if(rows)
      string(APPEND rows ",\n")
    endif()
    string(APPEND rows "    [\"${names_json}\"]")
  endforeach()

  foreach(name IN LISTS ARG_AREA_ORDER_PENDING)
    if(NOT name IN_LIST libraries)
      message(FATAL_ERROR "tovu_write_layer_map: AREA_ORDER_PENDING names ${name}, which is no library")
    endif()
  endforeach()
  list(JOIN ARG_AREA_ORDER_PENDING "\", \"" pending_json)
  if(pending_json)
    set(pending_json "\"${pending_json}\"")
  endif()

  set(map "${CMAKE_BINARY_DIR}/layers.json")
  file(WRITE "${map}" "{\n  \"libraries\": {\n${body}\n  },\n  \"programs\": {\n${programs}\n  },\n  \"order\": [\n${rows}\n  ],\n  \"area_order_pending\": [${pending_json}]\n}\n")
  if(TOVU_BUILD_TESTS)
    add_test(NAME layers.check COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/check-layers" "${map}" "${CMAKE_SOURCE_DIR}")
    add_test(NAME layers.selftest COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/check-layers" --self-test "${map}" "${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# Each test program precompiles GoogleTest and the standard headers most tests include: parsing
# them is a fifth of compiling a test. Only in builds GCC does not optimise: GCC 12 drops, from a
# precompiled header, the diagnostic pragmas with which the standard library silences its own
# -Warray-bounds and -Wstringop-* false alarms, and once optimisation inlines that code into a test
# the alarms come back as errors. Unoptimised code inlines nothing, so there the warnings are the
# same with or without it. Clang builds (the fuzz targets, the clang pass's database) have none.
# ccache reuses the header and the objects built with it (the launcher's CCACHE_SLOPPINESS).
set(TOVU_TEST_PRECOMPILED_HEADERS "")
string(TOUPPER "${CMAKE_BUILD_TYPE}" tovu_build_type)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND tovu_build_type STREQUAL "DEBUG" AND NOT CMAKE_CXX_FLAGS MATCHES "-O[^0]")
  set(TOVU_TEST_PRECOMPILED_HEADERS
      <gtest/gtest.h> <algorithm> <atomic> <chrono> <condition_variable> <cstdlib> <filesystem> <fstream>
      <functional> <map> <memory> <mutex> <optional> <random> <set> <sstream> <string> <thread> <vector>)
endif()

# tovu_tests(NAME [DEPS dep...] [ENVIRONMENT k=v...])
# One GoogleTest executable per library, from every .cpp below Tests/<area> for the library's areas
# (below Tests/ when the library is its whole package).
function(tovu_tests name)
  if(NOT TOVU_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  get_property(areas DIRECTORY PROPERTY TOVU_LIBRARY_AREAS_${name})
  set(sources "")
  get_property(package_areas GLOBAL PROPERTY TOVU_CLAIMED_AREAS_${name})
  if(areas STREQUAL package_areas)
    # The library is its whole package: every test below Tests/.
    set(areas "*")
  endif()
  foreach(area IN LISTS areas)
    if(area STREQUAL "*")
      file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp")
    else()
      file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Tests/${area}/*.cpp")
    endif()
    list(APPEND sources ${area_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name}Tests ${sources})
  target_link_libraries(${name}Tests PRIVATE ${name} TovuTestSupport ${ARG_DEPS} GTest::gmock)
  tovu_warnings(${name}Tests)
  tovu_test_flags(${name}Tests)
  if(TOVU_TEST_PRECOMPILED_HEADERS)
    target_precompile_headers(${name}Tests PRIVATE ${TOVU_TEST_PRECOMPILED_HEADERS})
  endif()
  # The variables reach every test through a `cmake -E env` launcher: gtest_discover_tests (CMake
  # 3.25) flattens a list given as the ENVIRONMENT property, so only its first variable would arrive.
  # Values must not hold ";".
  set(environment "TOVU_SOURCE_DIR=${CMAKE_SOURCE_DIR}" "TOVU_SHARED_DIR=${TOVU_SHARED_DIR}" "QT_QPA_PLATFORM=offscreen"
                  ${ARG_ENVIRONMENT})
  list(APPEND environment ${TOVU_SANITIZER_ENVIRONMENT})
  set_property(TARGET ${name}Tests PROPERTY CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND}" -E env ${environment})
  gtest_discover_tests(${name}Tests
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
  if(TOVU_TEST_UNITY)
    # Once every directory has had its say: tovu_test_label may still narrow the sources and
    # tovu_define_where_used give some of them definitions of their own. (A deferred call reads
    # its arguments' variables when it runs, so the name is written into it now.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL tovu_batches [[${name}Tests]] TESTS)")
  endif()
endfunction()

# Test programs compile in batches: one compile includes several test sources, so the headers
# they share are parsed once per batch instead of once per source (about 40 % less CPU for a
# program). The build writes each batch's file itself rather than using CMake's UNITY_BUILD,
# whose files (CMake 3.25) include the sources by absolute path: a clone in another folder would
# then find none of its batches in ccache. Here a batch includes its sources by their path
# relative to the batch file; with the build folder inside the clone that path is the same in
# every clone. Off by default, so that a developer's build compiles the one file they edit and
# the clang preset's compile database lists every source; the ci, asan and tsan presets turn it on.
option(TOVU_TEST_UNITY "Compile the test programs' sources in batches of about eight" OFF)
# The libraries' sources compile in the same batches in the sanitizer and fuzz builds, which are
# built only to be run: a third less processor time for each. The ci build, whose programs are
# also the benchmarks', and a developer's build keep one compile per source, so that those builds
# also prove that every source compiles on its own.
option(TOVU_LIBRARY_UNITY "Compile the libraries' sources in batches of about eight" OFF)

# Which sources share a batch. Sources are taken in the order of their paths (neighbours in a
# folder include the same headers), and a source ends its batch when the hash of its path (relative
# to the repository, so the same in every clone) is a multiple of TOVU_BATCH_CUT: where a batch
# ends depends on the sources themselves, not on their positions, so adding or removing a source
# changes its own batch and at most the next one, instead of shifting every later batch of the
# target. A batch holds at least TOVU_BATCH_MIN sources (unless the target has fewer) and at most
# TOVU_BATCH_MAX, about eight on average. scripts/clang-check cuts the product's sources into the
# same batches, so a batch that would not compile as one is found there too.
set(TOVU_BATCH_MIN 4)
set(TOVU_BATCH_MAX 12)
set(TOVU_BATCH_CUT 6)

# tovu_batches(TARGET [TESTS]): TARGET's .cpp sources compiled in batches (see TOVU_TEST_UNITY). A
# source with compile definitions, options or inputs of its own compiles alone: those would apply
# to the whole batch, and the definitions tovu_define_where_used gives are paths of this build.
function(tovu_batches target)
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batchable "")
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    set(alone FALSE)
    foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES OBJECT_DEPENDS
                     HEADER_FILE_ONLY SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value "${source}" TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(NOT alone)
      list(APPEND batchable "${source}")
    endif()
  endforeach()
  list(SORT batchable)

  set(batch_dir "${binary_dir}/${target}.batches")
  set(batches "")
  set(batch "")
  list(LENGTH batchable left)
  foreach(source IN LISTS batchable)
    list(APPEND batch "${source}")
    math(EXPR left "${left} - 1")
    list(LENGTH batch count)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${source}")
    string(MD5 digest "${rel}")
    string(SUBSTRING "${digest}" 0 6 digest)
    math(EXPR cut "0x${digest} % ${TOVU_BATCH_CUT}")
    if(left GREATER 0 AND count LESS TOVU_BATCH_MAX AND (count LESS TOVU_BATCH_MIN OR NOT cut EQUAL 0))
      continue()
    endif()
    if(count GREATER 1)
      # Named after its first source, so that a new batch does not rename the ones after it.
      list(GET batch 0 first)
      file(RELATIVE_PATH name "${source_dir}" "${first}")
      string(REGEX REPLACE "[/.]" "_" name "${name}")
      set(file "${batch_dir}/${name}.cpp")
      set(content "// Written by the build (tovu_batches in cmake/TovuTargets.cmake): these sources compile as\n// one.\n")
      foreach(member IN LISTS batch)
        file(RELATIVE_PATH include "${batch_dir}" "${member}")
        string(APPEND content "#include \"${include}\"\n")
      endforeach()
      # Rewritten only when its sources change, so that a configure recompiles nothing else.
      set(old "")
      if(EXISTS "${file}")
        file(READ "${file}" old)
      endif()
      if(NOT old STREQUAL content)
        file(WRITE "${file}" "${content}")
      endif()
      list(APPEND batches "${file}")
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    endif()
    set(batch "")
  endforeach()
  file(GLOB stale "${batch_dir}/*.cpp")
  if(batches)
    list(REMOVE_ITEM stale ${batches})
  endif()
  if(stale)
    file(REMOVE ${stale})
  endif()
  # The sources stay in the target (HEADER_FILE_ONLY: not compiled on their own), for the layer
  # check's map and for editors.
  target_sources(${target} PRIVATE ${batches})
  # In a batch each source is an included file, so g++ takes a class a source defines for a
  # header's and warns of its fields of the source's anonymous-namespace types; each source is
  # still included once, in one batch, so they keep their one meaning.
  if(batches AND NOT ARG_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE ${batches} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  # Tests declare no Qt signals or slots. Without Qt's `signals` keyword, GLib's headers (whose
  # structures have a member of that name) may follow Qt's in one batch.
  if(batches AND ARG_TESTS)
    set_source_files_properties(${batches} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_DEFINITIONS
                                QT_NO_SIGNALS_SLOTS_KEYWORDS)
  endif()
endfunction()

# tovu_test_program(NAME TARGET SOURCE DEFINE)
# A program of library NAME's tests that lacks the test runner's marker, so that it behaves as a
# program outside the tests does. NAMETests finds it through the path in the macro DEFINE.
function(tovu_test_program name target source define)
  if(NOT TOVU_BUILD_TESTS)
    return()
  endif()
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${name})
  tovu_warnings(${target})
  add_dependencies(${name}Tests ${target})
  tovu_define_where_used(${name}Tests ${define} "$<TARGET_FILE:${target}>")
endfunction()

# tovu_define_where_used(TARGET MACRO VALUE)
# Defines MACRO as the string VALUE only in those sources of TARGET that name it. Such values are
# absolute paths of this build; on every other source they would change the compiler's command
# line per clone and keep ccache from reusing the objects a build in another folder made.
function(tovu_define_where_used target macro value)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    file(STRINGS "${source}" uses REGEX "${macro}")
    if(uses)
      set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${macro}=\"${value}\"")
    endif()
  endforeach()
endfunction()

# tovu_keep_sources_of_suites(TARGET SUITE...): TARGET's sources narrowed to those that declare a
# test of one of SUITE or no test (see tovu_test_label).
function(tovu_keep_sources_of_suites target)
  get_target_property(sources ${target} SOURCES)
  set(kept "")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" declarations REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\(")
    set(keep TRUE)
    if(declarations)
      set(keep FALSE)
      foreach(declaration IN LISTS declarations)
        if(NOT declaration MATCHES "TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+)[ \t]*,")
          set(keep TRUE)
        elseif(CMAKE_MATCH_2 IN_LIST ARGN)
          set(keep TRUE)
        endif()
      endforeach()
    endif()
    if(keep)
      list(APPEND kept "${source}")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

# tovu_test_label(NAME LABEL SUITE...)
# Gives the CTest label LABEL to every test of NAMETests whose GoogleTest suite is one of SUITE, so
# that a stage selects them with `ctest -L LABEL` (the concurrency suites run under ThreadSanitizer
# by their label "concurrency"). A suite named here that holds no test fails every ctest run that
# reads the tests of this folder: a renamed or removed suite cannot silently leave the label.
# Runs when ctest reads the discovered tests, after gtest_discover_tests' own list. The target
# LABEL-tests builds the programs that hold the label's suites.
#
# A build that runs only one label's tests (TOVU_TESTS_OF_LABEL, which the gate's ThreadSanitizer
# build sets to "concurrency") compiles each such program from the sources that declare a suite of
# the label and those that declare no test at all (fixtures, fakes, helpers): the other suites
# would be compiled under the sanitizer only to be left out of the run. A source is kept whole
# when any of its suites has the label, and when a test macro's suite is not on the macro's line.
function(tovu_test_label name label)
  set(target ${name}Tests)
  if(NOT TOVU_BUILD_TESTS OR NOT TARGET ${target})
    return()
  endif()
  if(label STREQUAL TOVU_TESTS_OF_LABEL)
    tovu_keep_sources_of_suites(${target} ${ARGN})
  endif()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_label_${label}.cmake")
  file(WRITE "${script}" "# Written by tovu_test_label: the ${label} label of ${target}'s suites.
if(DEFINED ${target}_TESTS)
  set(suites ${ARGN})
  set(missing \${suites})
  foreach(test IN LISTS ${target}_TESTS)
    # Suite.Test, or Prefix/Suite.Test/N for parameterised suites.
    if(test MATCHES \"^([A-Za-z0-9_]+/)?([A-Za-z0-9_]+)\\\\.\")
      set(suite \"\${CMAKE_MATCH_2}\")
      list(FIND suites \"\${suite}\" found)
      if(NOT found EQUAL -1)
        set_tests_properties(\"\${test}\" PROPERTIES LABELS ${label})
        list(REMOVE_ITEM missing \"\${suite}\")
      endif()
    endif()
  endforeach()
  if(missing)
    message(FATAL_ERROR \"${target}: the suites \${missing} carry the label ${label} (tovu_test_label in ${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt) but hold no test: renamed or removed? Name the suite as it is now.\")
  endif()
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  # `cmake --build --target LABEL-tests` builds every test program that holds a suite of the label.
  if(NOT TARGET ${label}-tests)
    add_custom_target(${label}-tests)
  endif()
  add_dependencies(${label}-tests ${target})
endfunction()
