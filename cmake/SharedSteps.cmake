# Steps whose outputs do not depend on the preset — the managed assemblies (mcs), the jars
# (javac) and the managed interpreter's framework images (`mono --aot`) — made once per checkout
# and taken by every build folder of it:
#
#   hotboot_shared_step(NAME managed-Hotboot
#     OUTPUT_DIR ${CMAKE_BINARY_DIR}/assemblies FILES Hotboot.dll
#     INPUTS a.cs b.cs /usr/bin/mcs ...       # every file whose content the outputs depend on
#     [DEPENDS target ...] [COMMENT text]
#     COMMAND tool ... <stage>/Hotboot.dll [COMMAND ...])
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

function(hotboot_shared_step)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;OUTPUT_DIR;COMMENT" "FILES;INPUTS;DEPENDS")
  # The commands: every COMMAND begins a new one. They are split here, as cmake_parse_arguments
  # keeps only the last of a repeated keyword.
  set(commands)
  set(count 0)
  set(current)
  set(in_command OFF)
  foreach(arg IN LISTS ARG_UNPARSED_ARGUMENTS)
    if(arg STREQUAL "COMMAND")
      if(in_command)
        set(command_${count} "${current}")
        math(EXPR count "${count} + 1")
      endif()
      set(current)
      set(in_command ON)
    elseif(in_command)
      list(APPEND current "${arg}")
    else()
      message(FATAL_ERROR "hotboot_shared_step(${ARG_NAME}): unexpected argument ${arg}")
    endif()
  endforeach()
  if(NOT in_command OR NOT ARG_NAME OR NOT ARG_OUTPUT_DIR OR NOT ARG_FILES)
    message(FATAL_ERROR "hotboot_shared_step: NAME, OUTPUT_DIR, FILES and a COMMAND are needed")
  endif()
  set(command_${count} "${current}")
  math(EXPR count "${count} + 1")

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
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(APPEND description "set(step_command_${index}")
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
    COMMAND ${CMAKE_COMMAND} -DSTEP=${file} -P ${PROJECT_SOURCE_DIR}/cmake/RunSharedStep.cmake
    DEPENDS ${ARG_INPUTS} ${ARG_DEPENDS} ${file} ${PROJECT_SOURCE_DIR}/cmake/RunSharedStep.cmake
    COMMENT "${ARG_COMMENT}"
    VERBATIM)
endfunction()
