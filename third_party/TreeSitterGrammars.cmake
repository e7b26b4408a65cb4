# The tree-sitter grammars (npm packages pinned in package.json), compiled from their C sources into
# one static library, so that a program holds one copy of each. Their highlight queries are copied
# beside the build tree's programs in the folder layout the highlighter looks for, and installed to
# share/tovu.
#
# Each grammar's parser.c is named on its own (never src/*.c: swift also ships parser_abi13.c and
# parser_abi14.c, which define the language again). No include directories: c and rust ship a newer
# tree_sitter/parser.h than the others, and each file takes the one beside it.
include_guard(GLOBAL)

set(tovu_grammar_modules "${CMAKE_SOURCE_DIR}/third_party/node_modules")

# name|package|source folder below the package|bundle folder
set(tovu_grammars
  "bash|tree-sitter-bash|src|TreeSitterBash_TreeSitterBash.bundle"
  "c|tree-sitter-c|src|TreeSitterC_TreeSitterC.bundle"
  "cpp|tree-sitter-cpp|src|TreeSitterCPP_TreeSitterCPP.bundle"
  "css|tree-sitter-css|src|TreeSitterCSS_TreeSitterCSS.bundle"
  "go|tree-sitter-go|src|TreeSitterGo_TreeSitterGo.bundle"
  "html|tree-sitter-html|src|TreeSitterHTML_TreeSitterHTML.bundle"
  "java|tree-sitter-java|src|TreeSitterJava_TreeSitterJava.bundle"
  "javascript|tree-sitter-javascript|src|TreeSitterJavaScript_TreeSitterJavaScript.bundle"
  "json|tree-sitter-json|src|TreeSitterJSON_TreeSitterJSON.bundle"
  "python|tree-sitter-python|src|TreeSitterPython_TreeSitterPython.bundle"
  "ruby|tree-sitter-ruby|src|TreeSitterRuby_TreeSitterRuby.bundle"
  "rust|tree-sitter-rust|src|TreeSitterRust_TreeSitterRust.bundle"
  "swift|tree-sitter-swift|src|TreeSitterSwift_TreeSitterSwift.bundle"
  "typescript|tree-sitter-typescript|typescript/src|TreeSitterTypeScript_TreeSitterTypeScript.bundle")

include("${CMAKE_CURRENT_LIST_DIR}/PatchSwiftScanner.cmake")

set(tovu_grammar_sources "")
set(tovu_grammar_parsers "")
foreach(entry IN LISTS tovu_grammars)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 package)
  list(GET fields 2 folder)
  list(GET fields 3 bundle)
  set(root "${tovu_grammar_modules}/${package}")
  set(src "${root}/${folder}")
  if(NOT EXISTS "${src}/parser.c")
    message(FATAL_ERROR "${src}/parser.c is missing: run npm ci in third_party (scripts/setup does)")
  endif()
  list(APPEND tovu_grammar_sources "${src}/parser.c")
  list(APPEND tovu_grammar_parsers "${src}/parser.c")
  if(EXISTS "${src}/scanner.c")
    if(name STREQUAL "swift")
      # A fixed copy in the build tree (PatchSwiftScanner.cmake says why).
      set(scanner "${CMAKE_BINARY_DIR}/third_party/tree-sitter-swift/scanner.c")
      tovu_patch_swift_scanner("${src}/scanner.c" "${scanner}")
      list(APPEND tovu_grammar_sources "${scanner}")
    else()
      list(APPEND tovu_grammar_sources "${src}/scanner.c")
    endif()
  endif()

  # The query folder the highlighter finds from a program in the build tree (its folder and three
  # parents reach the top of the build tree). TypeScript's query is joined with JavaScript's at run
  # time, so each folder holds its own package's file as shipped.
  set(bundle_dir "${CMAKE_BINARY_DIR}/${bundle}")
  configure_file("${root}/queries/highlights.scm" "${bundle_dir}/queries/highlights.scm" COPYONLY)
  configure_file("${root}/LICENSE" "${bundle_dir}/LICENSE" COPYONLY)
  install(FILES "${root}/queries/highlights.scm" DESTINATION "share/tovu/${bundle}/queries")
  install(FILES "${root}/LICENSE" DESTINATION "share/tovu/${bundle}")
endforeach()

add_library(TovuTreeSitterGrammars STATIC ${tovu_grammar_sources})
# Debian's static archive of the same runtime where it ships one: linked into the program, the
# parser's calls into its own tables (several each parse step) go straight to them instead of
# through the shared library's procedure linkage table, which costs about a tenth of a parse.
find_library(TOVU_TREE_SITTER_ARCHIVE NAMES libtree-sitter.a HINTS ${TREESITTER_LIBRARY_DIRS} ${TREESITTER_LIBDIR})
if(TOVU_TREE_SITTER_ARCHIVE)
  target_include_directories(TovuTreeSitterGrammars SYSTEM PUBLIC ${TREESITTER_INCLUDE_DIRS})
  target_link_libraries(TovuTreeSitterGrammars PUBLIC "${TOVU_TREE_SITTER_ARCHIVE}")
else()
  target_link_libraries(TovuTreeSitterGrammars PUBLIC PkgConfig::TREESITTER)
endif()
set_target_properties(TovuTreeSitterGrammars PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON)
# Generated parsers and upstream scanners: their warnings are not ours to fix.
target_compile_options(TovuTreeSitterGrammars PRIVATE -w)
# A generated parser's lexer is one function of many thousand switch cases, and clang's optimiser
# takes minutes over it once the address sanitizer has instrumented it: swift's alone took six and
# a half minutes at the end of the fuzz build, on one core. Unoptimised, it compiles in 15 seconds
# with every check and all of libFuzzer's coverage in place; only the fuzz targets' runs through
# the grammar tables are slower.
if(TOVU_FUZZ)
  set_source_files_properties(${tovu_grammar_parsers} PROPERTIES COMPILE_OPTIONS -O0)
endif()
