# Managed (C#) assemblies, compiled by the build with Mono's C# compiler:
#
#   hotboot_managed_assembly(NAME Hotboot SOURCES a.cs b.cs [REFERENCES Other ...] [DEFINES X ...])
#
# makes ${CMAKE_BINARY_DIR}/assemblies/NAME.dll and a target managed_NAME; REFERENCES name other
# assemblies made this way. Warnings are errors, as for the C++.
find_program(HOTBOOT_MCS mcs REQUIRED)

function(hotboot_managed_assembly)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;REFERENCES;DEFINES" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/assemblies/${ARG_NAME}.dll)
  set(refs)
  set(ref_files)
  set(defines)
  foreach(define IN LISTS ARG_DEFINES)
    list(APPEND defines -define:${define})
  endforeach()
  foreach(ref IN LISTS ARG_REFERENCES)
    list(APPEND refs -r:${CMAKE_BINARY_DIR}/assemblies/${ref}.dll)
    list(APPEND ref_files ${CMAKE_BINARY_DIR}/assemblies/${ref}.dll managed_${ref})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/assemblies
    COMMAND ${HOTBOOT_MCS} -nologo -warnaserror+ -debug- -optimize+ -target:library
            -out:${out} ${defines} ${refs} ${ARG_SOURCES}
    DEPENDS ${ARG_SOURCES} ${ref_files}
    COMMENT "Compiling the managed assembly ${ARG_NAME}.dll"
    VERBATIM)
  add_custom_target(managed_${ARG_NAME} DEPENDS ${out})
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
