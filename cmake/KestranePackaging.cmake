# The Debian package (cpack -G DEB in the build folder): everything `cmake --install` puts under the
# prefix, installed under /usr. Its dependencies are read from the shared libraries that the
# command, the library and the example load (dpkg-shlibdeps), so they follow the build's own.
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "Kestrane")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "report generator that fills Word templates from parameters and datasets")
set(CPACK_PACKAGE_DESCRIPTION "Kestrane fills Word templates (.docx) with parameters, datasets (SQLite, \
PostgreSQL, dBase, CSV, JSON) and values from the application, without Word. This package holds the \
kestrane command, the C++ library (shared and static) with its headers, CMake and pkg-config \
files, man pages, bash completion and an example application.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # kestrane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrane developers <kestrane@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library in the package resolves the example's and the command's dependency on it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
# A shlibs file for packages that link with libkestrane, and ldconfig run on install.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# PDF, ODT and RTF output goes through LibreOffice; PostgreSQL sources through libpq, loaded when
# one is opened (so dpkg-shlibdeps does not see it).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-writer-nogui | libreoffice-writer, libpq5")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_STRIP_FILES ON)
# With the Python module, two packages: kestrane (every component but `python`) and python3-kestrane
# (the module and its stub, for Debian's python3 of the build; it holds the library within it).
if(TARGET kestrane_python)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_DEBIAN_MAIN_PACKAGE_NAME kestrane)
  # Each package's description follows the summary line all packages share.
  set(CPACK_DEBIAN_MAIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_MAIN_PACKAGE_SECTION text)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kestrane)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Kestrane for Python 3: import kestrane renders Word templates (.docx) with parameters, records (lists of dicts) and data \
sources (SQLite, PostgreSQL, dBase, CSV, JSON), and writes the reports as .docx, .html, .txt or, \
with LibreOffice and the kestrane package, PDF. The module holds the library within it.")
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "kestrane, ${CPACK_DEBIAN_PACKAGE_RECOMMENDS}")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "")
endif()
include(CPack)
if(TARGET kestrane_python)
  cpack_add_component_group(main)
  cpack_add_component_group(python)
  cpack_add_component(Unspecified GROUP main)
  cpack_add_component(Development GROUP main)
  cpack_add_component(python GROUP python)
endif()
