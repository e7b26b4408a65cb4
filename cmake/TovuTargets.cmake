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
set(TOVU_WARNINGS -Wall -Wextra -Werror -Wno-maybe-uninitialized -Wno-restrict)

# Reference data made outside the project sits beside the repository in ../shared; a worktree
# kept one folder further down (wt/<name>) finds it one level higher.
set(TOVU_SHARED_DIR "${CMAKE_SOURCE_DIR}/../shared")
if(NOT IS_DIRECTORY "${TOVU_SHARED_DIR}" AND IS_DIRECTORY "${CMAKE_SOURCE_DIR}/../../shared")
  set(TOVU_SHARED_DIR "${CMAKE_SOURCE_DIR}/../../shared")
endif()

function(tovu_warnings target)
  target_compile_options(${target} PRIVATE ${TOVU_WARNINGS})
endfunction()

# tovu_library(NAME [DEPS dep...] [PRIVATE_DEPS dep...])
# Sources: every .cpp/.c below packages/NAME/Sources.
function(tovu_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  set(src_dir "${CMAKE_CURRENT_SOURCE_DIR}/Sources")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${src_dir}/*.cpp" "${src_dir}/*.c")
  file(CREATE_LINK "${src_dir}" "${TOVU_INCLUDE_ROOT}/${name}" SYMBOLIC)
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
endfunction()

# tovu_tests(NAME [DEPS dep...] [ENVIRONMENT k=v...])
# One GoogleTest executable per library from every .cpp below packages/NAME/Tests.
function(tovu_tests name)
  if(NOT TOVU_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;ENVIRONMENT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}Tests ${sources})
  target_link_libraries(${name}Tests PRIVATE ${name} TovuTestSupport ${ARG_DEPS} GTest::gmock)
  tovu_warnings(${name}Tests)
  gtest_discover_tests(${name}Tests
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    PROPERTIES ENVIRONMENT "TOVU_SOURCE_DIR=${CMAKE_SOURCE_DIR};TOVU_SHARED_DIR=${TOVU_SHARED_DIR};QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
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
  target_compile_definitions(${name}Tests PRIVATE ${define}="$<TARGET_FILE:${target}>")
endfunction()
