# The paths of the build folder and the checkout that a program uses (where the build puts the
# assemblies, the jars, the interpreter's framework), given to its sources as constants:
#
#   hotboot_build_paths(hotboot_app_tests NAMESPACE Testing ManagedDir ${CMAKE_BINARY_DIR}/assemblies)
#
# gives TARGET's sources `#include "BuildPaths.h"`, which declares
# `extern const char* const NAMESPACE::BuildPaths::ManagedDir` (one for each NAME VALUE pair),
# and a small source, made by the build, that defines them. The paths are not compile
# definitions: a source that used one would hold the clone's path, so ccache would compile it
# again in every clone; this way only the small source does, and the header is the same in all.
function(hotboot_build_paths target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAMESPACE" "")
  set(pairs ${ARG_UNPARSED_ARGUMENTS})
  list(LENGTH pairs length)
  math(EXPR odd "${length} % 2")
  if(NOT ARG_NAMESPACE OR length EQUAL 0 OR odd)
    message(FATAL_ERROR "hotboot_build_paths(${target}): NAMESPACE and NAME VALUE pairs are needed")
  endif()
  set(header "// Made by the build (cmake/BuildPaths.cmake); do not edit.\n#pragma once\n\n")
  string(APPEND header "namespace ${ARG_NAMESPACE}::BuildPaths {\n")
  set(source "// Made by the build (cmake/BuildPaths.cmake); do not edit.\n")
  string(APPEND source "#include \"BuildPaths.h\"\n\nnamespace ${ARG_NAMESPACE}::BuildPaths {\n")
  math(EXPR last "${length} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR value_index "${index} + 1")
    list(GET pairs ${index} name)
    list(GET pairs ${value_index} value)
    string(APPEND header "extern const char* const ${name};\n")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(APPEND source "extern const char* const ${name} = \"${value}\";\n")
  endforeach()
  string(APPEND header "}  // namespace ${ARG_NAMESPACE}::BuildPaths\n")
  string(APPEND source "}  // namespace ${ARG_NAMESPACE}::BuildPaths\n")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-paths)
  # Written only when they change, so that configuring again compiles nothing.
  foreach(file IN ITEMS BuildPaths.h BuildPaths.cpp)
    if(file STREQUAL "BuildPaths.h")
      set(content "${header}")
    else()
      set(content "${source}")
    endif()
    file(WRITE ${dir}/${file}.new "${content}")
    file(COPY_FILE ${dir}/${file}.new ${dir}/${file} ONLY_IF_DIFFERENT)
    file(REMOVE ${dir}/${file}.new)
  endforeach()
  target_sources(${target} PRIVATE ${dir}/BuildPaths.cpp)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
