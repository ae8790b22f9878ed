# Managed (C#) assemblies, compiled by the build with Mono's C# compiler:
#
#   hotboot_managed_assembly(NAME Hotboot SOURCES a.cs b.cs [REFERENCES Other ...] [DEFINES X ...]
#                            [SYMBOLS])
#
# makes ${CMAKE_BINARY_DIR}/assemblies/NAME.dll and a target managed_NAME; REFERENCES name other
# assemblies made this way. SYMBOLS writes the assembly's debug symbols beside it (NAME.dll.mdb,
# as `mcs -debug` does), which give its stack traces files and lines. NAME may name a folder under
# assemblies/ ("variant/Hotboot"), for a variant of an assembly under the same assembly name; its
# target then has "_" for the "/" (managed_variant_Hotboot). Warnings are errors, as for the C++.
#
# The assemblies are the same in every preset: they are compiled once per checkout and shared
# by its build folders (cmake/SharedSteps.cmake); their inputs are the sources, the references'
# bytes and the compiler (its script, mcs.exe, the runtime that runs it, and the framework it
# compiles against).
find_program(HOTBOOT_MCS mcs REQUIRED)
find_program(HOTBOOT_MONO mono REQUIRED)
file(REAL_PATH ${HOTBOOT_MCS} hotboot_mcs_script)
file(REAL_PATH ${HOTBOOT_MONO} hotboot_mcs_runtime)
file(STRINGS ${hotboot_mcs_script} hotboot_mcs_exe REGEX "mcs\\.exe")
string(REGEX MATCH "[^ \"']*mcs\\.exe" hotboot_mcs_exe "${hotboot_mcs_exe}")
set(HOTBOOT_MCS_TOOL ${hotboot_mcs_script} ${hotboot_mcs_runtime})
if(hotboot_mcs_exe AND EXISTS ${hotboot_mcs_exe})
  file(REAL_PATH ${hotboot_mcs_exe} hotboot_mcs_exe)
  get_filename_component(hotboot_mcs_profile ${hotboot_mcs_exe} DIRECTORY)
  list(APPEND HOTBOOT_MCS_TOOL ${hotboot_mcs_exe})
  if(EXISTS ${hotboot_mcs_profile}/mscorlib.dll)
    file(REAL_PATH ${hotboot_mcs_profile}/mscorlib.dll hotboot_mcs_corlib)
    list(APPEND HOTBOOT_MCS_TOOL ${hotboot_mcs_corlib})
  endif()
endif()

function(hotboot_managed_assembly)
  cmake_parse_arguments(ARG "SYMBOLS" "NAME" "SOURCES;REFERENCES;DEFINES" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/assemblies)
  get_filename_component(name ${ARG_NAME} NAME)
  get_filename_component(out_dir ${dir}/${ARG_NAME}.dll DIRECTORY)
  string(REPLACE "/" "_" target managed_${ARG_NAME})
  set(files ${name}.dll)
  set(debug -debug-)
  if(ARG_SYMBOLS)
    set(debug -debug)
    list(APPEND files ${name}.dll.mdb)
  endif()
  set(refs)
  set(ref_files)
  set(ref_targets)
  set(defines)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND defines -define:${define})
  endforeach()
  foreach(ref IN LISTS ARG_REFERENCES)
    list(APPEND refs -r:${dir}/${ref}.dll)
    list(APPEND ref_files ${dir}/${ref}.dll)
    string(REPLACE "/" "_" ref_target managed_${ref})
    list(APPEND ref_targets ${ref_target})
  endforeach()
  hotboot_shared_step(NAME ${target}
    OUTPUT_DIR ${out_dir} FILES ${files}
    INPUTS ${ARG_SOURCES} ${ref_files} ${HOTBOOT_MCS_TOOL}
    DEPENDS ${ref_targets}
    COMMENT "Compiling the managed assembly ${ARG_NAME}.dll"
    COMMAND ${HOTBOOT_MCS} -nologo -warnaserror+ ${debug} -optimize+ -target:library
            -out:<stage>/${name}.dll ${defines} ${refs} ${ARG_SOURCES})
  add_custom_target(${target} DEPENDS ${out_dir}/${name}.dll)
endfunction()

# Compiles the bytes of a managed assembly into a C++ source: makes OUTPUT with
# `std::string_view NAMESPACE::FUNCTION()`.
function(hotboot_embed_assembly NAME OUTPUT NAMESPACE FUNCTION)
  set(dll ${CMAKE_BINARY_DIR}/assemblies/${NAME}.dll)
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${dll} -DOUTPUT=${OUTPUT} -DNAMESPACE=${NAMESPACE}
            -DFUNCTION=${FUNCTION} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
    DEPENDS ${dll} managed_${NAME} ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
    COMMENT "Embedding ${NAME}.dll"
    VERBATIM)
endfunction()
