# Checks that the layers call one way, downward, and that each folder keeps its own classes. Run by
# the build (target kestrane_layers) on every build:
#   cmake -DSOURCE_DIR=... -P cmake/CheckLayers.cmake
# Two rules:
# - Includes. No source includes a header of a layer above its own, and the programs beside the
#   library (server, demo, command, Python module) use the engine's public or layer headers, not
#   its internals. An include is read as the folder it names, however spelled: "core/x.h",
#   <kestrane/core/x.h> and "../core/x.h" are all core's; the public headers kestrane/kestrane.h
#   and kestrane/component.h are core's too. So the constructs (template/) reach the component
#   only through what they declare themselves (template/run_context.h), which core/ implements.
# - Members. A class's members are defined in the folder that declares the class: for a class
#   declared in a header of src/X/ or include/kestrane/X/, no "Class::Member(" definition (a line
#   that begins with one, return type allowed) in a source outside X, unless that source declares
#   a class of the same name itself.
#
# Each include rule: folders under src/ whose sources are checked, and the folders they may not
# include from.
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
set(above_engine "core/|template/|output/|workers/|cli/|server/|demo/")
set(rules
  "host|automation/|data/|util/|${above_engine}"
  "util|automation/|data/|${above_engine}"
  "data|automation/|${above_engine}"
  "automation|data/|${above_engine}"
  "template|core/|kestrane\\.h|component\\.h|output/|workers/|cli/|server/|demo/"
  "core|workers/|cli/|server/|demo/"
  "output|workers/|cli/|server/|demo/"
  "workers|automation/|data/|core/|template/|output/|cli/|server/|demo/"
  "server|cli/|demo/|automation/(formats|om|ooxml|model|package)/"
  "demo|cli/|automation/(formats|om|ooxml|model|package)/"
  "cli|automation/(formats|om|ooxml|model|package)/"
  "python|workers/|cli/|server/|demo/|automation/(formats|om|ooxml|model|package)/")
# Every spelling of an include: quotes or angle brackets, any number of "../", the public prefix.
set(spelling "^#[ \t]*include[ \t]*[\"<](\\.\\./)*(kestrane/)?")
set(faults "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(REMOVE_AT parts 0)
  string(REPLACE ";" "|" forbidden "${parts}")
  file(GLOB_RECURSE sources ${SOURCE_DIR}/src/${folder}/*.cpp ${SOURCE_DIR}/src/${folder}/*.h)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${spelling}(${forbidden})")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(APPEND faults "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()

# The classes each folder declares in its headers (class_folders_<Name>: the folders).
set(name_re "[A-Za-z_][A-Za-z0-9_]*")
set(declaration_re "^[ \t]*(class|struct)[ \t]+(\\[\\[[^]]*\\]\\][ \t]+)?(${name_re})[^;]*$")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/src/${folder})
    continue()
  endif()
  file(GLOB_RECURSE headers ${SOURCE_DIR}/src/${folder}/*.h
       ${SOURCE_DIR}/include/kestrane/${folder}/*.h)
  if(folder STREQUAL "core")
    foreach(public kestrane.h component.h)
      if(EXISTS ${SOURCE_DIR}/include/kestrane/${public})
        list(APPEND headers ${SOURCE_DIR}/include/kestrane/${public})
      endif()
    endforeach()
  endif()
  foreach(header IN LISTS headers)
    file(STRINGS ${header} lines REGEX "${declaration_re}")
    foreach(line IN LISTS lines)
      if(line MATCHES "${declaration_re}")
        list(APPEND class_folders_${CMAKE_MATCH_3} ${folder})
      endif()
    endforeach()
  endforeach()
endforeach()
# Member definitions outside their class's folder.
set(definition_re "^(${name_re}[^;=(]*[ \t&*])?(${name_re}::)*(${name_re})::~?${name_re}[ \t]*\\(")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${definition_re}")
    if(NOT lines)
      continue()
    endif()
    file(STRINGS ${source} local_lines REGEX "${declaration_re}")
    set(local "")
    foreach(line IN LISTS local_lines)
      if(line MATCHES "${declaration_re}")
        list(APPEND local ${CMAKE_MATCH_3})
      endif()
    endforeach()
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "${definition_re}")
        continue()
      endif()
      set(class ${CMAKE_MATCH_3})
      if(NOT DEFINED class_folders_${class} OR folder IN_LIST class_folders_${class}
         OR class IN_LIST local)
        continue()
      endif()
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(JOIN class_folders_${class} ", " owners)
      list(APPEND faults "${name}: a member of ${class} (declared in ${owners}): ${line}")
    endforeach()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" "\n  " text "${faults}")
  message(FATAL_ERROR "sources that go against the layers:\n  ${text}")
endif()
