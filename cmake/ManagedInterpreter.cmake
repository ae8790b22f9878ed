# The framework for the managed runtime's interpreter mode, prepared by the build.
#
# Mono's interpreter mode (MONO_AOT_MODE_INTERP) generates no code at run time: the framework
# assemblies it runs must come with images compiled ahead of time for it (`mono --aot=full,interp`:
# the trampolines and the wrappers between interpreted and native code). The build copies the
# installed framework assemblies the face and the logic need into
#
#   ${CMAKE_BINARY_DIR}/mono-interp/lib/mono/   (mscorlib in 4.5/, the others in gac/)
#
# and puts each copy's image beside it (NAME.dll.so), compiled without debug information and
# stripped, once per checkout for all its presets (cmake/SharedSteps.cmake).
# The folder is what ManagedRuntimeSettings::frameworkRoot names for interpreter mode; targets
# that link hotboot::managed_interpreter get HOTBOOT_HAS_MANAGED_INTERPRETER defined and the
# folder built before them; its path, HOTBOOT_MANAGED_INTERPRETER_ROOT, is given to their sources
# by hotboot_build_paths (cmake/BuildPaths.cmake) as ManagedInterpreterRoot.
#
# The images are made again only when an installed assembly, the compiling `mono`, the runtime
# library or the strip program changes: an image only loads into the runtime build that compiled
# it.
option(HOTBOOT_MANAGED_INTERPRETER "Prepare the framework for the managed interpreter mode" ON)
if(NOT HOTBOOT_MANAGED_INTERPRETER)
  return()
endif()

# The framework assemblies the face and the logic load (mscorlib; the face uses System.Core, and
# that System); the runtime loads nothing else at start. The other references of System stay
# unresolved until code uses them: an assembly the logic comes to use is added here.
set(interp_assemblies mscorlib System System.Core)

find_program(HOTBOOT_MONO mono REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_get_variable(hotboot_mono_libdir mono-2 libdir)
find_library(HOTBOOT_MONO_LIBRARY monosgen-2.0 HINTS ${hotboot_mono_libdir} REQUIRED)
if(NOT CMAKE_STRIP)
  message(FATAL_ERROR "ManagedInterpreter.cmake: no strip program for the framework images")
endif()
# The installed framework: lib/mono beside the runtime library, with the 4.5 profile's folder.
get_filename_component(interp_installed ${HOTBOOT_MONO_LIBRARY} DIRECTORY)
file(REAL_PATH ${interp_installed}/mono interp_installed)
if(NOT EXISTS ${interp_installed}/4.5/mscorlib.dll)
  message(FATAL_ERROR "ManagedInterpreter.cmake: no Mono framework in ${interp_installed}/4.5")
endif()

set(HOTBOOT_MANAGED_INTERPRETER_ROOT ${CMAKE_BINARY_DIR}/mono-interp)
# A build for the compiler's diagnostics alone (HOTBOOT_ANALYSIS_ONLY) runs nothing: the code
# that names the folder is compiled, the folder is not prepared.
if(HOTBOOT_ANALYSIS_ONLY)
  add_library(hotboot_managed_interpreter INTERFACE)
  add_library(hotboot::managed_interpreter ALIAS hotboot_managed_interpreter)
  target_compile_definitions(hotboot_managed_interpreter INTERFACE HOTBOOT_HAS_MANAGED_INTERPRETER)
  return()
endif()
set(interp_lib ${HOTBOOT_MANAGED_INTERPRETER_ROOT}/lib/mono)
# The compiler as such: its real files, so that an upgrade of the package is seen.
file(REAL_PATH ${HOTBOOT_MONO} interp_mono_binary)
file(REAL_PATH ${HOTBOOT_MONO_LIBRARY} interp_mono_library)

# Each assembly is copied where the runtime looks for it in the folder: mscorlib in 4.5/, the
# others (strong-named, symbolic links in 4.5/) at their place in the global assembly cache,
# gac/NAME/VERSION__TOKEN/NAME.dll.
set(interp_copies)
foreach(name IN LISTS interp_assemblies)
  if(NOT EXISTS ${interp_installed}/4.5/${name}.dll)
    message(FATAL_ERROR "ManagedInterpreter.cmake: Mono has no framework assembly ${name}.dll")
  endif()
  file(REAL_PATH ${interp_installed}/4.5/${name}.dll installed)
  file(RELATIVE_PATH place ${interp_installed} ${installed})
  set(copy ${interp_lib}/${place})
  get_filename_component(dir ${copy} DIRECTORY)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${installed} ${copy}
    DEPENDS ${installed}
    COMMENT "Copying ${name}.dll into the managed interpreter's framework"
    VERBATIM)
  list(APPEND interp_copies ${copy})
