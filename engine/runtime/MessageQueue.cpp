/*
 * Carries text messages from posting threads to scene objects on the main thread. Post fills a
 * locked queue; Deliver empties it once a frame and sends each message on or moves it to the held
 * list, which DeliverHeld sends after the Start phase. Only the queue needs the lock, as the held
 * list stays on the main thread.
 */
#include "engine/runtime/MessageQueue.h"

#include <utility>

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace Engine {

void MessageQueue::Post(std::string objectName, std::string method, std::string text) {
    {
        MutexLock lock(_mutex);
        _queue.push_back({std::move(objectName), std::move(method), std::move(text)});
    }
    // Called with the lock released, so the callback cannot deadlock on the queue's mutex.
    if (_wake) _wake();
}

namespace {

// Whether a component of `target` that receives `method` has not had its Start yet.
bool AwaitsStart(const GameObject& target, std::string_view method) {
    // One unstarted receiver is enough to hold the message, even if others on the object have
    // started.
    for (const auto& component : target.components())
        if (!component->destroying() && !component->started() && component->HasMessage(method))
            return true;
    return false;
}

}  // namespace

void MessageQueue::Deliver(Scene& scene) {
    ENGINE_CHECK_MAIN_THREAD();
    std::vector<Message> messages;
    {
        MutexLock lock(_mutex);
        // Handlers run after the unlock, so one that posts does not deadlock; its message lands in
        // the emptied queue.
        messages.swap(_queue);
    }
    for (auto& m : messages) {
        // Once one waits, the rest wait behind it: the sender's order holds across receivers.
        if (_held.empty()) {
            const GameObject* target = scene.Find(m.objectName);
            // An unknown object is not waited for: DeliverOne logs the drop.
            if (!target || !AwaitsStart(*target, m.method)) {
                DeliverOne(scene, m);
                continue;
            }
        }
        _held.push_back(std::move(m));
    }
}

void MessageQueue::DeliverHeld(Scene& scene) {
    ENGINE_CHECK_MAIN_THREAD();
    const std::vector<Message> held = std::exchange(_held, {});
    for (const Message& m : held) DeliverOne(scene, m);
}

void MessageQueue::DeliverOne(Scene& scene, const Message& m) {
    GameObject* target = scene.Find(m.objectName);
    if (!target) {
        Log::Error("Message for " + m.objectName + "." + m.method +
                   " dropped: no scene object is named " + Quoted(m.objectName));
        return;
    }
    if (target->SendMessage(m.method, m.text) == 0)
        Log::Error("Message for " + m.objectName + "." + m.method + " dropped: no component of " +
                   Quoted(m.objectName) + " receives " + Quoted(m.method));
}

}  // namespace Engine
