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
#include "sdkbridge/AndControl.h"

namespace Platform::And {
namespace {

// The project's jars, in class-path order: the bridge's classes, the desktop's stand-ins for the
// platform's classes, the dev activity.
constexpr const char* ProjectJars[] = {"hotboot-android.jar", "hotboot-android-desktop.jar",
                                       "hotboot-android-dev.jar"};

// A method of the call table: its name, its JNI signature, and its Java declaration for messages.
struct TableMethod {
    const char* name;
    std::string signature;
    const char* declaration;
};

// The signature from the C++ types AndControl calls it with, as the call builds it.
template <class R, class... A>
TableMethod Method(const char* name, const char* declaration) {
    return {name, Engine::JavaMethodSignature<R, A...>(), declaration};
}

// Every method AndControl calls on the activity.
const std::vector<TableMethod>& CallTable() {
    static const std::vector<TableMethod> table = {
        Method<void, std::string, std::string>("GetDeviceBrand",
                                               "void GetDeviceBrand(String, String)"),
        Method<void, std::string, std::string>("GetCutLauguage",
                                               "void GetCutLauguage(String, String)"),
        Method<void, std::string, std::string>("openApiGetDeviceInfo",
                                               "void openApiGetDeviceInfo(String, String)"),
        Method<void, std::string, std::string>("InitAnd", "void InitAnd(String, String)"),
        Method<void>("LoginSdk", "void LoginSdk()"),
        Method<void>("LogoutSdk", "void LogoutSdk()"),
        Method<void>("ExitSdk", "void ExitSdk()"),
        Method<void, std::string>("SetUserExtData", "void SetUserExtData(String)"),
        Method<void, std::string>("ShopingSdk", "void ShopingSdk(String)"),
        Method<void, std::string>("WV_LoadURL_Lottery", "void WV_LoadURL_Lottery(String)"),
        Method<void, std::string>("WV_LoadURL_Center", "void WV_LoadURL_Center(String)"),
        Method<void, std::string>("WV_LoadURL_HomePage", "void WV_LoadURL_HomePage(String)"),
        Method<void>("StartGetPermissionCalendar", "void StartGetPermissionCalendar()"),
        Method<void>("StartRequestPermissionCalendar", "void StartRequestPermissionCalendar()"),
        Method<void, std::string>("DeleteCalendarEvent", "void DeleteCalendarEvent(String)"),
        Method<void, std::string>("DeleteCalendarEventByTitle",
                                  "void DeleteCalendarEventByTitle(String)"),
        Method<void, std::string, std::string, int64_t, int32_t>(
            "AddCalendarEvent", "void AddCalendarEvent(String, String, long, int)"),
        Method<void, std::string>("InstallApk", "void InstallApk(String)"),
        Method<void, std::string>("IsAppInstalled", "void IsAppInstalled(String)"),
        Method<void, std::string>("StartAnotherApp", "void StartAnotherApp(String)"),
        Method<void, Engine::JavaRunnable>("runOnUiThread", "void runOnUiThread(Runnable)"),
        Method<AndroidWindow>("getWindow", "android.view.Window getWindow()"),
        Method<void>("StartGetPermission", "void StartGetPermission()"),
        Method<void>("StartRequestPermission", "void StartRequestPermission()"),
        Method<void>("OpenToNotificationSetting", "void OpenToNotificationSetting()"),
        Method<void>("GetIsNotifyEnabled", "void GetIsNotifyEnabled()"),
        Method<void>("GetTTChannel", "void GetTTChannel()"),
        Method<void, std::string>("CopyTextToClipboard", "void CopyTextToClipboard(String)"),
        Method<void, std::string>("SaveImageToGallery", "void SaveImageToGallery(String)"),
        Method<void, std::string>("RefreshImageToGallery", "void RefreshImageToGallery(String)"),
        Method<void, std::string>("WXInit", "void WXInit(String)"),
        Method<void, std::string, int32_t>("WXSendText", "void WXSendText(String, int)"),
        Method<void, std::string, std::string, std::string, int32_t>(
            "WXSendUrl", "void WXSendUrl(String, String, String, int)"),
        Method<void, std::string, int32_t>("WXSendImg", "void WXSendImg(String, int)"),
        Method<void, std::string>("ShareSdk", "void ShareSdk(String)"),
    };
    return table;
}

std::string Join(const std::vector<std::string>& items, std::string_view separator) {
    std::string joined;
    for (const auto& item : items) {
        if (!joined.empty()) joined += separator;
        joined += item;
    }
    return joined;
}

// Starts the process's VM with the project's jars and the extra class path, or takes the one
// that runs already.
void EnsureVm(AndroidSessionSettings& settings) {
    if (Engine::JavaVm::TryInstance()) return;
    std::string classPath = AndroidSession::ProjectClassPath(
        settings.jarFolder.empty() ? AndroidSession::JarFolder() : settings.jarFolder);
    if (!settings.classPath.empty()) classPath += ":" + settings.classPath;
    Engine::JavaVm::Create({.classPath = classPath,
                            .options = std::move(settings.vmOptions),
                            .output = std::move(settings.vmOutput)});
}

std::shared_ptr<Engine::JavaClass> FindActivityClass(const AndroidSessionSettings& settings) {
    try {
        return Engine::JavaClass::Find(settings.activityClass);
    } catch (const Engine::JavaError& e) {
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
        if (!std::filesystem::is_regular_file(jar, error)) missing.push_back(name);
        jars.push_back(jar.string());
    }
    if (!missing.empty())
        throw Engine::JavaError("the folder " + folder + " lacks the project's jars " +
                                Join(missing, ", ") +
                                " (build the project, or set HOTBOOT_ANDROID_JARS to the "
                                "folder that holds them)");
    return Join(jars, ":");
}

std::vector<std::string> AndroidSession::MissingMethods(Engine::JavaClass& activityClass) {
    JNIEnv* env = Engine::JavaVm::Instance().Env();
    std::vector<std::string> missing;
    for (const TableMethod& method : CallTable()) {
        try {
            activityClass.MethodId(env, method.name, method.signature);
        } catch (const Engine::JavaError&) {
            missing.push_back(method.declaration);
        }
    }
    return missing;
}

AndroidSession::AndroidSession(Engine::Runtime& runtime, AndroidSessionSettings settings) {
    EnsureVm(settings);
    runtime.Service<Engine::JavaMessages>();
    const std::shared_ptr<Engine::JavaClass> activityClass = FindActivityClass(settings);
    if (auto missing = MissingMethods(*activityClass); !missing.empty())
        throw Engine::JavaError(
            "the activity class " + activityClass->name() + " lacks " +
            std::to_string(missing.size()) +
            " method(s) of the Android call table, as public instance methods: " +
            Join(missing, ", ") + " (add them, or run with the dev activity)");
    try {
        activityClass->MethodId(Engine::JavaVm::Instance().Env(), "<init>", "()V");
    } catch (const Engine::JavaError&) {
        throw Engine::JavaError("the activity class " + activityClass->name() +
                                " has no no-argument constructor (add a public one)");
    }
    try {
        _activity = activityClass->New();
    } catch (const Engine::JavaError& e) {
        throw Engine::JavaError("the activity " + activityClass->name() + " could not be made",
                                e.javaText());
    }
    Engine::JavaPlayer::SetCurrentActivity(_activity);
    Engine::Log::Info("Android session: the activity " + activityClass->name() +
                      " runs as Player.currentActivity");
}

AndroidSession::~AndroidSession() {
    try {
        JNIEnv* env = Engine::JavaVm::Instance().Env();
        const Engine::JavaObject current = Engine::JavaPlayer::CurrentActivity();
        if (env->IsSameObject(current.get(), _activity.get()))
            Engine::JavaPlayer::SetCurrentActivity(Engine::JavaObject());
    } catch (const std::exception& e) {
        Engine::Log::Error(std::string("Android session: Player.currentActivity not cleared: ") +
                           e.what());
    }
}

}  // namespace Platform::And
