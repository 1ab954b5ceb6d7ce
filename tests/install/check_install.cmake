# Installs a build into a fresh prefix, checks the installed files, and builds
# and runs a host program against them twice: through the CMake package
# (shared and static library) and through pkg-config (shared library).
#
#   cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DCONSUMER_DIR=<consumer sources>
#         -DGENERATOR=<generator> -DMAKE_PROGRAM=<tool> -DC_COMPILER=<cc>
#         -DCONSUMER_FLAGS=<flags> -DCONFIG=<config> -DPKG_CONFIG=<pkg-config>
#         -DBINDIR=.. -DLIBDIR=.. -DINCLUDEDIR=.. -DMANDIR=.. -DVERSION=<x.y.z>
#         -DSOVERSION=<n> [-DREADELF=<readelf>] [-DDRIVER_FILES=<file>|<file>...] -P check_install.cmake
#
# Everything it writes goes under WORK_DIR, which it empties first.

foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR GENERATOR C_COMPILER PKG_CONFIG BINDIR LIBDIR INCLUDEDIR MANDIR VERSION
            SOVERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_install: ${var} is not set")
  endif()
endforeach()

# Runs a command; any failure ends the test with the command's output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "check_install: ${what} failed (${rc}):\n${command}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run("installing" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} ${config_args})

# Exactly these files, and nothing of the tests, hosts and demos.
set(expected
  ${BINDIR}/inkweave
  ${INCLUDEDIR}/inkweave/output.h
  ${LIBDIR}/libinkweave.so
  ${LIBDIR}/libinkweave.so.${SOVERSION}
  ${LIBDIR}/libinkweave.so.${VERSION}
  ${LIBDIR}/libinkweave_static.a
  ${LIBDIR}/cmake/inkweave/inkweaveConfig.cmake
  ${LIBDIR}/cmake/inkweave/inkweaveConfigVersion.cmake
  ${LIBDIR}/cmake/inkweave/inkweaveTargets.cmake
  ${LIBDIR}/pkgconfig/inkweave.pc
  ${MANDIR}/man1/inkweave.1)
# The drivers' files where the build has them: the CUPS filter and PPD, the
# printer application.
string(REPLACE "|" ";" driver_files "${DRIVER_FILES}")
list(APPEND expected ${driver_files})
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
# One targets file per configuration: inkweaveTargets-release.cmake and so on.
list(FILTER installed EXCLUDE REGEX "^${LIBDIR}/cmake/inkweave/inkweaveTargets-[a-z]+\\.cmake$")
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed_text "${installed}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "check_install: installed\n  ${installed_text}\nexpected\n  ${expected_text}")
endif()
file(READ_SYMLINK ${prefix}/${LIBDIR}/libinkweave.so namelink)
if(NOT namelink STREQUAL "libinkweave.so.${SOVERSION}")
  message(FATAL_ERROR "check_install: libinkweave.so points to ${namelink}, not libinkweave.so.${SOVERSION}")
endif()

if(READELF)
  run("reading the library's dynamic section" ${READELF} -d ${prefix}/${LIBDIR}/libinkweave.so.${VERSION})
  if(NOT run_output MATCHES "soname: \\[libinkweave\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "check_install: the library's soname is not libinkweave.so.${SOVERSION}:\n${run_output}")
  endif()
endif()

# The installed tool runs on its own, without the build tree.
run("running the installed inkweave" ${prefix}/${BINDIR}/inkweave modes)
if(NOT run_output MATCHES "[Pp]rint mode")
  message(FATAL_ERROR "check_install: inkweave modes printed\n${run_output}")
endif()

# The installed filter runs on its own too: without arguments it says how it
# is called and fails.
foreach(file ${cups_files})
  if(file MATCHES "/filter/rastertoinkweave$")
    execute_process(COMMAND ${prefix}/${file} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
    if(NOT rc EQUAL 1 OR NOT err MATCHES "Usage: rastertoinkweave job user title copies options")
      message(FATAL_ERROR "check_install: the installed filter gave ${rc}:\n${err}")
    endif()
  endif()
endforeach()

# The CMake package, found through CMAKE_PREFIX_PATH.
set(cmake_build ${WORK_DIR}/cmake-consumer)
set(generator_args -G ${GENERATOR})
if(MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
run("configuring the CMake consumer" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cmake_build} ${generator_args}
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_C_FLAGS=${CONSUMER_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}")
file(STRINGS ${cmake_build}/CMakeCache.txt found REGEX "^inkweave_DIR:")
if(NOT found STREQUAL "inkweave_DIR:PATH=${prefix}/${LIBDIR}/cmake/inkweave")
  message(FATAL_ERROR "check_install: the consumer found the package at ${found}")
endif()
run("building the CMake consumer" ${CMAKE_COMMAND} --build ${cmake_build} --config Release)
foreach(program consumer_shared consumer_static)
  file(GLOB_RECURSE binary ${cmake_build}/${program} ${cmake_build}/*/${program})
  if(NOT binary)
    message(FATAL_ERROR "check_install: no ${program} in ${cmake_build}")
  endif()
  list(GET binary 0 binary)
  run("running ${program}" ${binary})
  message(STATUS "${program}: ${run_output}")
endforeach()

# pkg-config, with the installed file alone on its path.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} ${prefix}/${LIBDIR}/pkgconfig)
run("pkg-config --modversion" ${PKG_CONFIG} --modversion inkweave)
string(STRIP "${run_output}" modversion)
if(NOT modversion STREQUAL VERSION)
  message(FATAL_ERROR "check_install: pkg-config gives version ${modversion}, not ${VERSION}")
endif()
run("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs inkweave)
string(STRIP "${run_output}" pc_flags)
message(STATUS "pkg-config --cflags --libs inkweave: ${pc_flags}")
foreach(flag "-I${prefix}/${INCLUDEDIR}" "-L${prefix}/${LIBDIR}" "-linkweave")
  string(FIND " ${pc_flags} " " ${flag} " at)
  if(at LESS 0)
    message(FATAL_ERROR "check_install: pkg-config gives '${pc_flags}', without ${flag}")
  endif()
endforeach()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
set(pc_consumer ${WORK_DIR}/pkg-config-consumer)
run("building the pkg-config consumer" ${C_COMPILER} ${consumer_flags} ${CONSUMER_DIR}/consumer.c ${pc_flags}
  -o ${pc_consumer})
set(ENV{LD_LIBRARY_PATH} ${prefix}/${LIBDIR})
run("running the pkg-config consumer" ${pc_consumer})
message(STATUS "pkg-config consumer: ${run_output}")
