# Debian packages from one build (cpack -G DEB, or `make package`):
#   labelcmd        the command and its man page
#   liblumarix0     the shared library
#   liblumarix-dev  headers, static library, the .so link, lumarix.pc, the CMake
#                   package and lumarix(3); needs liblumarix0 of the same version
# labelcmd links the static library (start-up time); with modules it loads
# the codecs and outline fonts from liblumarix0's private folder, the same
# build's, so it depends on that version exactly.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr so that GNUInstallDirs picks the
# multiarch library directory.
set(CPACK_PACKAGE_NAME labelcmd)
set(CPACK_PACKAGE_VENDOR "labelcmd developers")
# The maintainer's name and address, in the packages and their changelog.
set(LABELCMD_MAINTAINER "labelcmd developers <labelcmd-devel@example.org>" CACHE STRING
    "Maintainer of the Debian packages: Name <address>")
set(CPACK_PACKAGE_CONTACT "${LABELCMD_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL labelcmd)
if(LUMARIX_SHARED)
  list(APPEND CPACK_COMPONENTS_ALL lib dev)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Binaries without their symbols, as Debian ships them.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LABELCMD_PACKAGE_NAME labelcmd)
set(CPACK_DEBIAN_LABELCMD_PACKAGE_SECTION graphics)
if(LUMARIX_MODULES)
  set(CPACK_DEBIAN_LABELCMD_PACKAGE_DEPENDS "liblumarix0 (= ${PROJECT_VERSION})")
endif()
set(CPACK_DEBIAN_LABELCMD_DESCRIPTION
  "Unix filter that draws text labels into an image\n\
Reads a PPM, PGM, PBM, PAM, PNG, JPEG or WebP image, draws text labels at any\n\
size and angle, optionally over a box, and writes a binary PPM to standard\n\
output, or a PNG, JPEG, WebP or PPM file.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME liblumarix0)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# A shlibs file (for packages with a SONAME: only this one), so that packages
# built against it depend on it properly.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The linker cache is refreshed by dpkg's ldconfig trigger; the maintainer
# scripts given here only keep CPack from writing ones that call ldconfig.
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/triggers ${PROJECT_SOURCE_DIR}/cmake/debian/postinst
  ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIB_DESCRIPTION
  "small PPM image library with a stroke font (shared library)\n\
Lumarix reads portable-anymap, PNG, JPEG and WebP images, writes them, parses\n\
colour specs and draws clipped lines, filled polygons and text at any size and\n\
angle.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblumarix-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# The static library and lumarix.pc need the format libraries' development
# packages; the shared library's and the command's dependencies on the
# libraries themselves come from dpkg-shlibdeps.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "liblumarix0 (= ${PROJECT_VERSION}), libspng-dev, libjpeg-dev, libturbojpeg0-dev, libwebp-dev, libgif-dev, libimagequant-dev, zlib1g-dev")
# The static library's users link the font libraries too (lumarix.pc says so).
if(LUMARIX_FONTS)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
         ", libfreetype-dev, libharfbuzz-dev, libfribidi-dev, libfontconfig-dev")
endif()
set(CPACK_DEBIAN_DEV_DESCRIPTION
  "small PPM image library with a stroke font (development files)\n\
Headers, static library, pkg-config file, CMake package (Lumarix::lumarix)\n\
and the lumarix(3) manual page.")

# Each package's changelog.gz (a native package's name for its Debian
# changelog), compressed as the manual pages are.
set(LABELCMD_CHANGELOG_DATE "Wed, 16 Dec 2026 12:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian-changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${PROJECT_BINARY_DIR}/debian-changelog ${PROJECT_BINARY_DIR}/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/debian-changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
add_dependencies(installable debian_changelog)

# The font's licence asks for its acknowledgements to travel with the font
# data, which the command and both library packages hold: each package carries
# NOTICE as its copyright file.
foreach(component_package labelcmd:labelcmd lib:liblumarix0 dev:liblumarix-dev)
  string(REPLACE ":" ";" pair ${component_package})
  list(GET pair 0 component)
  list(GET pair 1 package)
  if(component IN_LIST CPACK_COMPONENTS_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/NOTICE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            RENAME copyright COMPONENT ${component})
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
            COMPONENT ${component})
  endif()
endforeach()

include(CPack)
