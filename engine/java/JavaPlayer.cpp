#include "engine/java/JavaPlayer.h"

#include <memory>
#include <mutex>

#include "engine/core/Log.h"
#include "engine/java/JavaClass.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaMessages.h"

namespace Engine {
namespace {

// Player.sendMessage: copies the texts (the Java strings die with this call) and hands them to
// the bound runtime (JavaMessages). Nothing may escape into the VM, so failures are logged.
void JNICALL SendMessage(JNIEnv* env, jclass, jstring object, jstring method, jstring text) {
    // A C++ exception must not unwind through the VM's frames.
    try {
        std::string objectName = FromJavaString(env, object);
        std::string methodName = FromJavaString(env, method);
        std::string message = FromJavaString(env, text);
        JavaMessages::Send(std::move(objectName), std::move(methodName), std::move(message));
    } catch (const std::exception& e) {
        Log::Error(std::string("A message from Java dropped: ") + e.what());
    }
}

// Never destroyed: any thread may ask for the current activity while static destructors run.
JavaClass& PlayerClass() {
    static const auto* playerClass =
        new std::shared_ptr<JavaClass>(JavaClass::Find(JavaPlayer::ClassName));
    return **playerClass;
}

}  // namespace

void JavaPlayer::RegisterNatives() {
    static std::once_flag registered;
    // A throw inside leaves the flag unset, so a later call registers again.
    std::call_once(registered, [] {
        JavaClass& player = PlayerClass();
        JNIEnv* env = JavaVm::Instance().Env();
        JNINativeMethod sendMessage{
            const_cast<char*>("sendMessage"),
            const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
            reinterpret_cast<void*>(&SendMessage)};
        env->RegisterNatives(player.get(), &sendMessage, 1);
        ThrowIfJavaException(env, "registering the native sendMessage of " + player.name());
    });
}

JavaObject JavaPlayer::CurrentActivity() {
    return PlayerClass().GetStaticObjectField("currentActivity", "java.lang.Object");
}

void JavaPlayer::SetCurrentActivity(const JavaObject& activity) {
    PlayerClass().SetStaticObjectField("currentActivity", "java.lang.Object", activity);
}

}  // namespace Engine
