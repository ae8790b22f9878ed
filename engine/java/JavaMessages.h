#pragma once
// The runtime's end of Player.sendMessage: while this service lives, the messages Java threads
// send go to its runtime's message queue (delivered on the main thread in the first phase of the
// next frame) and wake the main thread. Made by asking the runtime for it, after the VM exists;
// it ends with the runtime, so a Java thread that sends later finds no runtime and its message is
// dropped with an error line, rather than reaching a runtime that is gone.
//
//   runtime.Service<Engine::JavaMessages>();   // main thread, once the VM is up
#include <string>

namespace Engine {

class Runtime;

class JavaMessages {
public:
    // Registers the player's natives (JavaPlayer::RegisterNatives) and binds them to `runtime`;
    // throws std::logic_error when another runtime is bound.
    explicit JavaMessages(Runtime& runtime);
    ~JavaMessages();
    JavaMessages(const JavaMessages&) = delete;
    JavaMessages& operator=(const JavaMessages&) = delete;

    // Any thread: hands a message to the bound runtime, or drops it with an error line.
    static void Send(std::string objectName, std::string method, std::string text);

private:
    Runtime& _runtime;
};

}  // namespace Engine
