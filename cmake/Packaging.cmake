# The Debian package, made by `cpack` (the DEB generator) in a build tree from the install rules.
# `make package` builds it in a Release tree of its own (build-package).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sorvelin developers")
set(CPACK_PACKAGE_CONTACT "${SORVELIN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "duplicate and similar image finder")
# The extended description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Sorvelin finds duplicate and visually similar images: point it at folders
of photos, choose a comparison method and a similarity threshold, and it
gathers the matching files into numbered groups for review. It compares
the pictures' content, so resized, recompressed, turned or mirrored copies
are found, and keeps their signatures in a cache for later scans.

The package holds the window program (pictwin, Qt 6) with its batch search
command line, and the headless scanner pictwin-scan for scripts.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SORVELIN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://sorvelin.org/")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# sorvelin_<version>_<architecture>.deb, the version being the program's own; the name is also
# written to package-file.txt in the build tree for the scripts that use the package.
find_program(SORVELIN_DPKG dpkg)
if(SORVELIN_DPKG)
  execute_process(COMMAND ${SORVELIN_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(CPACK_DEBIAN_FILE_NAME
      "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb")
  file(WRITE ${CMAKE_BINARY_DIR}/package-file.txt "${CPACK_DEBIAN_FILE_NAME}\n")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Every library the programs, the modules and the helper link, from dpkg-shlibdeps; the core,
# which they find in lib/sorvelin, is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# What no binary links but the program loads on first use:
# - ImageMagick's WMF coder (a module of its own, in the -extra package);
# - Qt's SVG image and icon plugins, which draw the program's icon.
set(depends libmagickcore-6.q16-6-extra)
if(SORVELIN_BUILD_GUI)
  list(APPEND depends libqt6svg6)
endif()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without these the program still works, with less: xdg-utils opens the help, web pages and
# pictures; shared-mime-info and an icon theme give the result rows their file-type icons.
if(SORVELIN_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, adwaita-icon-theme")
endif()

include(CPack)
