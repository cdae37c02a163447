# The Python module `kestrane` (src/python/): pybind11 bindings of the plain entry point, linked
# with the static library's objects so that the module needs nothing of ours at run time. Built
# when KESTRANE_PYTHON is on, which it is by default where Debian's Python headers and pybind11
# are present. Installed into Debian's path for extension modules (lib/python3/dist-packages
# under the prefix) as the component `python`, which the Debian package ships as python3-kestrane.

# Debian's interpreter, not one earlier on PATH: the module is for the python3 that apt serves.
if(EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python the module is built for")
endif()
find_package(Python3 COMPONENTS Interpreter Development QUIET)
find_package(pybind11 CONFIG QUIET)
# Not by default in sanitizer builds: Debian's python3 loads no sanitizer runtime for a module.
set(kestrane_python_default OFF)
if(Python3_FOUND AND pybind11_FOUND AND NOT KESTRANE_SANITIZE AND NOT KESTRANE_TSAN)
  set(kestrane_python_default ON)
endif()
option(KESTRANE_PYTHON "Build the Python module kestrane (needs python3-dev and pybind11-dev)"
  ${kestrane_python_default})
set(KESTRANE_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
  "Where the Python module goes, relative to the install prefix")
if(NOT KESTRANE_PYTHON)
  return()
endif()
if(NOT Python3_FOUND OR NOT pybind11_FOUND)
  message(FATAL_ERROR "KESTRANE_PYTHON needs Python's headers and pybind11 (apt-get install python3-dev pybind11-dev)")
endif()

pybind11_add_module(kestrane_python MODULE src/python/kestrane_module.cpp src/python/value_records.cpp)
set_target_properties(kestrane_python PROPERTIES OUTPUT_NAME kestrane
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/python)
target_include_directories(kestrane_python PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kestrane_python PRIVATE kestrane)
# The library's symbols stay inside the module: it exports its init function only.
target_link_options(kestrane_python PRIVATE -Wl,--exclude-libs,ALL)
# The stub with the type hints lies beside the module, in the build tree as where it is installed.
add_custom_command(TARGET kestrane_python POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/src/python/kestrane.pyi
  ${CMAKE_BINARY_DIR}/python/kestrane.pyi VERBATIM)
if(TARGET kestrane_converter)
  add_dependencies(kestrane_python kestrane_converter)
endif()
install(TARGETS kestrane_python LIBRARY DESTINATION ${KESTRANE_PYTHON_INSTALL_DIR} COMPONENT python)
install(FILES src/python/kestrane.pyi DESTINATION ${KESTRANE_PYTHON_INSTALL_DIR} COMPONENT python)

if(KESTRANE_TESTS)
  # The pytest suite imports the module of this build, with the interpreter it was built for.
  add_test(NAME python.pytest COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider
    ${CMAKE_SOURCE_DIR}/tests/python)
  set_tests_properties(python.pytest PROPERTIES TIMEOUT 600
    ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;KESTRANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
