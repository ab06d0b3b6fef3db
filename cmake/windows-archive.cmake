# The Windows archive: what a Windows user downloads, unpacks and runs, and
# what a host's developer links against.
#
#   cd build-windows && cpack -G ZIP          calderwick-<version>-win32.zip
#
#   calderwick-<version>-win32/
#     launcher.exe, CALDERWICK.DLL      side by side, where the loader looks first
#     include/calderwick.h              the host interface
#     lib/libcalderwick.dll.a           the import library, for MinGW (-lcalderwick)
#     lib/calderwick.def                the DLL's exports, for an MSVC host's import library
#     lib/libcalderwick_host.a          the helper that calls the entry points from C
#     lib/*.fs                          the libraries of lib/, every one the build finds
#     README.md, LICENSE, docs/words.md, examples/
#
# The layout is the source tree's where the two share a file, so the README's
# commands and links hold in the unpacked folder as they do in a checkout.

# MinGW's linker would name the import library after the DLL's output name,
# libCALDERWICK.dll.a; the lower-case name is what -lcalderwick finds.  The
# module-definition file is the linker's own account of the DLL's exports.
set(calderwick_def ${CMAKE_BINARY_DIR}/calderwick.def)
set_target_properties(calderwick PROPERTIES ARCHIVE_OUTPUT_NAME calderwick)
target_link_options(calderwick PRIVATE -Wl,--output-def,${calderwick_def})

install(TARGETS calderwick calderwick_host launcher
  RUNTIME DESTINATION .
  ARCHIVE DESTINATION lib)
install(FILES ${calderwick_def} DESTINATION lib)
install(FILES include/calderwick.h DESTINATION include)
file(GLOB calderwick_libraries CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/lib/*.fs)
install(FILES ${calderwick_libraries} DESTINATION lib)
install(FILES README.md LICENSE DESTINATION .)
install(FILES docs/words.md DESTINATION docs)
install(DIRECTORY examples/ DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME calderwick)
set(CPACK_PACKAGE_VENDOR "The Calderwick developers")
set(CPACK_SYSTEM_NAME win32)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Every entry dated by the commit (cmake/commit-time.cmake), in sorted order
# (cmake/sorted-archive.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/commit-time.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/sorted-archive.cmake)
include(CPack)
