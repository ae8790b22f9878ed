# cmake -DSOURCE=checkout -DWORK=folder -DNINJA=ninja -P SharedStepsTest.cmake
# The shared steps of cmake/SharedSteps.cmake on a small project with two build folders, as two
# presets of one checkout: a step whose "compiler" counts its runs, a second step that takes the
# first one's output as its reference (as a logic assembly takes the face), and a command after
# them that embeds the second one's output (as the program embeds the face). WORK is emptied.
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS SOURCE WORK NINJA)
  if(NOT ${variable})
    message(FATAL_ERROR "SharedStepsTest: -D${variable}= is missing")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
set(project ${WORK}/project)
set(shared ${WORK}/shared)
set(runs ${WORK}/runs.txt)
file(MAKE_DIRECTORY ${project})

# The tool: OUT gets a header line and IN; a run is a line of the run log; input "fail" fails.
file(WRITE ${project}/tool.cmake [[
file(READ ${IN} text)
file(APPEND ${LOG} "${NAME}\n")
if(text MATCHES "^fail")
  message(FATAL_ERROR "the tool refuses its input")
endif()
file(WRITE ${OUT} "made by ${NAME} from: ${text}")
]])
file(WRITE ${project}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
include(${SOURCE}/cmake/SharedSteps.cmake)
set(tool ${CMAKE_COMMAND} -DLOG=${runs})
set(tool_script -P \${PROJECT_SOURCE_DIR}/tool.cmake)
hotboot_shared_step(NAME face OUTPUT_DIR \${CMAKE_BINARY_DIR}/out FILES face.txt
  INPUTS \${PROJECT_SOURCE_DIR}/face.txt \${PROJECT_SOURCE_DIR}/tool.cmake
  COMMAND \${tool} -DNAME=face -DIN=\${PROJECT_SOURCE_DIR}/face.txt -DOUT=<stage>/face.txt \${tool_script})
add_custom_target(face DEPENDS \${CMAKE_BINARY_DIR}/out/face.txt)
hotboot_shared_step(NAME logic OUTPUT_DIR \${CMAKE_BINARY_DIR}/out FILES logic.txt
  INPUTS \${CMAKE_BINARY_DIR}/out/face.txt \${PROJECT_SOURCE_DIR}/tool.cmake DEPENDS face
  COMMAND \${tool} -DNAME=logic -DIN=\${CMAKE_BINARY_DIR}/out/face.txt -DOUT=<stage>/logic.txt \${tool_script})
add_custom_command(OUTPUT \${CMAKE_BINARY_DIR}/embedded.txt
  COMMAND \${CMAKE_COMMAND} -E copy \${CMAKE_BINARY_DIR}/out/logic.txt \${CMAKE_BINARY_DIR}/embedded.txt
  COMMAND \${CMAKE_COMMAND} -E echo embed >> ${WORK}/embeds.txt
  DEPENDS \${CMAKE_BINARY_DIR}/out/logic.txt VERBATIM)
add_custom_target(everything ALL DEPENDS \${CMAKE_BINARY_DIR}/embedded.txt)
")

set(failures 0)
function(expect what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}: expected [${expected}], got [${actual}]")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()
# The tool's runs and the embeddings since the last call, as "face logic" and a count.
function(take_runs variable)
  set(text "")
  if(EXISTS ${runs})
    file(STRINGS ${runs} text)
    file(REMOVE ${runs})
  endif()
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()
function(take_embeds variable)
  set(count 0)
  if(EXISTS ${WORK}/embeds.txt)
    file(STRINGS ${WORK}/embeds.txt lines)
    list(LENGTH lines count)
    file(REMOVE ${WORK}/embeds.txt)
  endif()
  set(${variable} ${count} PARENT_SCOPE)
endfunction()
function(configure build)
  execute_process(COMMAND ${CMAKE_COMMAND} -G Ninja -DCMAKE_MAKE_PROGRAM=${NINJA}
    -DHOTBOOT_SHARED_DIR=${shared} ${ARGN} -S ${project} -B ${WORK}/${build}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring ${build} failed: ${output}")
  endif()
endfunction()
# Builds BUILD; RESULT_VAR gets ok or failed, OUTPUT_VAR the build's output.
function(build build result_var output_var)
  execute_process(COMMAND ${NINJA} -C ${WORK}/${build}
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(result EQUAL 0)
    set(${result_var} ok PARENT_SCOPE)
  else()
    set(${result_var} failed PARENT_SCOPE)
  endif()
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()
function(read_output build name variable)
  file(READ ${WORK}/${build}/${name} text)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

file(WRITE ${project}/face.txt "one")
configure(release)
configure(asan)

# The first build folder makes both steps; the second takes them and compiles nothing.
build(release result output)
expect("the first folder's build (${output})" ${result} ok)
take_runs(ran)
expect("the tool's runs in the first folder" "${ran}" "face;logic")
build(asan result output)
expect("the second folder's build" ${result} ok)
take_runs(ran)
expect("the tool's runs in the second folder" "${ran}" "")
take_embeds(embeds)
expect("the embeddings of the two folders" ${embeds} 2)
read_output(asan embedded.txt embedded)
expect("what the second folder embeds" "${embedded}" "made by logic from: made by face from: one")

# Configuring again changes no step's description: the build has nothing to do.
configure(release)
build(release result output)
if(NOT output MATCHES "no work to do")
  message(SEND_ERROR "the build after configuring again ran steps: ${output}")
  math(EXPR failures "${failures} + 1")
endif()

# A changed source makes the step, what takes it as a reference and what embeds it again in the
# folder that builds first, and the other folder takes the new files and embeds them.
file(WRITE ${project}/face.txt "two")
build(release result output)
take_runs(ran)
expect("the tool's runs after a change" "${ran}" "face;logic")
build(asan result output)
take_runs(ran)
expect("the tool's runs in the other folder after a change" "${ran}" "")
take_embeds(embeds)
expect("the embeddings after a change" ${embeds} 2)
foreach(folder IN ITEMS release asan)
  read_output(${folder} embedded.txt embedded)
  expect("what ${folder} embeds after a change" "${embedded}"
    "made by logic from: made by face from: two")
endforeach()

# A source touched and not changed runs the step, which compiles nothing and leaves its output as
# it was: nothing after it runs, and the next build has nothing to do.
file(TOUCH ${project}/face.txt)
build(release result output)
take_runs(ran)
expect("the tool's runs after a touch" "${ran}" "")
take_embeds(embeds)
expect("the embeddings after a touch" ${embeds} 0)
build(release result output)
if(NOT output MATCHES "no work to do")
  message(SEND_ERROR "the build after a touch ran again: ${output}")
  math(EXPR failures "${failures} + 1")
endif()

# Going back to an earlier source takes its files again.
file(WRITE ${project}/face.txt "one")
build(release result output)
take_runs(ran)
expect("the tool's runs going back" "${ran}" "")
read_output(release embedded.txt embedded)
expect("what is embedded going back" "${embedded}" "made by logic from: made by face from: one")

# An entry that lost a file is made again, not copied half.
file(GLOB entry_files ${shared}/face/*/face.txt)
foreach(file IN LISTS entry_files)
  file(REMOVE ${file})
endforeach()
file(TOUCH ${project}/face.txt)
build(asan result output)
expect("the build after an entry lost its file" ${result} ok)
take_runs(ran)
expect("the tool's runs after an entry lost its file" "${ran}" "face")
read_output(asan out/face.txt face)
expect("the remade file" "${face}" "made by face from: one")

# A failing command fails the build with the command, and leaves no entry and no stage for the
# others to take; the next build runs it again.
file(WRITE ${project}/face.txt "fail")
build(release result output)
expect("the build with a failing command" ${result} failed)
if(NOT output MATCHES "face: the command failed")
  message(SEND_ERROR "the failure does not say which command failed: ${output}")
  math(EXPR failures "${failures} + 1")
endif()
file(GLOB entries LIST_DIRECTORIES true ${shared}/face/*)
file(GLOB stages LIST_DIRECTORIES true ${shared}/face/.stage-*)
list(LENGTH entries entry_count)
expect("the entries after a failure" "${entry_count}" 2)
expect("the stages after a failure" "${stages}" "")
take_runs(ran)
build(asan result output)
expect("the other folder's build with the failing command" ${result} failed)
take_runs(ran)
expect("the tool's runs in the other folder with the failing command" "${ran}" "face")

# Each step keeps its newest six entries.
foreach(version RANGE 1 8)
  file(WRITE ${project}/face.txt "version ${version}")
  build(release result output)
endforeach()
file(GLOB entries LIST_DIRECTORIES true ${shared}/face/*)
list(LENGTH entries entry_count)
expect("the entries kept" "${entry_count}" 6)
read_output(release embedded.txt embedded)
expect("what is embedded after many versions" "${embedded}"
  "made by logic from: made by face from: version 8")

# With no shared folder each build folder makes its own files.
configure(alone -DHOTBOOT_SHARED_DIR=)
take_runs(ran)
build(alone result output)
take_runs(ran)
expect("the tool's runs with nothing shared" "${ran}" "face;logic")
read_output(alone embedded.txt embedded)
expect("what is embedded with nothing shared" "${embedded}"
  "made by logic from: made by face from: version 8")

if(failures GREATER 0)
  message(FATAL_ERROR "SharedStepsTest: ${failures} check(s) failed")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "SharedStepsTest: every check passed")
