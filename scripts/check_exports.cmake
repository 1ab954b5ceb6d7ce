# Checks that a built inkweave library exports exactly the ten entry points.
#
#   cmake -DLIBRARY=<file> -DFORMAT=elf -DTOOL=nm      -P check_exports.cmake
#   cmake -DLIBRARY=<file> -DFORMAT=pe  -DTOOL=objdump -P check_exports.cmake
#
# elf: the dynamic symbols the shared object defines (nm -D --defined-only);
# pe:  the names in the DLL's export table (objdump -p), which must be plain,
#      without @N decoration.

set(expected
  OutputClose OutputComplete OutputFlush OutputFormFeed OutputInit
  OutputInitPart OutputInitTwo OutputOpen OutputProduce OutputProduceTwo)

foreach(var LIBRARY FORMAT TOOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_exports: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "check_exports: ${LIBRARY} does not exist")
endif()

if(FORMAT STREQUAL "elf")
  execute_process(COMMAND ${TOOL} -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  # Lines read "<address> <type> <name>".
  set(line_pattern "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
elseif(FORMAT STREQUAL "pe")
  execute_process(COMMAND ${TOOL} -p "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  # Only the name pointer table of the export directory: lines "\t[   0] Name".
  string(REGEX REPLACE ".*\\[Ordinal/Name Pointer\\] Table[^\n]*\n" "" listing "${listing}")
  string(REGEX REPLACE "\n[ \t]*\n.*" "" listing "${listing}")
  set(line_pattern "^[ \t]*\\[ *[0-9]+\\] ([^ ]+)$")
else()
  message(FATAL_ERROR "check_exports: FORMAT must be elf or pe, not ${FORMAT}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "check_exports: ${TOOL} failed on ${LIBRARY} (${rc})")
endif()

set(found)
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line MATCHES "${line_pattern}")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT found)
list(REMOVE_DUPLICATES found)

set(missing ${expected})
if(found)
  list(REMOVE_ITEM missing ${found})
endif()
set(extra ${found})
list(REMOVE_ITEM extra ${expected})

list(LENGTH found found_count)
message(STATUS "${LIBRARY}: ${found_count} exported names: ${found}")
if(missing OR extra)
  message(FATAL_ERROR "check_exports: missing: [${missing}] unexpected: [${extra}]")
endif()
message(STATUS "exports: the ten entry points, nothing else")
