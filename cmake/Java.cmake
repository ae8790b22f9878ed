# The JDK the Java bridge is built with and runs on the desktop: Debian's OpenJDK 17
# (openjdk-17-jdk-headless, scripts/setup.sh). Other JDKs may be installed beside it, and the
# JAVA_HOME of the environment may name one of them: the build pins its own, so that javac, the
# JNI headers and the libjvm the desktop loads are all the 17 ones.
#
#   hotboot_java_jar(NAME hotboot-android SOURCES a.java ... [INCLUDE_JARS other])
#
# compiles Java sources with `--release 17`, warnings as errors, into NAME.jar in the current
# binary folder (a target NAME; its path in the target's JAR_FILE property). INCLUDE_JARS name
# other jars made this way, which go on the class path.
set(HOTBOOT_JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64 CACHE PATH "The JDK 17 of the Java bridge")
if(NOT EXISTS ${HOTBOOT_JAVA_HOME}/bin/javac)
  message(FATAL_ERROR "Java.cmake: no JDK in ${HOTBOOT_JAVA_HOME}: run scripts/setup.sh "
    "(openjdk-17-jdk-headless) or set HOTBOOT_JAVA_HOME to a JDK 17")
endif()
set(JAVA_HOME ${HOTBOOT_JAVA_HOME})
set(Java_JAVAC_EXECUTABLE ${HOTBOOT_JAVA_HOME}/bin/javac CACHE FILEPATH "" FORCE)
set(Java_JAVA_EXECUTABLE ${HOTBOOT_JAVA_HOME}/bin/java CACHE FILEPATH "" FORCE)
set(Java_JAR_EXECUTABLE ${HOTBOOT_JAVA_HOME}/bin/jar CACHE FILEPATH "" FORCE)
find_package(Java 17 REQUIRED COMPONENTS Development)
find_package(JNI REQUIRED COMPONENTS JVM)

# A jar is the same in every preset: it is compiled once per checkout and shared by its build
# folders (cmake/SharedSteps.cmake). Its inputs are the sources, the bytes of the jars on its
# class path and the JDK (its javac and jar, and its release file, which names the JDK's exact
# version, so that an update of the package compiles again).
set(HOTBOOT_JAVA_TOOL ${Java_JAVAC_EXECUTABLE} ${Java_JAR_EXECUTABLE})
if(EXISTS ${HOTBOOT_JAVA_HOME}/release)
  list(APPEND HOTBOOT_JAVA_TOOL ${HOTBOOT_JAVA_HOME}/release)
endif()

function(hotboot_java_jar)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;INCLUDE_JARS" ${ARGN})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set(class_path)
  set(class_path_jars)
  foreach(included IN LISTS ARG_INCLUDE_JARS)
    get_target_property(included_jar ${included} JAR_FILE)
    if(NOT included_jar)
      message(FATAL_ERROR "hotboot_java_jar(${ARG_NAME}): ${included} is no jar made by "
        "hotboot_java_jar before it")
    endif()
    list(APPEND class_path_jars ${included_jar})
  endforeach()
  if(class_path_jars)
    string(REPLACE ";" ":" joined "${class_path_jars}")
    set(class_path -classpath ${joined})
  endif()
  set(jar ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}.jar)
  hotboot_shared_step(NAME java-${ARG_NAME}
    OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR} FILES ${ARG_NAME}.jar
    INPUTS ${sources} ${class_path_jars} ${HOTBOOT_JAVA_TOOL}
    DEPENDS ${ARG_INCLUDE_JARS}
    COMMENT "Compiling the Java classes of ${ARG_NAME}.jar"
    COMMAND ${Java_JAVAC_EXECUTABLE} --release 17 -Xlint:all -Werror ${class_path}
            -d <work>/classes ${sources}
    COMMAND ${Java_JAR_EXECUTABLE} --create --file <stage>/${ARG_NAME}.jar -C <work>/classes .)
  add_custom_target(${ARG_NAME} ALL DEPENDS ${jar})
  set_target_properties(${ARG_NAME} PROPERTIES JAR_FILE ${jar})
endfunction()
