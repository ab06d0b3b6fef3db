# Read by cpack before it packs: the time that every entry of a package or
# archive carries.  Files are dated by the commit they are built from, not
# by the build, so that one commit gives the same bytes each time; cpack
# takes it from SOURCE_DATE_EPOCH, as a time set there by whoever packs
# wins.  (The Debian generator also gives every entry the owner root and
# sorts them; the zip archive is laid anew so by cmake/sorted-archive.cmake.)
#
# In a source archive made by `git archive` the line below holds the commit's
# time, written in by git (the export-subst attribute, .gitattributes); in a
# checkout git itself tells it.
set(calderwick_archived_time "$Format:%ct$")

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cpack: SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a count of seconds")
  endif()
  return()
endif()
if(calderwick_archived_time MATCHES "^[0-9]+$")
  set(ENV{SOURCE_DATE_EPOCH} ${calderwick_archived_time})
  return()
endif()
get_filename_component(calderwick_source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
find_program(calderwick_git git)
if(calderwick_git)
  # The checkout must be the tree's own, not one that holds a copy of it.
  execute_process(COMMAND ${calderwick_git} -C ${calderwick_source} rev-parse --show-toplevel
    OUTPUT_VARIABLE calderwick_checkout OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${calderwick_source}" calderwick_source_real)
  if(calderwick_checkout STREQUAL calderwick_source_real)
    execute_process(COMMAND ${calderwick_git} -C ${calderwick_source} log -1 --format=%ct
      OUTPUT_VARIABLE calderwick_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT calderwick_commit_time MATCHES "^[0-9]+$")
  message(FATAL_ERROR "cpack: no commit to date the files by (${calderwick_source} is neither "
                      "a git checkout nor unpacked from a source archive): set SOURCE_DATE_EPOCH")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${calderwick_commit_time})
