#pragma once
// The process's Java VM, which the Java bridge calls into. A process has one, for good: on the
// desktop the engine creates it (Create: an embedded OpenJDK with the project's jar on the class
// path); on a device the VM is the one handed to the library when it is loaded (Adopt, from
// JNI_OnLoad). It is never destroyed: a JVM cannot start again in the same process. A created VM
// is started with -Xrs: SIGHUP, SIGINT, SIGTERM and SIGQUIT stay the embedder's to handle (the
// VM's own handlers would call exit() on a VM thread).
//
// Any thread: Env() gives the calling thread's JNIEnv, attaching a thread that is not attached
// yet (as a daemon, named after the thread) and detaching it again when the thread ends.
//
//   Engine::JavaVm::Create({.classPath = jar, .options = {"-Xcheck:jni"}});
//   JNIEnv* env = Engine::JavaVm::Instance().Env();
#include <jni.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

struct JavaVmSettings {
    // Jar files and folders, separated by ':'; each must exist.
    std::string classPath{};
    // Further options as the `java` launcher takes them ("-Xcheck:jni", "-Xmx64m").
    std::vector<std::string> options{};
    // The JVM library to load; empty: the libjvm of the JDK the engine was built with.
    std::string jvmLibrary{};
    // The JVM's own messages (its warnings, -Xcheck:jni's reports), from any thread; empty: to
    // stderr.
    std::function<void(std::string_view)> output{};
};

class JavaVm {
public:
    // Desktop: loads libjvm and creates the VM. Throws JavaError naming what is missing when the
    // library or a class-path entry does not exist, or when the VM does not start (a second
    // VM in one process does not); std::logic_error when the process has a VM already.
    static JavaVm& Create(JavaVmSettings settings);
    // Device: takes the VM the platform runs (the one JNI_OnLoad receives).
    static JavaVm& Adopt(JavaVM* vm);

    // The process's VM; throws std::logic_error when there is none yet.
    static JavaVm& Instance();
    static JavaVm* TryInstance();

    // Any thread: the calling thread's JNIEnv (see the top of this file).
    JNIEnv* Env();
    JavaVM* vm() const { return _vm; }

    // Milliseconds that Create took to start the VM (0 for an adopted one).
    double startMilliseconds() const { return _startMilliseconds; }

private:
    explicit JavaVm(JavaVM* vm) : _vm(vm) {}
    JavaVM* _vm;
    double _startMilliseconds = 0;
};

}  // namespace Engine
