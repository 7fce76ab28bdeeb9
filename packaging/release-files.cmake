# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the files that carry the release's version and date from the changelog, so that the
# changelog is the one place where releases are written down. Run at build time:
#
#   cmake -DCHANGELOG=FILE -DVERSION=X.Y.Z -DOUTPUT_DIR=DIR -DTEMPLATES="A.in|B.in"
#         [-DGZIP=PROGRAM -DCOMPRESS="FILE|FILE"] -P release-files.cmake
#
# The changelog is in Debian's format, newest entry first; its newest version must be VERSION.
# Each template NAME.in becomes DIR/NAME, with these replaced:
#   @VELLORAN_VERSION@         VERSION
#   @VELLORAN_RELEASE_DATE@    the newest entry's date, YYYY-MM-DD
#   @VELLORAN_RELEASES@        one AppStream <release> element per entry, newest first
#   @VELLORAN_COPYRIGHT_YEARS@ the oldest entry's year, or "oldest-newest"
# Each file of COMPRESS (a source, or a template's output named by its NAME) becomes
# DIR/NAME.gz, compressed as Debian wants: gzip -9n (no name, no time stamp).
cmake_minimum_required(VERSION 3.25)

foreach(var CHANGELOG VERSION OUTPUT_DIR TEMPLATES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "release-files.cmake: ${var} is not set")
  endif()
endforeach()

string(REPLACE "|" ";" TEMPLATES "${TEMPLATES}")
string(REPLACE "|" ";" COMPRESS "${COMPRESS}")

file(READ "${CHANGELOG}" text)
# Only the entries' first and last lines matter here; take the characters that CMake's lists
# treat specially out of the text before it becomes a list of lines.
foreach(special ";" "[" "]")
  string(REPLACE "${special}" "_" text "${text}")
endforeach()
string(REPLACE "\n" ";" lines "${text}")

set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(versions)
set(dates)
set(open_version "")
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(line MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^ ()]+)\\) [^ ]+_ urgency=")
    if(open_version)
      message(FATAL_ERROR "${CHANGELOG}:${line_number}: the entry ${open_version} has no "
                          "closing \" -- NAME <ADDRESS>  DATE\" line")
    endif()
    set(open_version "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ -- [^<>]+ <[^<>]+>  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [+-][0-9][0-9][0-9][0-9]$")
    if(NOT open_version)
      message(FATAL_ERROR "${CHANGELOG}:${line_number}: a closing line outside an entry")
    endif()
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(month LESS 0)
      message(FATAL_ERROR "${CHANGELOG}:${line_number}: no month named ${CMAKE_MATCH_2}")
    endif()
    math(EXPR month "${month} + 1")
    if(month LESS 10)
      set(month "0${month}")
    endif()
    if(day LESS 10)
      set(day "0${day}")
    endif()
    list(APPEND versions "${open_version}")
    list(APPEND dates "${year}-${month}-${day}")
    set(open_version "")
  elseif(line MATCHES "^ --")
    message(FATAL_ERROR "${CHANGELOG}:${line_number}: a closing line must read "
                        "\" -- NAME <ADDRESS>  Www, DD Mmm YYYY HH:MM:SS +ZZZZ\"")
  elseif(line MATCHES "^[^ ]")
    message(FATAL_ERROR "${CHANGELOG}:${line_number}: an entry starts with "
                        "\"PACKAGE (VERSION) DISTRIBUTION; urgency=URGENCY\"")
  endif()
endforeach()
if(open_version)
  message(FATAL_ERROR "${CHANGELOG}: the entry ${open_version} has no closing line")
endif()
list(LENGTH versions count)
if(count EQUAL 0)
  message(FATAL_ERROR "${CHANGELOG}: no entry")
endif()

list(GET versions 0 newest_version)
if(NOT newest_version STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG}: the newest entry is ${newest_version}, but the project's "
                      "version is ${VERSION}: add an entry for ${VERSION} at the top")
endif()

# Newest first: each date no earlier than the next one.
math(EXPR last "${count} - 1")
set(VELLORAN_RELEASES "")
foreach(i RANGE ${last})
  list(GET versions ${i} v)
  list(GET dates ${i} d)
  if(i LESS last)
    math(EXPR next "${i} + 1")
    list(GET dates ${next} older)
    if(d STRLESS older)
      message(FATAL_ERROR "${CHANGELOG}: ${v} (${d}) is older than the entry below it "
                          "(${older}); the newest entry comes first")
    endif()
  endif()
  if(i GREATER 0)
    string(APPEND VELLORAN_RELEASES "\n")
  endif()
  string(APPEND VELLORAN_RELEASES "    <release version=\"${v}\" date=\"${d}\"/>")
endforeach()

set(VELLORAN_VERSION "${VERSION}")
list(GET dates 0 VELLORAN_RELEASE_DATE)
string(SUBSTRING "${VELLORAN_RELEASE_DATE}" 0 4 newest_year)
list(GET dates ${last} oldest_date)
string(SUBSTRING "${oldest_date}" 0 4 oldest_year)
set(VELLORAN_COPYRIGHT_YEARS "${oldest_year}")
if(NOT newest_year STREQUAL oldest_year)
  set(VELLORAN_COPYRIGHT_YEARS "${oldest_year}-${newest_year}")
endif()

foreach(template IN LISTS TEMPLATES)
  get_filename_component(name "${template}" NAME)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  configure_file("${template}" "${OUTPUT_DIR}/${name}" @ONLY)
endforeach()

foreach(file IN LISTS COMPRESS)
  if(NOT GZIP)
    message(FATAL_ERROR "release-files.cmake: COMPRESS needs GZIP")
  endif()
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${OUTPUT_DIR}/${file}")
  endif()
  get_filename_component(name "${file}" NAME)
  execute_process(COMMAND "${GZIP}" -9n -c "${file}" OUTPUT_FILE "${OUTPUT_DIR}/${name}.gz"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "release-files.cmake: ${GZIP} ${file}: ${status}")
  endif()
endforeach()
