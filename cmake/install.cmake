# Installing Calderwick, and its Debian package.
#
#   cmake --install build --prefix P [--strip]    the tree below
#   cd build && cpack -G DEB                      calderwick_<version>_i386.deb
#
#   P/bin/calderwick                              the console program (the `calderwick_command` target)
#   P/include/calderwick.h                        the host interface
#   P/lib/i386-linux-gnu/libcalderwick.so.7.6.0   the engine, with its links .so.7 and .so
#   P/lib/i386-linux-gnu/libcalderwick_host.a     the helper that calls the entry points from C
#   P/lib/pkgconfig/calderwick.pc                 for pkg-config
#   P/lib/cmake/Calderwick/                       for find_package(Calderwick)
#   P/share/calderwick/tools.fs                   the tools library, for a session to load
#   P/share/calderwick/fast.fs                    the fast library, loaded by programs that want it
#   P/share/calderwick/optimizer.fs               the optimizing compiler, loaded the same way
#   P/share/calderwick/standard.fs                standard Forth, loaded the same way
#   P/share/man/man1/calderwick.1.gz              the manual page
#   P/share/doc/calderwick/                       README.md, docs/words.md, docs/standard.md, examples/, copyright
#
# The binaries are i386.  On Debian they belong in the i386 library folder,
# where the 32-bit loader and `cc -m32` look for them, never among the 64-bit
# libraries of an x86_64 machine in P/lib.  The pkg-config file and the CMake
# package go where pkg-config and CMake look by default on every machine:
# there is only one architecture of the engine, so there is nothing to keep
# apart.  The package installs the same layout under /usr.
#
# Everything here is said of targets (calderwick, calderwick_host, calderwick_command),
# never of the files they are built from.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(calderwick_default_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
elseif(EXISTS /etc/debian_version)
  set(calderwick_default_libdir lib/i386-linux-gnu)
else()
  set(calderwick_default_libdir ${CMAKE_INSTALL_LIBDIR})
endif()
set(CALDERWICK_INSTALL_LIBDIR ${calderwick_default_libdir} CACHE PATH
    "Where the engine and the helper library go, below the prefix")
set(calderwick_libdir ${CALDERWICK_INSTALL_LIBDIR})
set(calderwick_pkgconfigdir lib/pkgconfig)
set(calderwick_cmakedir lib/cmake/Calderwick)
set(calderwick_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/calderwick)

# The engine's file name carries its ABI: the four entry points and their
# register contract, which change only with the major version.
set_target_properties(calderwick PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME engine)
set_target_properties(calderwick_host PROPERTIES EXPORT_NAME host)

# A host finds the header in the source tree while building here, and in the
# installed include folder afterwards.
set_property(TARGET calderwick calderwick_host PROPERTY
  INTERFACE_INCLUDE_DIRECTORIES $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)

