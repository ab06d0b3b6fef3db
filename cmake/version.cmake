# The version has one home, the project's VERSION in CMakeLists.txt.  The
# package, the pkg-config file, the CMake package's version file and the
# engine's file name read it from there.  Three files carry it too and
# cannot be made from it, so configuring checks that they agree:
#
#   engine/bootstrap/bootstrap.fs   `: version# 7 6 0 ;`, part of the start-up
#                                   text byte for byte
#   include/calderwick.h            CALDERWICK_VERSION_MAJOR/MINOR/PATCH and
#                                   calderwick_version, which a host reads
#                                   without the build
#   cmake/changelog                 the newest entry, where dpkg and lintian
#                                   read the package's version
#
# A release changes all four at once; configuring names the one forgotten.
set(calderwick_version_sources
  ${PROJECT_SOURCE_DIR}/engine/bootstrap/bootstrap.fs
  ${PROJECT_SOURCE_DIR}/include/calderwick.h
  ${PROJECT_SOURCE_DIR}/cmake/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${calderwick_version_sources})

function(calderwick_version_agrees file said)
  if(NOT said STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${file} gives the version '${said}', the project ${PROJECT_VERSION}")
  endif()
endfunction()

file(STRINGS ${PROJECT_SOURCE_DIR}/engine/bootstrap/bootstrap.fs line
     REGEX "^: version# [0-9]+ [0-9]+ [0-9]+ ;")
string(REGEX MATCH "^: version# ([0-9]+) ([0-9]+) ([0-9]+)" said "${line}")
calderwick_version_agrees(engine/bootstrap/bootstrap.fs
  "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")

set(said "")
foreach(part MAJOR MINOR PATCH)
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/calderwick.h line
       REGEX "^#define CALDERWICK_VERSION_${part} [0-9]+$")
  string(REGEX REPLACE ".* " "" number "${line}")
  list(APPEND said "${number}")
endforeach()
list(JOIN said . said)
calderwick_version_agrees("include/calderwick.h (CALDERWICK_VERSION_*)" "${said}")
file(STRINGS ${PROJECT_SOURCE_DIR}/include/calderwick.h line
     REGEX "^#define calderwick_version \"[^\"]*\"$")
string(REGEX REPLACE ".* \"([^\"]*)\"$" "\\1" said "${line}")
calderwick_version_agrees("include/calderwick.h (calderwick_version)" "${said}")

file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/changelog line LIMIT_COUNT 1)
string(REGEX REPLACE "^calderwick \\(([^)]*)\\).*" "\\1" said "${line}")
calderwick_version_agrees(cmake/changelog "${said}")
