// The device's way in: the app's Java side loads the library that holds the boot layer
// (System.loadLibrary), and the VM calls JNI_OnLoad with itself. The engine adopts that VM and
// binds the player class's natives, so that the bridge calls the app's activity and the
// activity's sendMessage reaches the engine. A device build links this file into its shared
// library as it is (the symbol is looked up by name, so nothing else refers to it); the desktop
// creates its VM instead (JavaVm::Create) and never calls it.
#include <jni.h>

#include <exception>
#include <string>

#include "engine/core/Log.h"
#include "engine/java/JavaPlayer.h"
#include "engine/java/JavaVm.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    try {
        Engine::JavaVm::Adopt(vm);
        Engine::JavaPlayer::RegisterNatives();
    } catch (const std::exception& ex) {
        // The VM refuses the library then, and the app's loadLibrary throws with it.
        Engine::Log::Error(std::string("The boot layer's library could not bind to the Java VM: ") +
                           ex.what());
        return JNI_ERR;
    }
    return JNI_VERSION_1_6;
}
