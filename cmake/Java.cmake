# The JDK the Java bridge is built with and runs on the desktop: Debian's OpenJDK 17
# (openjdk-17-jdk-headless, scripts/setup.sh). Other JDKs may be installed beside it, and the
# JAVA_HOME of the environment may name one of them: the build pins its own, so that javac, the
# JNI headers and the libjvm the desktop loads are all the 17 ones.
#
#   hotboot_java_jar(NAME hotboot-android SOURCES a.java ... [INCLUDE_JARS other])
#
# compiles Java sources with `--release 17`, warnings as errors, into NAME.jar in the current
# binary folder (a target NAME; its path in the target's JAR_FILE property).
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
include(UseJava)

function(hotboot_java_jar)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;INCLUDE_JARS" ${ARGN})
  set(CMAKE_JAVA_COMPILE_FLAGS --release 17 -Xlint:all -Werror)
  add_jar(${ARG_NAME} SOURCES ${ARG_SOURCES} INCLUDE_JARS ${ARG_INCLUDE_JARS})
endfunction()
