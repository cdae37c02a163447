# Checks that the layers call one way, downward: no source includes a header of a layer above its
# own, and the programs beside the library (server, demo, command, Python module) use the engine's
# public or layer headers, not its internals. Run by the build (target kestrane_layers) on every build:
#   cmake -DSOURCE_DIR=... -P cmake/CheckLayers.cmake
# Each rule: folders under src/ whose sources are checked, and the include prefixes they may not use.
set(above_engine "core/|template/|output/|workers/|cli/|server/|demo/")
set(rules
  "host|automation/|data/|util/|${above_engine}"
  "util|automation/|data/|${above_engine}"
  "data|automation/|${above_engine}"
  "automation|data/|${above_engine}"
  "template|core/|output/|workers/|cli/|server/|demo/"
  "core|workers/|cli/|server/|demo/"
  "output|workers/|cli/|server/|demo/"
  "workers|automation/|data/|core/|template/|output/|cli/|server/|demo/"
  "server|cli/|demo/|automation/(formats|om|ooxml|model|package)/"
  "demo|cli/|automation/(formats|om|ooxml|model|package)/"
  "cli|automation/(formats|om|ooxml|model|package)/"
  "python|workers/|cli/|server/|demo/|automation/(formats|om|ooxml|model|package)/")
set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(REMOVE_AT parts 0)
  string(REPLACE ";" "|" forbidden "${parts}")
  file(GLOB_RECURSE sources ${SOURCE_DIR}/src/${folder}/*.cpp ${SOURCE_DIR}/src/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "^#include \"(${forbidden})")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(APPEND faults "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "includes that go against the layers:\n  ${text}")
endif()
