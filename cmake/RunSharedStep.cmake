# cmake -DSTEP=build/PRESET/shared-steps/NAME.cmake -P RunSharedStep.cmake
# Runs one step of cmake/SharedSteps.cmake: takes its files from the shared folder when a build
# folder of the checkout has made them from the same inputs, otherwise runs its commands, keeps
# what they made there for the others, and copies the files into this build folder.
#
# An entry of the shared folder is complete or absent: the commands write into a stage of this
# build folder's own (two build folders may run the same step at once), which is renamed into
# place as a whole. The first rename wins; the others find the entry there and drop their stage.
cmake_minimum_required(VERSION 3.25)
include(${STEP})

# The key: the commands, with this build folder's path as <build>, then each input's path (the
# same way) and the digest of its content.
math(EXPR last_command "${step_command_count} - 1")
set(key_text)
foreach(index RANGE ${last_command})
  string(APPEND key_text "command ${step_command_${index}}\n")
endforeach()
foreach(input IN LISTS step_inputs)
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "${step_name}: the input ${input} does not exist; configure again "
      "(cmake --preset ...) if it was moved, or restore it")
  endif()
  file(SHA256 ${input} digest)
  string(APPEND key_text "input ${input} ${digest}\n")
endforeach()
string(REPLACE "${step_build}" "<build>" key_text "${key_text}")
string(SHA256 key "${key_text}")
string(SUBSTRING ${key} 0 24 key)

# Copies the step's files from FOLDER into the build folder. A file that is there with the same
# bytes is left as it is: the build tool then sees it unchanged (custom commands restat their
# outputs) and makes nothing again from it, as when a source was only touched. A new copy is
# newer than what made the build run the step, so the step runs again only when an input changes.
function(take_files folder)
  foreach(name IN LISTS step_files)
    set(target ${step_output_dir}/${name})
    if(EXISTS ${target})
      file(SHA256 ${folder}/${name} made)
      file(SHA256 ${target} present)
      if(made STREQUAL present)
        continue()
      endif()
    endif()
    get_filename_component(dir ${target} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${folder}/${name} ${target}.part RESULT failed)
    if(failed)
      message(FATAL_ERROR "${step_name}: could not copy ${folder}/${name} into the build "
        "folder (${failed}); check that ${step_output_dir} is writable and has room")
    endif()
    file(RENAME ${target}.part ${target})
  endforeach()
endfunction()

# Runs the commands with <stage> and <work> as STAGE and WORK.
function(run_commands stage work)
  file(REMOVE_RECURSE ${stage} ${work})
  file(MAKE_DIRECTORY ${stage} ${work})
  foreach(index RANGE ${last_command})
    set(command "${step_command_${index}}")
    string(REPLACE "<stage>" "${stage}" command "${command}")
    string(REPLACE "<work>" "${work}" command "${command}")
    execute_process(COMMAND ${command} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      list(JOIN command " " shown)
      file(REMOVE_RECURSE ${stage} ${work})
      message(FATAL_ERROR "${step_name}: the command failed (${result}): ${shown}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${work})
  foreach(name IN LISTS step_files)
    if(NOT EXISTS ${stage}/${name})
      file(REMOVE_RECURSE ${stage})
      message(FATAL_ERROR "${step_name}: the commands ran but made no ${name}")
    endif()
  endforeach()
endfunction()

set(scratch ${step_build}/shared-steps/${step_name})
if(step_shared STREQUAL "")
  run_commands(${scratch}/stage ${scratch}/work)
  take_files(${scratch}/stage)
  file(REMOVE_RECURSE ${scratch})
  return()
endif()

set(entries ${step_shared}/${step_name})
set(entry ${entries}/${key})
# An entry is whole when it lists its files and has each of them; one that lost a file (removed
# by hand) is made again.
set(whole OFF)
if(EXISTS ${entry}/files.txt)
  set(whole ON)
  foreach(name IN LISTS step_files)
    if(NOT EXISTS ${entry}/${name})
      set(whole OFF)
    endif()
  endforeach()
  if(NOT whole)
    file(REMOVE_RECURSE ${entry})
  endif()
endif()

if(whole)
  message(STATUS "${step_files}: made before from the same inputs (${entry})")
else()
  # The stage sits beside the entries, so that the rename does not cross file systems, and is
  # named after this build folder, which runs one build at a time.
  string(SHA256 build_id "${step_build}")
  string(SUBSTRING ${build_id} 0 12 build_id)
  set(stage ${entries}/.stage-${key}-${build_id})
  run_commands(${stage} ${scratch}/work)
  list(JOIN step_files "\n" listing)
  file(WRITE ${stage}/files.txt "${listing}\n")
  file(WRITE ${stage}/key.txt "${key_text}")
  # rename(2) does not replace an entry that is there (it is not empty).
  file(RENAME ${stage} ${entry} RESULT renamed)
  if(NOT renamed STREQUAL "0")
    if(NOT EXISTS ${entry}/files.txt)
      # The shared folder refused the entry (its permissions, its room): this build folder
      # takes its own files and shares nothing this time.
      message(WARNING "${step_name}: could not keep the files in ${entry} (${renamed}); "
        "check that ${step_shared} is writable")
      take_files(${stage})
      file(REMOVE_RECURSE ${stage})
      return()
    endif()
    # Another build folder made the same entry meanwhile: its files are the same step's.
    file(REMOVE_RECURSE ${stage})
  endif()
endif()
# The entry's use time orders the entries of the step, and the step keeps its newest few: enough
# for the build folders of one checkout on different versions of the inputs (a branch switched
# in one folder and not yet in another), so that switching back takes the files again. It is
# marked before the copy, so that another build folder's pruning leaves it alone meanwhile.
file(TOUCH ${entry}/files.txt)
take_files(${entry})
file(GLOB listings ${entries}/*/files.txt)
list(LENGTH listings entry_count)
set(kept 6)
if(entry_count GREATER kept)
  set(dated)
  foreach(listing IN LISTS listings)
    file(TIMESTAMP ${listing} when "%Y%m%d%H%M%S%f" UTC)
    list(APPEND dated "${when} ${listing}")
  endforeach()
  list(SORT dated ORDER DESCENDING)
  list(SUBLIST dated ${kept} -1 old)
  foreach(item IN LISTS old)
    string(REGEX REPLACE "^[0-9]+ " "" listing "${item}")
    get_filename_component(old_entry ${listing} DIRECTORY)
    if(NOT old_entry STREQUAL entry)
      file(REMOVE_RECURSE ${old_entry})
    endif()
  endforeach()
endif()
