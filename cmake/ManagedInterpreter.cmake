# The framework for the managed runtime's interpreter mode, prepared by the build.
#
# Mono's interpreter mode (MONO_AOT_MODE_INTERP) generates no code at run time: the framework
# assemblies it runs must come with images compiled ahead of time for it (`mono --aot=full,interp`:
# the trampolines and the wrappers between interpreted and native code). The build copies the
# installed framework assemblies the face and the logic need into
#
#   ${CMAKE_BINARY_DIR}/mono-interp/lib/mono/4.5/
#
# and compiles each copy's image beside it (NAME.dll.so), without debug information and stripped.
# The folder is what ManagedRuntimeSettings::frameworkRoot names for interpreter mode; targets
# that link hotboot::managed_interpreter get its path as HOTBOOT_MANAGED_INTERPRETER_ROOT and
# the folder built before them.
#
# The images are made again only when the installed assembly, the compiling `mono` or the runtime
# library changes: an image only loads into the runtime build that compiled it.
option(HOTBOOT_MANAGED_INTERPRETER "Prepare the framework for the managed interpreter mode" ON)
if(NOT HOTBOOT_MANAGED_INTERPRETER)
  return()
endif()

# mscorlib is the whole closure the face and the logic refer to (and the runtime loads nothing
# else at start); an assembly that the logic comes to use is added here, after its references.
set(HOTBOOT_MANAGED_INTERPRETER_ASSEMBLIES mscorlib CACHE STRING
  "Framework assemblies compiled for the managed interpreter, each after the ones it refers to")

find_program(HOTBOOT_MONO mono REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_get_variable(hotboot_mono_libdir mono-2 libdir)
find_library(HOTBOOT_MONO_LIBRARY monosgen-2.0 HINTS ${hotboot_mono_libdir} REQUIRED)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "ManagedInterpreter.cmake: no strip program for the framework images")
endif()
# Where the installed framework assemblies are: beside the runtime library.
set(hotboot_mono_framework ${hotboot_mono_libdir}/mono/4.5)
if(NOT EXISTS ${hotboot_mono_framework}/mscorlib.dll)
  get_filename_component(hotboot_mono_framework ${HOTBOOT_MONO_LIBRARY} DIRECTORY)
  set(hotboot_mono_framework ${hotboot_mono_framework}/mono/4.5)
endif()

set(HOTBOOT_MANAGED_INTERPRETER_ROOT ${CMAKE_BINARY_DIR}/mono-interp)
set(interp_dir ${HOTBOOT_MANAGED_INTERPRETER_ROOT}/lib/mono/4.5)
# The compiler as such: its real files, so that an upgrade of the package is seen.
file(REAL_PATH ${HOTBOOT_MONO} interp_mono_binary)
file(REAL_PATH ${HOTBOOT_MONO_LIBRARY} interp_mono_library)

set(interp_outputs)
foreach(name IN LISTS HOTBOOT_MANAGED_INTERPRETER_ASSEMBLIES)
  set(installed ${hotboot_mono_framework}/${name}.dll)
  if(NOT EXISTS ${installed})
    message(FATAL_ERROR "ManagedInterpreter.cmake: Mono has no framework assembly ${installed}")
  endif()
  set(copy ${interp_dir}/${name}.dll)
  set(image ${copy}.so)
  # MONO_PATH makes the compiler load the copies (and their references among them), so that the
  # image is made for, and found beside, the assembly in the folder.
  add_custom_command(OUTPUT ${copy} ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${interp_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${installed} ${copy}
    COMMAND ${CMAKE_COMMAND} -E env MONO_PATH=${interp_dir}
            ${HOTBOOT_MONO} --aot=full,interp,nodebug ${copy}
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${image}
    DEPENDS ${installed} ${interp_mono_binary} ${interp_mono_library} ${interp_outputs}
    WORKING_DIRECTORY ${interp_dir}
    COMMENT "Compiling ${name}.dll ahead of time for the managed interpreter"
    VERBATIM)
  list(APPEND interp_outputs ${copy} ${image})
endforeach()
add_custom_target(hotboot_managed_interpreter_framework ALL DEPENDS ${interp_outputs})

add_library(hotboot_managed_interpreter INTERFACE)
add_library(hotboot::managed_interpreter ALIAS hotboot_managed_interpreter)
target_compile_definitions(hotboot_managed_interpreter INTERFACE
  HOTBOOT_MANAGED_INTERPRETER_ROOT="${HOTBOOT_MANAGED_INTERPRETER_ROOT}")
add_dependencies(hotboot_managed_interpreter hotboot_managed_interpreter_framework)
