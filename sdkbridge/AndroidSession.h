#pragma once
// AndroidSession: what a desktop run of the android platform needs before the boot layer calls
// the Android side: the embedded Java VM with the project's jars (and a studio's own class path),
// Java's messages bound to the runtime, and an activity made from a class name and stored as
// org.hotboot.engine.Player.currentActivity, as the app's activity does on a device. Not for a
// device: there the VM and the activity are the platform's.
//
// The activity class is checked first: it must have every method of the Android call table with
// its exact parameter list (AndControl calls them by name and signature), and one error names
// every missing one, so that a studio's activity fails at the start rather than at its first
// request. The dev activity (org.hotboot.dev.DevActivity, hotboot-android-dev.jar) is the
// default and answers as a device would.
//
// Main thread. Java's messages go to `runtime` for as long as it lives (its JavaMessages
// service). The VM is the process's for good (a JVM cannot start twice): a second session in the
// same process uses the VM the first one created, with that one's class path and options.
//
//   Platform::And::AndroidSession session(runtime, {.activityClass = "com.studio.Main",
//                                                   .classPath = "studio.jar"});
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/java/JavaObject.h"

namespace Engine {
class JavaClass;
class Runtime;
}  // namespace Engine

namespace Platform::And {

struct AndroidSessionSettings {
    // The activity's class (dotted or with '/'); made with its public no-argument constructor.
    std::string activityClass = "org.hotboot.dev.DevActivity";
    // Jars and folders (':'-separated) put after the project's on the VM's class path.
    std::string classPath{};
    // The folder of the project's jars; empty: JarFolder().
    std::string jarFolder{};
    // Further VM options as the `java` launcher takes them ("-Xcheck:jni", "-Dname=value").
    std::vector<std::string> vmOptions{};
    // Everything the VM prints, from any thread; empty: to stderr.
    std::function<void(std::string_view)> vmOutput{};
};

class AndroidSession {
public:
    // Starts the VM unless the process has one, binds Java's messages to `runtime`, checks and
    // makes the activity, and stores it as Player.currentActivity. Throws Engine::JavaError that
    // says what is missing and what to do: jars not built, the VM not starting, the class not on
    // the class path, methods of the call table missing, no no-argument constructor, or the
    // constructor throwing.
    AndroidSession(Engine::Runtime& runtime, AndroidSessionSettings settings = {});
    // Clears Player.currentActivity when it is still this session's activity.
    ~AndroidSession();
    AndroidSession(const AndroidSession&) = delete;
    AndroidSession& operator=(const AndroidSession&) = delete;

    const Engine::JavaObject& activity() const { return _activity; }

    // The folder of the project's jars: HOTBOOT_ANDROID_JARS when set; else the build's android
    // folder beside the program (build/<preset>/android for build/<preset>/app/hotboot, and for
    // the test programs in build/<preset>/tests); else that of the build that made this program.
    static std::string JarFolder();
    // The project's jars in `folder`, ':'-separated; throws JavaError when one is missing.
    static std::string ProjectClassPath(const std::string& folder);
    // The call table's methods that `activityClass` lacks, each as its Java declaration
    // ("void AddCalendarEvent(String, String, long, int)"); empty when it has them all.
    static std::vector<std::string> MissingMethods(Engine::JavaClass& activityClass);

private:
    Engine::JavaObject _activity;
};

}  // namespace Platform::And
