#include "sdkbridge/AndroidSession.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "BuildPaths.h"  // the build folder's paths (cmake/BuildPaths.cmake)
#include "engine/core/Log.h"
#include "engine/java/JavaClass.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaMessages.h"
#include "engine/java/JavaPlayer.h"
#include "engine/java/JavaRunnable.h"
#include "engine/java/JavaVm.h"
#include "engine/runtime/Runtime.h"
#include "sdkbridge/AndCalls.h"
#include "sdkbridge/AndControl.h"

namespace Platform::And {
namespace {

// The project's jars, in class-path order: the bridge's classes, the desktop's stand-ins for the
// platform's classes, the dev activity.
constexpr const char* ProjectJars[] = {"hotboot-android.jar", "hotboot-android-desktop.jar",
                                       "hotboot-android-dev.jar"};

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
    std::string joined;
    for (const auto& item : items) {
        // The separator depends on the text so far, not on the position, so an empty first item
        // would get none after it; the callers pass file names, paths and declarations, which are
        // not empty. An empty list gives an empty string.
        if (!joined.empty()) joined += separator;
        joined += item;
    }
    return joined;
}

// Starts the process's VM with the project's jars and the extra class path, or takes the one
// that runs already.
void EnsureVm(AndroidSessionSettings& settings) {
    // Leaving here also skips the jar check, so with a running VM the jar folder is not looked at
    // and the class path, options and output in the settings have no effect.
    if (Engine::JavaVm::TryInstance()) return;
    std::string classPath = AndroidSession::ProjectClassPath(
        settings.jarFolder.empty() ? AndroidSession::JarFolder() : settings.jarFolder);
    // The project's jars stay in front because Java takes the first match when two entries hold
    // the same class. The test for empty avoids a trailing ':', which would add an empty entry,
    // and Java reads that as the current folder.
    if (!settings.classPath.empty()) classPath += ":" + settings.classPath;
    // The options and the output function are moved out, so the settings must not be read for them
    // afterwards. activityClass is left intact for FindActivityClass.
    Engine::JavaVm::Create({.classPath = classPath,
                            .options = std::move(settings.vmOptions),
                            .output = std::move(settings.vmOutput)});
}

std::shared_ptr<Engine::JavaClass> FindActivityClass(const AndroidSessionSettings& settings) {
    try {
        return Engine::JavaClass::Find(settings.activityClass);
    } catch (const Engine::JavaError& e) {
        // The Java text of the failed lookup is passed along, so the underlying cause is still
        // there beside the advice.
        throw Engine::JavaError("the activity class " + settings.activityClass +
                                    " is not on the Java class path (give the jar or folder "
                                    "that holds it with --class-path)",
                                e.javaText());
    }
}

}  // namespace

std::string AndroidSession::JarFolder() {
    if (const char* chosen = std::getenv("HOTBOOT_ANDROID_JARS"); chosen && *chosen) return chosen;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path beside = self.parent_path().parent_path() / "android";
        if (std::filesystem::exists(beside / ProjectJars[0], error)) return beside.string();
    }
    return BuildPaths::AndroidJarFolder;
}

std::string AndroidSession::ProjectClassPath(const std::string& folder) {
    std::vector<std::string> jars;
    std::vector<std::string> missing;
    for (const char* name : ProjectJars) {
        const std::filesystem::path jar = std::filesystem::path(folder) / name;
        std::error_code error;
        // A path that cannot be examined counts as missing, and so does a folder with a jar's
        // name. The loop goes on after a miss, so that one error can list them all.
        if (!std::filesystem::is_regular_file(jar, error)) missing.push_back(name);
        jars.push_back(jar.string());
    }
    if (!missing.empty())
        throw Engine::JavaError("the folder " + folder + " lacks the project's jars " +
                                Join(missing, ", ") +
                                " (build the project, or set HOTBOOT_ANDROID_JARS to the "
                                "folder that holds them)");
    // For the folder /j this gives
    // /j/hotboot-android.jar:/j/hotboot-android-desktop.jar:/j/hotboot-android-dev.jar, in the
    // order of ProjectJars.
    return Join(jars, ":");
}

std::vector<std::string> AndroidSession::MissingMethods(Engine::JavaClass& activityClass) {
    JNIEnv* env = Engine::JavaVm::Instance().Env();
    std::vector<std::string> missing;
    AndCalls::ForEach([&](const auto& method) {
        try {
            activityClass.MethodId(env, method.name, method.Signature());
        } catch (const Engine::JavaError&) {
            missing.push_back(method.Declaration());
        }
    });
    return missing;
}

AndroidSession::AndroidSession(Engine::Runtime& runtime, AndroidSessionSettings settings) {
    EnsureVm(settings);
    // Asked for only for its effect; the returned service is not used here. It comes before the
    // activity is made, so the service is in place when the activity's constructor runs.
    runtime.Service<Engine::JavaMessages>();
    const std::shared_ptr<Engine::JavaClass> activityClass = FindActivityClass(settings);
    // Checked before New, so the constructor of a class that cannot serve the calls does not run.
    if (auto missing = MissingMethods(*activityClass); !missing.empty())
        throw Engine::JavaError(
            "the activity class " + activityClass->name() + " lacks " +
            std::to_string(missing.size()) +
            " method(s) of the Android call table, as public instance methods: " +
            Join(missing, ", ") + " (add them, or run with the dev activity)");
    try {
        // <init> with ()V is JNI's name for the constructor without arguments. Looking for it
        // separately lets an absent constructor and one that throws give different errors.
        activityClass->MethodId(Engine::JavaVm::Instance().Env(), "<init>", "()V");
    } catch (const Engine::JavaError&) {
        throw Engine::JavaError("the activity class " + activityClass->name() +
                                " has no no-argument constructor (add a public one)");
    }
    try {
        _activity = activityClass->New();
    } catch (const Engine::JavaError& e) {
        // The constructor is known to exist by now, so the Java text passed on here tells why
        // making the object failed.
        throw Engine::JavaError("the activity " + activityClass->name() + " could not be made",
                                e.javaText());
    }
    // Published only after the checks and the construction have succeeded. When a constructor
    // throws, its destructor does not run, so an activity stored earlier would have nothing to
    // clear it.
    Engine::JavaPlayer::SetCurrentActivity(_activity);
    Engine::Log::Info("Android session: the activity " + activityClass->name() +
                      " runs as Player.currentActivity");
}

AndroidSession::~AndroidSession() {
    try {
        JNIEnv* env = Engine::JavaVm::Instance().Env();
        const Engine::JavaObject current = Engine::JavaPlayer::CurrentActivity();
        // Two JNI references to one object can have different values, so the objects are compared
        // through IsSameObject and not the pointers. If a second session has stored its activity
        // since, the field holds that one and is left alone; a field that is already null does not
        // match either.
        if (env->IsSameObject(current.get(), _activity.get()))
            Engine::JavaPlayer::SetCurrentActivity(Engine::JavaObject());
    } catch (const std::exception& e) {
        // Logged and not passed on, because an exception that leaves a destructor ends the
        // program.
        Engine::Log::Error(std::string("Android session: Player.currentActivity not cleared: ") +
                           e.what());
    }
}

}  // namespace Platform::And
