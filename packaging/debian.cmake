# The files that Debian's policy asks of a package, made at configure time from the project's own:
#
#   preinst_gzip(IN OUT)                    IN compressed as Debian ships manual pages and
#                                           changelogs: gzip -9n, no name, no time stamp, so the
#                                           same input gives the same bytes
#   preinst_debian_copyright(OUT CONTACT)   LICENSE in the machine-readable copyright format
#   preinst_debian_changelog(OUT PACKAGE MAINTAINER)
#                                           CHANGELOG.md's released entries as a Debian changelog
#                                           (unreleased ones left out: the package is the newest
#                                           release)
#   preinst_epoch_days(DATE OUT)            days from 1970-01-01 to DATE (YYYY-MM-DD)
#
# CMake's string functions only, never its lists: a changelog's text holds semicolons and
# brackets, which a CMake list would split or join.

find_program(PREINST_GZIP gzip REQUIRED)

function(preinst_gzip in out)
  execute_process(COMMAND ${PREINST_GZIP} -9 -n -c ${in} OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${in} failed: ${rc}")
  endif()
endfunction()

# Days since 1970-01-01 of a Gregorian date, its year counted from March: the leap day is then the
# year's last, and the days before a month follow from the month alone.
function(preinst_epoch_days date out)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "not a date YYYY-MM-DD: ${date}")
  endif()
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  # Without the leading zeros, which math(EXPR) does not take ("08").
  string(REGEX REPLACE "^0" "" m ${m})
  string(REGEX REPLACE "^0" "" d ${d})
  if(m GREATER 2)
    math(EXPR m "${m} - 3")
  else()
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  endif()
  math(EXPR day_of_year "(153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${day_of_year} - 719468")
  set(${out} ${days} PARENT_SCOPE)
endfunction()

