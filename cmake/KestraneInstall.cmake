# What `cmake --install` puts under the prefix: the public headers, the shared library (versioned,
# with its SONAME) and the static one, the kestrane command with its man pages and bash completion,
# the demo's folder when there is one, the packages that let other projects find the library
# (CMake's find_package and pkg-config), and the order confirmation example built against it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

option(KESTRANE_EXAMPLES "Build and install the C++ example application" ON)

# The library's ABI may change with every minor version until 1.0.
set(KESTRANE_SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set_target_properties(kestrane_shared PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${KESTRANE_SOVERSION} EXPORT_NAME kestrane)
set_target_properties(kestrane PROPERTIES EXPORT_NAME kestrane_static)
foreach(t kestrane kestrane_shared)
  target_include_directories(${t} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(${t} PUBLIC cxx_std_20)
endforeach()
# The targets by the names users see, for projects that build Kestrane as a subfolder.
add_library(Kestrane::kestrane ALIAS kestrane_shared)
add_library(Kestrane::kestrane_static ALIAS kestrane)

set(KESTRANE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kestrane)
set(KESTRANE_DATADIR ${CMAKE_INSTALL_DATADIR}/kestrane)

install(TARGETS kestrane_shared EXPORT KestraneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrane EXPORT KestraneStaticTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/kestrane DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(FILES ${CMAKE_BINARY_DIR}/generated/kestrane/build_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kestrane)
install(TARGETS kestrane_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kestrane_server_cli RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrane)
if(TARGET kestrane_converter)
  install(TARGETS kestrane_converter RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/kestrane)
endif()
if(EXISTS ${CMAKE_SOURCE_DIR}/demo)
  install(DIRECTORY demo/ DESTINATION ${KESTRANE_DATADIR}/demo PATTERN source EXCLUDE)
endif()

# CMake package.
install(EXPORT KestraneTargets NAMESPACE Kestrane:: DESTINATION ${KESTRANE_CMAKEDIR})
install(EXPORT KestraneStaticTargets NAMESPACE Kestrane:: DESTINATION ${KESTRANE_CMAKEDIR})
configure_package_config_file(packaging/KestraneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/KestraneConfig.cmake INSTALL_DESTINATION ${KESTRANE_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/KestraneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/KestraneConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/KestraneConfigVersion.cmake DESTINATION ${KESTRANE_CMAKEDIR})

# pkg-config file. Its prefix is the one of the install that writes it (the Debian package installs
# under /usr whatever the build was configured with), so it is written at install time. The
# libraries beneath Kestrane appear only for static linking (pkg-config --static), as plain
# linker flags: naming their modules in Requires.private would put their compile flags on users'
# compile lines too.
set(KESTRANE_PC_LIBS_PRIVATE "-licui18n -licuuc -licudata -lsqlite3 -lpugixml -lminizip -lz -ldeflate -lgumbo -lcmark-gfm-extensions -lcmark-gfm -ldl -pthread")
set(KESTRANE_INSTALL_PREFIX "@KESTRANE_INSTALL_PREFIX@")  # filled in at install time
configure_file(packaging/kestrane.pc.in ${CMAKE_BINARY_DIR}/packaging/kestrane.pc.in @ONLY)
install(CODE "
  file(READ \"${CMAKE_BINARY_DIR}/packaging/kestrane.pc.in\" pc)
  string(REPLACE \"@KESTRANE_INSTALL_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/packaging/kestrane.pc\" \"\${pc}\")")
install(FILES ${CMAKE_BINARY_DIR}/packaging/kestrane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The reference of the template language, beside the man pages' summary.
install(FILES docs/templates.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/KestraneCommandDocs.cmake)

if(KESTRANE_EXAMPLES)
  add_subdirectory(examples/order)
  install(TARGETS order_confirmation RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/kestrane/examples)
  install(FILES examples/order/order-confirmation.docx
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/kestrane/examples)
  install(FILES examples/order/CMakeLists.txt examples/order/order_confirmation.cpp
    examples/order/order-confirmation.docx examples/order/order-confirmation.fodt
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/order)
endif()

if(KESTRANE_TESTS)
  include(${CMAKE_SOURCE_DIR}/tests/install/install_tests.cmake)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/KestranePackaging.cmake)
