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
find_program(HOTBOOT_MCS mcs REQUIRED)

function(hotboot_managed_assembly)
  cmake_parse_arguments(ARG "SYMBOLS" "NAME" "SOURCES;REFERENCES;DEFINES" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/assemblies/${ARG_NAME}.dll)
  get_filename_component(out_dir ${out} DIRECTORY)
  string(REPLACE "/" "_" target managed_${ARG_NAME})
  set(outputs ${out})
  set(debug -debug-)
  if(ARG_SYMBOLS)
    set(debug -debug)
    list(APPEND outputs ${out}.mdb)
  endif()
  set(refs)
  set(ref_files)
  set(defines)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND defines -define:${define})
  endforeach()
  foreach(ref IN LISTS ARG_REFERENCES)
    list(APPEND refs -r:${CMAKE_BINARY_DIR}/assemblies/${ref}.dll)
    string(REPLACE "/" "_" ref_target managed_${ref})
    list(APPEND ref_files ${CMAKE_BINARY_DIR}/assemblies/${ref}.dll ${ref_target})
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${HOTBOOT_MCS} -nologo -warnaserror+ ${debug} -optimize+ -target:library
            -out:${out} ${defines} ${refs} ${ARG_SOURCES}
    DEPENDS ${ARG_SOURCES} ${ref_files}
    COMMENT "Compiling the managed assembly ${ARG_NAME}.dll"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${outputs})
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
