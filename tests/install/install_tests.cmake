# Tests of the installed tree: install_test.sh installs the build into a prefix of its own (without
# building anything), then checks the layout, compiles every public header alone, builds the example
# against the prefix with CMake and with pkg-config, runs it and reads its reports back.
set(install_test ${CMAKE_CURRENT_LIST_DIR}/install_test.sh)
set(install_root ${CMAKE_BINARY_DIR}/install-test)
set(consumer_flags "")
if(KESTRANE_SANITIZE)
  set(consumer_flags "-fsanitize=address,undefined -fno-omit-frame-pointer")
endif()
set(install_env
  "KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR}" "KESTRANE_INSTALL_ROOT=${install_root}"
  "CXX=${CMAKE_CXX_COMPILER}" "CONSUMER_FLAGS=${consumer_flags}" "CCACHE=${CCACHE_PROGRAM}"
  "KESTRANE_PYTHON_DIR=${KESTRANE_PYTHON_INSTALL_DIR}")
set(install_checks prefix headers docs example_cmake example_pkgconfig static)
if(TARGET kestrane_python)
  list(APPEND install_checks python)
endif()

foreach(check IN LISTS install_checks)
  add_test(NAME install.${check} COMMAND bash ${install_test} ${check})
  set_tests_properties(install.${check} PROPERTIES ENVIRONMENT "${install_env}")
  if(check STREQUAL "prefix")
    set_tests_properties(install.${check} PROPERTIES FIXTURES_SETUP kestrane_installed)
  else()
    set_tests_properties(install.${check} PROPERTIES FIXTURES_REQUIRED kestrane_installed)
  endif()
endforeach()

# The deployment files: the Kubernetes manifests parse into the objects they should hold
# (python3-yaml), and deploy/Containerfile's steps make a working image in a fresh Debian 12 root
# (mmdebstrap; skipped where it or Debian's mirror is missing).
add_test(NAME install.deploy_manifests
  COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/deploy_manifests_test.py ${CMAKE_SOURCE_DIR})
# deploy/slurm-batch.sh on a one-node Slurm cluster the test starts on loopback (slurm-wlm and
# munge; skipped without them or root).
add_test(NAME install.slurm_batch COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/slurm_batch_test.sh)
set_tests_properties(install.slurm_batch PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
  ENVIRONMENT "KESTRANE_CLI=$<TARGET_FILE:kestrane_cli>")
# The image holds this build's package: a sanitizer build's would need the sanitizers' runtimes.
if(NOT KESTRANE_SANITIZE AND NOT KESTRANE_TSAN)
  add_test(NAME install.container COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/container_test.sh)
  set_tests_properties(install.container PROPERTIES TIMEOUT 1800 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE
    ENVIRONMENT "KESTRANE_BUILD_DIR=${CMAKE_BINARY_DIR};KESTRANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endif()
