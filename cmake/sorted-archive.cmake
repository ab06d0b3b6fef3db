# Run by cpack once it has made the zip archive: lays it anew with
# cmake/sorted_zip.py.  CPack's archive generators add the files in the
# order the file system lists the staging folder, which differs from one
# file system to the next, and record the packer's user and group; the
# Debian generator sorts the entries and gives them to root itself.  The
# files keep the modes their install rules gave them and the commit's time
# (SOURCE_DATE_EPOCH, set by cmake/commit-time.cmake).
find_program(calderwick_python NAMES python3)
if(NOT calderwick_python)
  message(FATAL_ERROR "cpack: no python3, which lays the archive in sorted order")
endif()
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(folder ${CPACK_TEMPORARY_DIRECTORY} NAME)
  execute_process(
    COMMAND ${calderwick_python} ${CMAKE_CURRENT_LIST_DIR}/sorted_zip.py
            ${archive} ${CPACK_TOPLEVEL_DIRECTORY} ${folder} $ENV{SOURCE_DATE_EPOCH}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${archive} ${archive}.partial)
    message(FATAL_ERROR "cpack: ${archive} could not be laid in sorted order")
  endif()
endforeach()
