# Build cost: one precompiled header for the test and benchmark programs.
# Most of their sources read the same Qt Core, QCoro, GoogleTest and
# standard headers (directly or through the core's headers): compiled once
# into a precompiled header, which every source then reads first
# (`-include`), they are parsed once a folder's flags instead of once a
# source. The headers are those the test sources reached most often (a
# survey of `-H` over every test and benchmark source: QString in 216 of
# 227, QObject in 183, gtest.h in 173, QDir in 159, QCoro's task in 144).
# It is kept to those: each source loads the whole header (160 MB), and a
# larger one (with Qt Gui, Quick, Network and nlohmann/json, 235 MB) cost
# more in loading than it saved in parsing. Qt Test's headers stay out.

# tarnbolt_add_test_pch(<owner> [HEADERS <more headers>] LIBS <libraries>)
# makes the object library <owner> that holds the precompiled header,
# compiled with the flags and definitions of a program of its folder that
# links <libraries>;
# tarnbolt_use_test_pch(<owner> <target>) lets <target> take it. GCC takes
# a precompiled header only where the flags that shape it are the same
# (optimisation, position-independent code, sanitizers, the macros it
# tests): each folder with its own flags (tests/ at -O1, bench/ at the
# program's level) has an owner of its own, a program with other libraries
# keeps to its own sources (-Winvalid-pch with -Werror says so otherwise).

set(TARNBOLT_TEST_PCH_HEADERS
  <algorithm> <chrono> <functional> <memory> <optional> <string> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QHash> <QList> <QObject>
  <QPointer> <QString> <QStringList> <QTemporaryDir> <QTimer> <QUrl> <QVariant>
  <qcoro/qcorotask.h>)

# OFF by default: measured on the shared machine at load 20-35 (2026-12-15,
# docs/development.md), the test sources took more CPU with it than without
# (the time saved in parsing went in loading the header); ON to measure it
# on a quieter machine.
option(TARNBOLT_TEST_PCH "Compile the tests and benchmarks with one precompiled header" OFF)

function(tarnbolt_add_test_pch owner)
  if(NOT TARNBOLT_TEST_PCH)
    return()
  endif()
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${owner}/Empty.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header's owner compiles nothing of its own.\n")
  add_library(${owner} OBJECT ${source})
  set_target_properties(${owner} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  target_link_libraries(${owner} PRIVATE ${P_LIBS} tarnbolt_warnings)
  target_precompile_headers(${owner} PRIVATE ${TARNBOLT_TEST_PCH_HEADERS} ${P_HEADERS})
endfunction()

function(tarnbolt_use_test_pch owner target)
  if(NOT TARNBOLT_TEST_PCH)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()