install(TARGETS calderwick calderwick_host EXPORT CalderwickTargets
  LIBRARY DESTINATION ${calderwick_libdir}
  ARCHIVE DESTINATION ${calderwick_libdir}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/calderwick.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The console program is installed as `calderwick`, the name of the system,
# which is what users type for every other language system; `launcher` says
# nothing on a PATH.  The build keeps the target's own name, so the programs
# and the tests of the build tree are unchanged.
#
# The installed program is a link of its own, `calderwick_command`, made with
# the run path it has once installed: the engine relative to the program, so
# any prefix works without a loader path.  Rewriting the build tree's run path
# at install time instead would have CMake pad it with empty entries to the
# installed one's length, and the loader reads an empty entry as the current
# directory: every start would look for the C library wherever it was started
# from.  Neither program's run path holds an empty entry.
file(RELATIVE_PATH calderwick_bin_to_lib
  /${CMAKE_INSTALL_BINDIR} /${calderwick_libdir})
add_executable(calderwick_command launcher/main.c)
target_link_libraries(calderwick_command PRIVATE calderwick_host)
target_link_options(calderwick_command PRIVATE ${CALDERWICK_LOAD_OPTIONS})
target_compile_options(calderwick_command PRIVATE -Wall -Wextra)
set_target_properties(calderwick_command PROPERTIES
  OUTPUT_NAME calderwick
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/command
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/${calderwick_bin_to_lib}")
install(TARGETS calderwick_command RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# In a folder the 32-bit loader searches by itself (/lib, /usr/lib and their
# i386-linux-gnu folders: the package's /usr/lib/i386-linux-gnu), the
# engine needs no run path, and the program gets none.
install(CODE "
  if(\"\${CMAKE_INSTALL_PREFIX}/${calderwick_libdir}\" MATCHES
     \"^/(usr/)?lib(/i386-linux-gnu)?/?\$\")
    file(RPATH_REMOVE FILE
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/calderwick\")
  endif()
")

# pkg-config: the helper comes first, since it calls into the engine.  The
# file finds the prefix from its own place, so it holds for every prefix,
# the package's /usr included.
file(RELATIVE_PATH calderwick_pc_to_prefix
  /${calderwick_pkgconfigdir} /)
configure_file(cmake/calderwick.pc.in calderwick.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/calderwick.pc
  DESTINATION ${calderwick_pkgconfigdir})

# find_package(Calderwick): the imported targets Calderwick::engine and
# Calderwick::host (which brings the engine along).
install(EXPORT CalderwickTargets NAMESPACE Calderwick::
  DESTINATION ${calderwick_cmakedir})
configure_package_config_file(cmake/CalderwickConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CalderwickConfig.cmake
  INSTALL_DESTINATION ${calderwick_cmakedir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/CalderwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/CalderwickConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/CalderwickConfigVersion.cmake
  DESTINATION ${calderwick_cmakedir})

# The documents keep the tree's layout, so that the README's links hold
# where it is installed too.
install(FILES README.md cmake/copyright DESTINATION ${calderwick_docdir})
install(FILES docs/words.md docs/standard.md DESTINATION ${calderwick_docdir}/docs)
install(DIRECTORY examples/ DESTINATION ${calderwick_docdir}/examples)
# The tools library is loaded by sessions, so it is data of the program's
# own rather than a document: nothing may need /usr/share/doc to work, and
# small installations leave it out.
install(FILES lib/tools.fs DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/calderwick)
# The manual page, compressed as man and Debian expect it; gzip -n keeps
# the file the same from one build to the next.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/calderwick.1.gz
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/docs/calderwick.1
          ${CMAKE_CURRENT_BINARY_DIR}/calderwick.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/calderwick.1
  VERBATIM)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/cmake/changelog
          ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/changelog
  VERBATIM)
add_custom_target(compressed_documents ALL DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/calderwick.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/calderwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${calderwick_docdir})
# What lintian says of the package that is so by choice, each with its reason.
install(FILES cmake/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME calderwick)
install(FILES lib/fast.fs lib/optimizer.fs lib/standard.fs DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/calderwick)

# ---- The Debian package ----------------------------------------------------
# One package holds the program, the engine and what a host builds with.  It
# is an i386 package: on an x86_64 Debian, `dpkg --add-architecture i386`
# lets apt install it and pull the 32-bit C library, libc6:i386, that it
# depends on.  The least version of that library is read off the binaries
# when the package is made.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME calderwick)
set(CPACK_PACKAGE_VENDOR "The Calderwick developers")
set(CPACK_PACKAGE_CONTACT "The Calderwick developers <calderwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "small interactive Forth compiling to native 32-bit x86 code")
set(CPACK_PACKAGE_DESCRIPTION
  "Calderwick compiles every definition straight to i386 machine code. The
package holds the console program `calderwick`, the engine library for hosts
that embed it, its header, helper library, pkg-config file and CMake package,
and the word reference and examples.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The engine is a shared library in a folder of the loader's own: the
# package asks dpkg to run ldconfig once it is unpacked or removed (the
# trigger every library package activates), so that the loader's cache
# knows it, and its shlibs file names the package that provides it to the
# packages built against it.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package-control/triggers "activate-noawait ldconfig\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/package-control/shlibs
  "libcalderwick ${PROJECT_VERSION_MAJOR} calderwick (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/package-control/triggers ${CMAKE_CURRENT_BINARY_DIR}/package-control/shlibs)
# Read by cpack: Depends on libc6 at the newest symbol version that the
# binaries import from it, as dpkg-shlibdeps would find it for libc6:i386
# (which it cannot do on a machine without that library installed).
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package.cmake CONTENT "
set(calderwick_glibc 2.0)
foreach(binary [[$<TARGET_FILE:calderwick_command>]] [[$<TARGET_FILE:calderwick>]])
  execute_process(COMMAND [[${CMAKE_OBJDUMP}]] -T \${binary}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"cannot read the imports of \${binary}\")
  endif()
  string(REGEX MATCHALL \"GLIBC_[0-9.]+\" versions \"\${symbols}\")
  foreach(version IN LISTS versions)
    string(REPLACE GLIBC_ \"\" version \${version})
    if(version VERSION_GREATER calderwick_glibc)
      set(calderwick_glibc \${version})
    endif()
  endforeach()
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS \"libc6 (>= \${calderwick_glibc})\")
")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/package.cmake)
include(CPack)
