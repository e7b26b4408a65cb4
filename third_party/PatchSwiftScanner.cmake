# Swift 0.7.1's scanner allocates its state with calloc(0, ...) and then writes it on every parse,
# shifts a 32-bit 1 by up to 63, and keeps a stale state when deserialised from fewer than four
# bytes. tovu_patch_swift_scanner writes a fixed copy to `output`; a changed upstream text fails,
# so that the patch is looked at again instead of silently not applied. The copy includes the
# parser.h beside the original by a relative path, so it needs no include folder.

include_guard(GLOBAL)

# Replaces `from` by `to` in the variable `text_var`, failing when `from` is not there.
function(tovu_replace_once text_var from to source)
  string(FIND "${${text_var}}" "${from}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${source} no longer holds \"${from}\": review the swift scanner patch")
  endif()
  string(REPLACE "${from}" "${to}" replaced "${${text_var}}")
  set(${text_var} "${replaced}" PARENT_SCOPE)
endfunction()

function(tovu_patch_swift_scanner source output)
  get_filename_component(source "${source}" ABSOLUTE)
  get_filename_component(output "${output}" ABSOLUTE)
  file(READ "${source}" text)
  get_filename_component(source_dir "${source}" DIRECTORY)
  get_filename_component(output_dir "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${output_dir}")
  file(RELATIVE_PATH header "${output_dir}" "${source_dir}/tree_sitter/parser.h")
  tovu_replace_once(text "#include \"tree_sitter/parser.h\"" "#include \"${header}\"" "${source}")
  tovu_replace_once(text "return calloc(0, sizeof(struct ScannerState))" "return calloc(1, sizeof(struct ScannerState))" "${source}")
  tovu_replace_once(text "if (!(suppressing_symbols & 1 << suppressor))" "if (!(suppressing_symbols & (1ULL << suppressor)))" "${source}")
  tovu_replace_once(text "    if (length < 4) {\n        return"
                    "    if (length < 4) {\n        ((struct ScannerState *)payload)->ongoing_raw_str_hash_count = 0;\n        return" "${source}")
  # Rewritten only when it changes, so a configure does not rebuild it.
  file(WRITE "${output}.new" "${text}")
  file(COPY_FILE "${output}.new" "${output}" ONLY_IF_DIFFERENT)
  file(REMOVE "${output}.new")
endfunction()
