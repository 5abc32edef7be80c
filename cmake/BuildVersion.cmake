# The version of a build, which grows with each one, so that a package made
# after a pull and a rebuild upgrades the one installed:
#   <base>+git<commit time>.<depth>.<commit>               a clean tree
#   <base>+git<commit time>.<depth>.<commit>.<build time>  a tree with local changes
# (times as YYYYMMDDhhmmss in UTC; the depth is the number of commits in the
# commit's history, itself included, so that of two commits made in the same
# second the later is the higher; the commit as its first 8 hex digits). The
# build time of a tree with local changes is that of the first build that saw
# those very changes: building again without a change keeps the version, any
# change makes a new one. Without git, a tree made by `git archive` takes
# the commit from cmake/ArchiveVersion.txt (filled in by the archive; it
# knows no depth: <base>+git<commit time>.<commit>), and anything else is
# <base>.
#
# Run as a script:
#   cmake -DSOURCE_DIR=<tree> -DBASE=<x.y.z> -DSTATE_DIR=<folder>
#         [-DREVISION=<commit>] [-DSOURCE_FILE=<file.cpp>] [-DPRINT=ON]
#         -P BuildVersion.cmake
# STATE_DIR keeps version.txt (the version, read by cpack) and the local
# changes' fingerprint and time. SOURCE_FILE is written as a C++ source that
# defines tarnbolt::buildVersion() (util/BuildVersion.h). Both are written
# only when the version changed, so a build without a change rebuilds
# nothing. REVISION names another commit (its version as a clean tree);
# PRINT prints the version.
cmake_minimum_required(VERSION 3.25)

foreach(required SOURCE_DIR BASE STATE_DIR)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "BuildVersion.cmake needs -D${required}=...")
  endif()
endforeach()

# A time of seconds since 1970 as YYYYMMDDhhmmss in UTC (string(TIMESTAMP)
# reads SOURCE_DATE_EPOCH instead of the clock).
function(utc_stamp seconds out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${seconds}")
  string(TIMESTAMP stamp "%Y%m%d%H%M%S" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${stamp}" PARENT_SCOPE)
endfunction()

function(git out)
  execute_process(COMMAND git -C "${SOURCE_DIR}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(output "")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

if(NOT REVISION)
  set(REVISION HEAD)
endif()
set(version "${BASE}")
set(commit_seconds "")
set(commit "")
set(depth "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
  git(head log -1 --format=%ct:%H "${REVISION}" --)
  string(STRIP "${head}" head)
  if(head MATCHES "^([0-9]+):([0-9a-f]+)$")
    set(commit_seconds "${CMAKE_MATCH_1}")
    set(commit "${CMAKE_MATCH_2}")
    git(depth rev-list --count "${REVISION}" --)
    string(STRIP "${depth}" depth)
    if(NOT depth MATCHES "^[0-9]+$")
      set(depth "")
    endif()
  endif()
elseif(EXISTS "${SOURCE_DIR}/cmake/ArchiveVersion.txt")
  file(READ "${SOURCE_DIR}/cmake/ArchiveVersion.txt" archived)
  if(archived MATCHES "([0-9]+) ([0-9a-f]+)")
    set(commit_seconds "${CMAKE_MATCH_1}")
    set(commit "${CMAKE_MATCH_2}")
  endif()
endif()

if(commit)
  utc_stamp("${commit_seconds}" commit_time)
  string(SUBSTRING "${commit}" 0 8 short)
  if(depth)
    set(version "${BASE}+git${commit_time}.${depth}.${short}")
  else()
    set(version "${BASE}+git${commit_time}.${short}")
  endif()
  if(REVISION STREQUAL "HEAD" AND GIT_PROGRAM AND EXISTS "${SOURCE_DIR}/.git")
    # The local changes: the tracked files' difference from the commit, and
    # the untracked files (not the ignored ones, as the build folders are)
    # with their contents.
    git(changes diff HEAD --no-ext-diff --no-color --binary)
    git(untracked_list ls-files --others --exclude-standard)
    string(REPLACE "\n" ";" untracked_list "${untracked_list}")
    set(fingerprint_text "${changes}")
    foreach(file IN LISTS untracked_list)
      if(file AND EXISTS "${SOURCE_DIR}/${file}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${file}")
        file(SHA256 "${SOURCE_DIR}/${file}" file_hash)
        string(APPEND fingerprint_text "\nuntracked ${file} ${file_hash}")
      endif()
    endforeach()
    if(NOT fingerprint_text STREQUAL "")
      string(SHA256 fingerprint "${commit}\n${fingerprint_text}")
      set(changes_file "${STATE_DIR}/local-changes.txt")
      set(build_time "")
      if(EXISTS "${changes_file}")
        file(READ "${changes_file}" kept)
        if(kept MATCHES "^${fingerprint} ([0-9]+)")
          set(build_time "${CMAKE_MATCH_1}")
        endif()
      endif()
      if(NOT build_time)
        string(TIMESTAMP build_time "%Y%m%d%H%M%S" UTC)
        file(MAKE_DIRECTORY "${STATE_DIR}")
        file(WRITE "${changes_file}" "${fingerprint} ${build_time}\n")
      endif()
      set(version "${version}.${build_time}")
    endif()
  endif()
endif()

if(PRINT)
  message("${version}")
endif()
if(REVISION STREQUAL "HEAD")
  file(MAKE_DIRECTORY "${STATE_DIR}")
  set(version_file "${STATE_DIR}/version.txt")
  set(old "")
  if(EXISTS "${version_file}")
    file(READ "${version_file}" old)
  endif()
  if(NOT old STREQUAL "${version}\n")
    file(WRITE "${version_file}" "${version}\n")
  endif()
  if(SOURCE_FILE)
    set(source "// Made by cmake/BuildVersion.cmake at each build.\n#include \"util/BuildVersion.h\"\n\nconst char *tarnbolt::buildVersion()\n{\n    return \"${version}\";\n}\n")
    set(old "")
    if(EXISTS "${SOURCE_FILE}")
      file(READ "${SOURCE_FILE}" old)
    endif()
    if(NOT old STREQUAL source)
      file(WRITE "${SOURCE_FILE}" "${source}")
    endif()
  endif()
endif()
