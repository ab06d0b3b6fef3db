# Configuring stops when a file that repeats the project's version gives
# another one, and names the file.  Each row changes one of them in a copy
# holding just what the check reads; the copy with nothing changed passes
# the check (and stops later, at the engine's sources it lacks).
#
#   cmake -DSOURCE=SOURCE_DIR -DWORK=DIR -P version_agreement.cmake
cmake_minimum_required(VERSION 3.18)

set(files CMakeLists.txt cmake/version.cmake engine/bootstrap/bootstrap.fs
          include/calderwick.h cmake/changelog)
file(STRINGS ${SOURCE}/CMakeLists.txt project_line REGEX "^project\\(calderwick VERSION ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" version "${project_line}")
string(REPLACE . " " spaced "${version}")
string(REPLACE . ";" parts "${version}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 patch)
math(EXPR other_minor "${minor} + 1")
set(other ${major}.${other_minor}.${patch})

set(failures 0)
# file, the text to change in it, what it becomes, what configuring must say
function(disagreement file text changed said)
  file(REMOVE_RECURSE ${WORK})
  foreach(f IN LISTS files)
    configure_file(${SOURCE}/${f} ${WORK}/${f} COPYONLY)
  endforeach()
  if(file)
    file(READ ${WORK}/${file} content)
    string(FIND "${content}" "${text}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${file} has no '${text}' to change")
      return()
    endif()
    string(REPLACE "${text}" "${changed}" content "${content}")
    file(WRITE ${WORK}/${file} "${content}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK} -B ${WORK}/build
                  OUTPUT_QUIET ERROR_VARIABLE errors)
  string(REGEX REPLACE "[ \n]+" " " errors "${errors}")
  if(file AND NOT errors MATCHES "${said}")
    message(SEND_ERROR "with ${file} changed, configuring does not say '${said}':\n${errors}")
  elseif(NOT file AND errors MATCHES "gives the version")
    message(SEND_ERROR "with nothing changed, configuring finds the versions apart:\n${errors}")
  elseif(file)
    message(STATUS "ok: refused with ${file} changed to '${changed}'")
  else()
    message(STATUS "ok: the files as they are agree")
  endif()
endfunction()

disagreement("" "" "" "")
disagreement(engine/bootstrap/bootstrap.fs ": version# ${spaced} ;" ": version# ${major} ${other_minor} ${patch} ;"
  "engine/bootstrap/bootstrap.fs gives the version '${other}', the project ${version}")
disagreement(include/calderwick.h "#define CALDERWICK_VERSION_MINOR ${minor}"
  "#define CALDERWICK_VERSION_MINOR ${other_minor}"
  "include/calderwick.h \\(CALDERWICK_VERSION_\\*\\) gives the version '${other}'")
disagreement(include/calderwick.h "#define calderwick_version \"${version}\"" "#define calderwick_version \"${major}\""
  "include/calderwick.h \\(calderwick_version\\) gives the version '${major}'")
disagreement(cmake/changelog "calderwick (${version})" "calderwick (${version}-1)"
  "cmake/changelog gives the version '${version}-1'")
