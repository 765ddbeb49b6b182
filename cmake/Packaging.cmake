# The Debian package: `cpack -G DEB` in a build folder makes tweenfab_<version>_<arch>.deb from the
# install rules, with every program of the project and its man page, installed under /usr.
#
# A program belongs in the package by one line in its own CMakeLists.txt, before anything that may
# leave it out of the build:
#
#   tweenfab_package_program(tweenfab-NAME)
#
# It must then be built and install bin/tweenfab-NAME and share/man/man1/tweenfab-NAME.1; cpack fails,
# naming it, when it is not (a companion left out for a missing library is an error for the package,
# never a smaller package). tweenfab_package_program is defined in the top CMakeLists.txt, before the
# programs' folders are added; this file, included after them, sets up CPack.

get_property(tweenfab_package_programs GLOBAL PROPERTY TWEENFAB_PACKAGE_PROGRAMS)
set(tweenfab_package_left_out)
foreach(program ${tweenfab_package_programs})
  if(NOT TARGET ${program})
    list(APPEND tweenfab_package_left_out ${program})
  endif()
endforeach()
if(NOT TWEENFAB_COMPANIONS)
  list(APPEND tweenfab_package_left_out "the companions (TWEENFAB_COMPANIONS is OFF)")
endif()

# The copyright file: the project's own part and the licence texts of the viewer library that
# tweenfab-view embeds in every page (3Dmol.js, BSD-3-Clause, and the packages its bundle holds).
set(tweenfab_copyright ${PROJECT_BINARY_DIR}/package/copyright)
set(tweenfab_copyright_text "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tweenfab
Comment: tweenfab-view embeds the viewer library 3Dmol.js (from the npm registry, at the version
 view/package-lock.json pins) in every page it writes; its licence and those of the packages its
 bundle holds follow, as those packages give them.
")
set(tweenfab_copyright_modules ${PROJECT_SOURCE_DIR}/view/node_modules)
set(tweenfab_copyright_missing)
foreach(module 3dmol pako netcdfjs iobuffer upng-js)
  set(licence_file ${tweenfab_copyright_modules}/${module}/LICENSE)
  if(EXISTS ${licence_file})
    file(READ ${licence_file} licence_text)
    file(READ ${tweenfab_copyright_modules}/${module}/package.json module_package)
    string(JSON module_licence ERROR_VARIABLE json_error GET "${module_package}" license)
    string(JSON module_version ERROR_VARIABLE json_error GET "${module_package}" version)
    # Each licence line indented by one space, empty lines as " .", as the format asks.
    string(REGEX REPLACE "\r?\n$" "" licence_text "${licence_text}")
    string(REGEX REPLACE "\r?\n" "\n " licence_text " ${licence_text}")
    string(REGEX REPLACE "\n [ \t]*(\n|$)" "\n .\\1" licence_text "${licence_text}")
    string(REGEX REPLACE "\n [ \t]*(\n|$)" "\n .\\1" licence_text "${licence_text}")
    string(APPEND tweenfab_copyright_text "
Files: usr/bin/tweenfab-view
Comment: ${module} ${module_version}, from the npm registry, embedded in the pages tweenfab-view writes
License: ${module_licence}
${licence_text}
")
  elseif(module STREQUAL 3dmol)
    list(APPEND tweenfab_copyright_missing ${licence_file})
  endif()
endforeach()
file(WRITE ${tweenfab_copyright} "${tweenfab_copyright_text}")
install(FILES ${tweenfab_copyright} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tweenfab)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tweenfab)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(TWEENFAB_PACKAGE_MAINTAINER "The tweenfab developers <tweenfab@localhost>"
    CACHE STRING "The Maintainer line of the Debian package")
set(CPACK_PACKAGE_CONTACT "${TWEENFAB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TWEENFAB_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frames of a straight-line morph between two states of a molecular structure")
# The long description, in paragraphs (CPack indents its lines as the control file wants).
set(CPACK_PACKAGE_DESCRIPTION "tweenfab reads two PDB files of the same structure (a first and a last \
state: two models of an NMR ensemble, the ends of a simulation, an open and a closed form) and writes \
the frames in between, byte-exact, ready to load in a viewer as an animation.

tweenfab-prepare makes that pair of input files out of PDB or mmCIF files (gzip-compressed or not, \
any model of an ensemble): it pairs the atoms of the two states and superposes them.

tweenfab-view turns the frames of one run into one multi-model PDB file and one self-contained web \
page that plays them.")
# The programs as built, without their debugging information.
set(CPACK_STRIP_FILES ON)
# The program names and their pages, for the check below.
set(CPACK_TWEENFAB_PROGRAMS "${tweenfab_package_programs}")
set(CPACK_TWEENFAB_LEFT_OUT "${tweenfab_package_left_out}")
set(CPACK_TWEENFAB_COPYRIGHT_MISSING "${tweenfab_copyright_missing}")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageCheck.cmake)
include(CPack)