# DATE (YYYY-MM-DD) at 00:00 UTC as RFC 5322 writes it, as a Debian changelog's trailer does.
function(_preinst_rfc5322_date date out)
  preinst_epoch_days(${date} days)
  math(EXPR weekday "(${days} + 4) % 7")  # 1970-01-01 was a Thursday
  math(EXPR day_offset "${weekday} * 3")
  string(SUBSTRING "SunMonTueWedThuFriSat" ${day_offset} 3 day_name)
  string(SUBSTRING ${date} 5 2 m)
  string(REGEX REPLACE "^0" "" m ${m})
  math(EXPR month_offset "(${m} - 1) * 3")
  string(SUBSTRING "JanFebMarAprMayJunJulAugSepOctNovDec" ${month_offset} 3 month_name)
  string(SUBSTRING ${date} 8 2 d)
  string(SUBSTRING ${date} 0 4 y)
  set(${out} "${day_name}, ${d} ${month_name} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# TEXT (one paragraph, words apart by spaces) as lines of at most 78 columns: the first begins
# with FIRST, the others with NEXT (of FIRST's width).
function(_preinst_wrap text first next out)
  string(STRIP "${text}" rest)
  string(LENGTH "${first}" line_length)
  set(line "${first}")
  set(fresh TRUE)
  set(result "")
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" " " space)
    if(space EQUAL -1)
      set(word "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${space} word)
      math(EXPR after "${space} + 1")
      string(SUBSTRING "${rest}" ${after} -1 rest)
      string(STRIP "${rest}" rest)
    endif()
    string(LENGTH "${word}" word_length)
    math(EXPR longer "${line_length} + 1 + ${word_length}")
    if(fresh)
      string(APPEND line "${word}")
      math(EXPR line_length "${line_length} + ${word_length}")
      set(fresh FALSE)
    elseif(longer GREATER 78)
      string(APPEND result "${line}\n")
      set(line "${next}${word}")
      string(LENGTH "${line}" line_length)
    else()
      string(APPEND line " ${word}")
      set(line_length ${longer})
    endif()
  endwhile()
  set(${out} "${result}${line}\n" PARENT_SCOPE)
endfunction()

# LICENSE ("MIT License", its copyright line, then the text) as the copyright file of the
# machine-readable format, with a word on what the statically linked stubs carry of others.
function(preinst_debian_copyright out contact)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    message(FATAL_ERROR "LICENSE: not the MIT licence with one copyright line")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" text)
  # A continuation line of a field begins with a space; an empty one is written " .".
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  string(CONCAT comment
      "The program stubs in /usr/lib/${package_name}/ are linked statically. Setup_Brimvale_stub "
      "carries parts of the GNU C Library (LGPL-2.1+, /usr/share/common-licenses/LGPL-2.1) and of "
      "GCC's run-time libraries libstdc++ and libgcc (GPL-3+ with the GCC Runtime Library "
      "Exception 3.1, /usr/share/common-licenses/GPL-3), as Debian's glibc and gcc-12 build them; "
      "Setup_Brimvale_stub.exe carries parts of the mingw-w64 run-time (the terms in the "
      "copyright file of Debian's mingw-w64-common) and of GCC's run-time libraries under the same "
      "terms, as Debian's mingw-w64 and gcc-mingw-w64 build them.")
  _preinst_wrap("${comment}" " " " " comment)
  file(WRITE ${out}
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${package_name}\n"
       "Upstream-Contact: ${contact}\n"
       "Comment:\n${comment}"
       "\n"
       "Files: *\n"
       "Copyright: ${holder}\n"
       "License: Expat\n"
       "\n"
       "License: Expat\n"
       " ${text}\n")
endfunction()

# Each entry "## VERSION (DATE)" of CHANGELOG.md becomes "PACKAGE (VERSION) unstable; ...", its
# paragraphs and "- " items become items "  * ", and the items under a "### Heading" items "    - "
# under "  * Heading:". Code spans lose their backticks.
function(preinst_debian_changelog out package maintainer)
  file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md markdown)
  string(REPLACE "`" "" markdown "${markdown}")
  string(APPEND markdown "\n## \n")  # a last heading, which ends the last entry
  set(result "")
  set(version "")
  set(paragraph "")
  set(kind "")
  set(heading FALSE)
  set(entry "")
  while(NOT markdown STREQUAL "")
    string(FIND "${markdown}" "\n" newline)
    string(SUBSTRING "${markdown}" 0 ${newline} line)
    math(EXPR after "${newline} + 1")
    string(SUBSTRING "${markdown}" ${after} -1 markdown)
    # A paragraph or item ends at an empty line, at a new item and at a heading.
    if(line STREQUAL "" OR line MATCHES "^(- |#)")
      if(NOT paragraph STREQUAL "" AND NOT version STREQUAL "")
        if(kind STREQUAL item AND heading)
          _preinst_wrap("${paragraph}" "    - " "      " wrapped)
        else()
          _preinst_wrap("${paragraph}" "  * " "    " wrapped)
        endif()
        string(APPEND entry "${wrapped}")
      endif()
      set(paragraph "")
    endif()
    if(line MATCHES "^## ")
      if(NOT version STREQUAL "")
        _preinst_rfc5322_date(${date} when)
        string(APPEND result "${package} (${version}) unstable; urgency=medium\n\n${entry}\n"
                             " -- ${maintainer}  ${when}\n\n")
      endif()
      set(version "")
      set(entry "")
      set(heading FALSE)
      if(line MATCHES "^## ([0-9][0-9.]*) \\(([0-9-]+)\\)$")
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
      endif()
    elseif(line MATCHES "^### (.+)$")
      if(NOT version STREQUAL "")
        string(APPEND entry "  * ${CMAKE_MATCH_1}:\n")
      endif()
      set(heading TRUE)
    elseif(line MATCHES "^- (.*)$")
      set(kind item)
      set(paragraph "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "" AND NOT line MATCHES "^# ")
      if(paragraph STREQUAL "")
        set(kind text)
      endif()
      string(APPEND paragraph " ${line}")
    endif()
  endwhile()
  if(result STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md: no released entry '## VERSION (DATE)'")
  endif()
  string(REGEX REPLACE "\n\n$" "\n" result "${result}")
  file(WRITE ${out} "${result}")
endfunction()
