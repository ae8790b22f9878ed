# Steps whose outputs do not depend on the preset — the managed assemblies (mcs), the jars
# (javac) and the managed interpreter's framework images (`mono --aot`) — made once per checkout
# and taken by every build folder of it:
#
#   hotboot_shared_step(NAME managed-Hotboot
#     OUTPUT_DIR ${CMAKE_BINARY_DIR}/assemblies FILES Hotboot.dll
#     INPUTS a.cs b.cs /usr/bin/mcs ...       # every file whose content the outputs depend on
#     [DEPENDS target ...] [COMMENT text]
#     COMMAND tool ... <stage>/Hotboot.dll [COMMAND ...])   # the commands last
#
# makes OUTPUT_DIR/FILE for each of FILES, in this build folder, where the build and the other
# targets expect them. The commands write their outputs to <stage> (and may use <work>, a scratch
# folder that is not kept); they run only when no build folder of the checkout has made them from
# the same inputs before. The step's key is a digest of the commands, with this build folder's
# path written as <build>, and of the content of every INPUTS file: an assembly another step made
# is an input by its bytes, so the same reference made in two build folders is the same input.
# A step's made files are kept in HOTBOOT_SHARED_DIR/NAME/KEY/ (the newest few keys of each
# step); the build copies them into its folder. The build step runs, as any custom command,
# when an input is newer than its outputs; it then compiles only if the inputs' content is new.
#
# HOTBOOT_SHARED_DIR is build/shared of the checkout unless set; set it empty to make every
# step in the build folder, each time it runs, as if nothing were shared.
set(HOTBOOT_SHARED_DIR ${PROJECT_SOURCE_DIR}/build/shared CACHE PATH
  "Where the build folders of the checkout keep and find the outputs of the preset-independent steps (empty: nothing shared)")

set(HOTBOOT_SHARED_STEP_RUNNER ${CMAKE_CURRENT_LIST_DIR}/RunSharedStep.cmake)

function(hotboot_shared_step)
  # The commands come last, each after COMMAND; they are split here, as cmake_parse_arguments
  # would take them as values of the keyword before them.
  set(args "${ARGV}")
  list(FIND args COMMAND first)
  if(first EQUAL -1)
    message(FATAL_ERROR "hotboot_shared_step(${ARGV1}): no COMMAND")
  endif()
  list(SUBLIST args 0 ${first} options)
  list(SUBLIST args ${first} -1 command_args)
  cmake_parse_arguments(ARG "" "NAME;OUTPUT_DIR;COMMENT" "FILES;INPUTS;DEPENDS" ${options})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_NAME OR NOT ARG_OUTPUT_DIR OR NOT ARG_FILES)
    message(FATAL_ERROR "hotboot_shared_step(${ARGV1}): NAME, OUTPUT_DIR and FILES are needed, "
      "before the commands (unexpected: ${ARG_UNPARSED_ARGUMENTS})")
  endif()
  set(count 0)
  foreach(arg IN LISTS command_args)
    if(arg STREQUAL "COMMAND")
      math(EXPR count "${count} + 1")
      set(command_${count})
    else()
      list(APPEND command_${count} "${arg}")
    endif()
  endforeach()
  foreach(index RANGE 1 ${count})
    if(NOT command_${index})
      message(FATAL_ERROR "hotboot_shared_step(${ARG_NAME}): an empty COMMAND")
    endif()
  endforeach()

  # The step's description, read by RunSharedStep.cmake. It is rewritten only when it changes,
  # so that configuring again does not run the step again.
  set(description "# Made by the build (cmake/SharedSteps.cmake); do not edit.\n")
  string(APPEND description "set(step_name [==[${ARG_NAME}]==])\n")
  string(APPEND description "set(step_build [==[${CMAKE_BINARY_DIR}]==])\n")
  string(APPEND description "set(step_shared [==[${HOTBOOT_SHARED_DIR}]==])\n")
  string(APPEND description "set(step_output_dir [==[${ARG_OUTPUT_DIR}]==])\n")
  foreach(variable IN ITEMS FILES INPUTS)
    string(TOLOWER ${variable} lower)
    string(APPEND description "set(step_${lower}")
    foreach(item IN LISTS ARG_${variable})
      string(APPEND description " [==[${item}]==]")
    endforeach()
    string(APPEND description ")\n")
  endforeach()
  string(APPEND description "set(step_command_count ${count})\n")
  foreach(index RANGE 1 ${count})
    math(EXPR number "${index} - 1")
    string(APPEND description "set(step_command_${number}")
    foreach(item IN LISTS command_${index})
      string(APPEND description " [==[${item}]==]")
    endforeach()
    string(APPEND description ")\n")
  endforeach()
  set(file ${CMAKE_BINARY_DIR}/shared-steps/${ARG_NAME}.cmake)
  file(WRITE ${file}.new "${description}")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.new)

  set(outputs)
  foreach(name IN LISTS ARG_FILES)
    list(APPEND outputs ${ARG_OUTPUT_DIR}/${name})
  endforeach()
  if(NOT ARG_COMMENT)
    set(ARG_COMMENT "Making ${ARG_FILES}")
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -DSTEP=${file} -P ${HOTBOOT_SHARED_STEP_RUNNER}
    DEPENDS ${ARG_INPUTS} ${ARG_DEPENDS} ${file} ${HOTBOOT_SHARED_STEP_RUNNER}
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()