endforeach()

# The native libraries of the framework: the runtime's configuration (/etc/mono/config) maps them
# to $mono_libdir, which is the folder's lib/ — libmono-native for mscorlib (System.Native),
# MonoPosixHelper for System (compression). The TLS library is left out: the logic does no
# network I/O of its own.
set(interp_native)
foreach(library IN ITEMS libmono-native.so libMonoPosixHelper.so)
  get_filename_component(installed ${interp_installed}/../${library} ABSOLUTE)
  if(NOT EXISTS ${installed})
    message(FATAL_ERROR "ManagedInterpreter.cmake: Mono has no ${installed}")
  endif()
  file(REAL_PATH ${installed} installed)
  set(copy ${HOTBOOT_MANAGED_INTERPRETER_ROOT}/lib/${library})
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy ${installed} ${copy}
    DEPENDS ${installed}
    COMMENT "Copying ${library} into the managed interpreter's framework"
    VERBATIM)
  list(APPEND interp_native ${copy})
endforeach()

# The images, NAME.dll.so beside each copy. They are the same in every preset, and the slowest
# step of the build: each is compiled once per checkout and shared by its build folders
# (cmake/SharedSteps.cmake), its inputs being the installed assemblies and the compiler. The
# compiler runs on copies of the assemblies laid out as in the folder, with MONO_PATH naming
# them, so that each image is made for the assembly it is found beside (and its references
# among them); the images are compiled side by side, as the compiler uses no images itself.
file(REAL_PATH ${CMAKE_STRIP} interp_strip)
set(interp_installed_files)
set(interp_places)
foreach(copy IN LISTS interp_copies)
  file(RELATIVE_PATH place ${HOTBOOT_MANAGED_INTERPRETER_ROOT} ${copy})
  list(APPEND interp_places ${place})
  file(RELATIVE_PATH place ${interp_lib} ${copy})
  list(APPEND interp_installed_files ${interp_installed}/${place})
endforeach()
set(interp_layout)
set(interp_work_dirs)
foreach(place IN LISTS interp_places)
  get_filename_component(dir <work>/${place} DIRECTORY)
  list(APPEND interp_layout COMMAND ${CMAKE_COMMAND} -E make_directory ${dir})
  list(APPEND interp_work_dirs ${dir})
endforeach()
foreach(place installed IN ZIP_LISTS interp_places interp_installed_files)
  list(APPEND interp_layout COMMAND ${CMAKE_COMMAND} -E copy ${installed} <work>/${place})
endforeach()
list(REMOVE_DUPLICATES interp_work_dirs)
string(REPLACE ";" ":" interp_mono_path "${interp_work_dirs}")
set(interp_images)
foreach(copy place IN ZIP_LISTS interp_copies interp_places)
  get_filename_component(file ${copy} NAME)
  get_filename_component(dir ${copy} DIRECTORY)
  get_filename_component(work_dir <work>/${place} DIRECTORY)
  hotboot_shared_step(NAME interpreter-${file}
    OUTPUT_DIR ${dir} FILES ${file}.so
    INPUTS ${interp_installed_files} ${interp_mono_binary} ${interp_mono_library} ${interp_strip}
    COMMENT "Compiling ${file} ahead of time for the managed interpreter"
    ${interp_layout}
    COMMAND ${CMAKE_COMMAND} -E chdir ${work_dir}
            ${CMAKE_COMMAND} -E env MONO_PATH=${interp_mono_path}
            ${HOTBOOT_MONO} --aot=full,interp,nodebug <work>/${place}
    COMMAND ${CMAKE_STRIP} --strip-unneeded <work>/${place}.so
    COMMAND ${CMAKE_COMMAND} -E copy <work>/${place}.so <stage>/${file}.so)
  list(APPEND interp_images ${copy}.so)
endforeach()
add_custom_target(hotboot_managed_interpreter_framework ALL
  DEPENDS ${interp_copies} ${interp_images} ${interp_native})

add_library(hotboot_managed_interpreter INTERFACE)
add_library(hotboot::managed_interpreter ALIAS hotboot_managed_interpreter)
target_compile_definitions(hotboot_managed_interpreter INTERFACE HOTBOOT_HAS_MANAGED_INTERPRETER)
add_dependencies(hotboot_managed_interpreter hotboot_managed_interpreter_framework)
