#pragma once
// The engine's player class on the Java side, org.hotboot.engine.Player: its static
// currentActivity (the activity the boot layer calls), and its native sendMessage(object,
// method, text), through which any Java thread answers the engine. The text reaches the method
// exposed by the named scene object's components (Component::ExposeMessage) on the main thread,
// in the first phase of the next frame, while a runtime has its JavaMessages service; otherwise it
// is dropped with an error line. Any thread attached to the VM.
//
//   runtime.Service<Engine::JavaMessages>();                     // registers and binds the natives
//   Engine::JavaObject activity = Engine::JavaPlayer::CurrentActivity();
#include "engine/java/JavaObject.h"

namespace Engine {

class JavaPlayer {
public:
    static constexpr const char* ClassName = "org/hotboot/engine/Player";

    // Binds sendMessage to the engine; once per process (again: nothing). Throws JavaError when
    // the class or its native method is missing (the jar is not on the class path).
    static void RegisterNatives();

    // Player.currentActivity; a null JavaObject while the activity has set none.
    static JavaObject CurrentActivity();
    static void SetCurrentActivity(const JavaObject& activity);
};

}  // namespace Engine
