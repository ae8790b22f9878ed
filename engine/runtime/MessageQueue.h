#pragma once
// Text messages addressed to a named scene object and method, sendable from any thread and
// delivered on the main thread at the start of the next frame, in the order they were sent.
// This is how the Java side answers the boot layer. Delivery finds the object with
// Scene::Find and calls the method on every component of it that exposes the method; an unknown
// object or method gives one error line and the message is dropped.
//
// A message never reaches a component before its Start: one whose receiver was added since the
// last frame (the first scene's components, when the Java side answers their requests at once)
// waits, with every message after it, until the frame's Start phase has run, and is delivered
// right after it. By then every component added with the receiver has started and subscribed
// to the hubs, so whatever the message raises reaches all of them, as it would a frame later.
//
//   runtime.messages().Post("SDKMgr", "OnJavaCB", R"({"code":3,"msg":""})");   // any thread
#include <functional>
#include <string>
#include <vector>

#include "engine/core/ThreadAnnotations.h"

namespace Engine {

class Scene;

class MessageQueue {
public:
    // Thread-safe; wakes the main thread's idle time (SetWake).
    void Post(std::string objectName, std::string method, std::string text);
    // Called by every Post after the message is queued, on the posting thread: the runtime's
    // WakeMainThread. Set once, before any thread posts.
    void SetWake(std::function<void()> wake) { _wake = std::move(wake); }

    // Main thread, first in a frame: delivers the messages posted so far, in order, up to the
    // first whose receiver has not had its Start; that one and those after it wait for
    // DeliverHeld. Messages posted by a receiver wait for the next frame.
    void Deliver(Scene& scene);
    // Main thread, right after the frame's Start phase: delivers what Deliver held, in order,
    // to its receivers as they are now (started, or still waiting for their object to be shown).
    void DeliverHeld(Scene& scene);

private:
    struct Message {
        std::string objectName;
        std::string method;
        std::string text;
    };
    static void DeliverOne(Scene& scene, const Message& message);

    Mutex _mutex;
    std::vector<Message> _queue GUARDED_BY(_mutex);
    std::vector<Message> _held;   // main thread: from Deliver to DeliverHeld of one frame
    std::function<void()> _wake;  // set before any thread posts, read-only afterwards
};

}  // namespace Engine
