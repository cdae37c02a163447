# The layer check on small trees of its own: each case writes a few sources, runs the check over
# them and expects it to pass, or to fail naming the fault. Run as
#   cmake -DCHECK=cmake/CheckLayers.cmake -DWORK=<scratch folder> -P tests/layers/check_layers_test.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)

set(failures "")
set(case_count 0)

# check_case(NAME EXPECTED FILE TEXT [FILE TEXT...]): EXPECTED is "pass" or text the report holds.
function(check_case name expected)
  math(EXPR n "${case_count} + 1")
  set(case_count ${n} PARENT_SCOPE)
  set(tree ${WORK}/case-${n})
  file(REMOVE_RECURSE ${tree})
  # What every tree has: the public entry point, a core class, a template header.
  file(WRITE ${tree}/include/kestrane/kestrane.h "class Engine {\n public:\n  void Render();\n};\n")
  file(WRITE ${tree}/include/kestrane/core/component.h "class TComponentX {\n  void Open();\n};\n")
  file(WRITE ${tree}/src/core/run.h "class Run : public Base {\n  void Reset();\n};\n")
  file(WRITE ${tree}/src/template/context.h "struct Context {\n  bool Find();\n};\n")
  set(files ${ARGN})
  while(files)
    list(POP_FRONT files path text)
    file(WRITE ${tree}/${path} "${text}\n")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "pass")
    if(NOT rc EQUAL 0)
      set(failures "${failures}\n${name}: expected to pass, got:\n${err}" PARENT_SCOPE)
    endif()
  else()
    string(FIND "${err}" "${expected}" at)
    if(rc EQUAL 0 OR at EQUAL -1)
      set(failures "${failures}\n${name}: expected a fault naming \"${expected}\", got:\n${err}"
          PARENT_SCOPE)
    endif()
  endif()
endfunction()

# Includes, however spelled.
check_case("template includes core" "src/template/a.cpp: #include \"core/run.h\""
  src/template/a.cpp "#include \"core/run.h\"")
check_case("through the public prefix" "src/template/a.cpp: #include <kestrane/core/component.h>"
  src/template/a.cpp "#include <kestrane/core/component.h>")
check_case("through a relative path" "src/template/a.h: #include \"../output/save.h\""
  src/template/a.h "#include \"../output/save.h\"")
check_case("spaced directive" "src/template/a.cpp: #  include \"output/save.h\""
  src/template/a.cpp "#  include \"output/save.h\"")
check_case("the plain entry point" "src/template/a.cpp: #include \"kestrane/kestrane.h\""
  src/template/a.cpp "#include \"kestrane/kestrane.h\"")
check_case("the entry point for the component's datasets" "src/template/a.cpp: #include <kestrane/component.h>"
  src/template/a.cpp "#include <kestrane/component.h>")
check_case("includes downward" "pass"
  src/template/a.cpp "#include \"kestrane/automation/word.h\"\n#include \"template/context.h\""
  src/core/b.cpp "#include \"template/context.h\"\n#include \"output/save.h\"")

# Members in the folder that declares their class.
check_case("member of a core class in output" "src/output/a.cpp: a member of Run (declared in core)"
  src/output/a.cpp "void Run::Reset() {}")
check_case("member of a public core class in template"
  "src/template/a.cpp: a member of TComponentX (declared in core)"
  src/template/a.cpp "#include \"template/context.h\"\nvoid TComponentX::Open() {\n}")
check_case("a constructor" "src/core/a.cpp: a member of Context (declared in template)"
  src/core/a.cpp "Context::Context(int a) : b(a) {}")
check_case("qualified, with a return type" "src/core/a.cpp: a member of Context (declared in template)"
  src/core/a.cpp "const std::string& kestrane::Context::Find() const {\n}")
check_case("members where they belong, calls elsewhere, local namesakes" "pass"
  src/core/a.cpp "void Run::Reset() {}\nvoid TComponentX::Open() {}\nvoid Engine::Render() {\n  Context::Find();\n}"
  src/template/b.cpp "bool Context::Find() { return Run::Reset(); }"
  src/output/c.cpp "namespace {\nclass Run {\n  void Reset();\n};\n}\nvoid Run::Reset() {}")

if(failures)
  message(FATAL_ERROR "layer check cases failed:${failures}")
endif()
message(STATUS "${case_count} layer check cases")
