# The one shared library the tests and benchmarks link: every static library
# of the program (src/, server/, tools/backend-standin), each whole, in one
# libtarnbolt_testcore.so. A test program is then its own sources and one
# small link, where it would otherwise link the whole core with its debug
# information (about 40 MB and most of a build's link time each).
#
# Its consumers get the libraries' usage requirements (include folders,
# definitions, options and the external libraries such as Qt, QCoro and the
# pkg-config ones) but never one of the static libraries itself: a library
# linked twice would hold its singletons twice. The Qt resources and the QML
# module of the static libraries reach the shared library, once, through
# their libraries. The shipped programs link the static libraries as before
# and never need this library (it is not installed).
#
# A static library added later to those folders joins by itself.

# (tarnbolt_collect_targets is in cmake/Targets.cmake.)

# (Included before tests/ and bench/: what is made so far is the program's.)
tarnbolt_collect_targets(TARNBOLT_TESTCORE_LIBRARIES STATIC_LIBRARY ${PROJECT_SOURCE_DIR})

file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/testcore/TestCore.cpp
  CONTENT "// The shared library is its static libraries, whole.\n")
add_library(tarnbolt_testcore SHARED ${CMAKE_BINARY_DIR}/testcore/TestCore.cpp)
set_target_properties(tarnbolt_testcore PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)

# Each library goes in whole (with --whole-archive, ahead of the usual link
# line, where the libraries come again with their resources and external
# libraries and add nothing more).
set(archives)
foreach(library IN LISTS TARNBOLT_TESTCORE_LIBRARIES)
  string(APPEND archives " $<TARGET_FILE:${library}>")
endforeach()
target_link_options(tarnbolt_testcore PRIVATE "SHELL:-Wl,--whole-archive${archives} -Wl,--no-whole-archive")
target_link_libraries(tarnbolt_testcore PRIVATE ${TARNBOLT_TESTCORE_LIBRARIES})
# Calls inside the library go straight to its own functions: no lookup at
# load time, no indirection at each call (the programs that link it are
# position-independent, as Qt requires).
target_link_options(tarnbolt_testcore PRIVATE -Wl,-Bsymbolic-functions)

set(external)
foreach(library IN LISTS TARNBOLT_TESTCORE_LIBRARIES)
  target_include_directories(tarnbolt_testcore INTERFACE
    $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(tarnbolt_testcore INTERFACE
    $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(tarnbolt_testcore INTERFACE
    $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_OPTIONS>)
  get_target_property(uses ${library} INTERFACE_LINK_LIBRARIES)
  foreach(use IN LISTS uses)
    # An external library a library links privately ($<LINK_ONLY:...>) is
    # given to the programs too: a test may call it itself (xcb).
    if(use MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(use ${CMAKE_MATCH_1})
    endif()
    # Its resources ($<TARGET_OBJECTS:...>) and the project's own libraries
    # stay inside.
    if(use MATCHES "^\\$<" OR use IN_LIST TARNBOLT_TESTCORE_LIBRARIES OR use MATCHES "^tarnbolt_")
      continue()
    endif()
    list(APPEND external ${use})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES external)
target_link_libraries(tarnbolt_testcore PUBLIC ${external})

# tarnbolt_testcore_libraries(<out> <libraries>...): the libraries, with every
# library of the core (and tarnbolt_core, all of them) replaced by the one
# shared library.
function(tarnbolt_testcore_libraries out)
  set(result)
  foreach(library IN LISTS ARGN)
    if(library STREQUAL "tarnbolt_core" OR library IN_LIST TARNBOLT_TESTCORE_LIBRARIES)
      set(library tarnbolt_testcore)
    endif()
    list(APPEND result ${library})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Build cost: the test and benchmark programs link with lld where it is
# installed (the Debian package lld, which scripts/install-deps.sh --tests
# installs), without compressing their debug information (their own code's
# line tables only; the core's is in this library). GNU ld took about 2.3 s
# of CPU to link a test program, lld about 0.65 s (docs/development.md). The
# shipped programs and this library keep GNU ld, and so does the sanitized
# build: lld 14 cannot pack its relocations (-z pack-relative-relocs).
# tarnbolt_link_with_test_linker() sets it for the calling folder, before
# its first target.
if(NOT TARNBOLT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" TARNBOLT_TEST_LINKER_LLD)
endif()
function(tarnbolt_link_with_test_linker)
  if(TARNBOLT_TEST_LINKER_LLD)
    get_directory_property(options LINK_OPTIONS)
    list(REMOVE_ITEM options -Wl,--compress-debug-sections=zlib)
    set_directory_properties(PROPERTIES LINK_OPTIONS "${options};-fuse-ld=lld")
  endif()
endfunction()
