#include "engine/runtime/MessageQueue.h"

#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace Engine {

void MessageQueue::Post(std::string objectName, std::string method, std::string text) {
    MutexLock lock(_mutex);
    _queue.push_back({std::move(objectName), std::move(method), std::move(text)});
}

void MessageQueue::Deliver(Scene& scene) {
    ENGINE_CHECK_MAIN_THREAD();
    std::vector<Message> messages;
    {
        MutexLock lock(_mutex);
        messages.swap(_queue);
    }
    for (auto& m : messages) {
        GameObject* target = scene.Find(m.objectName);
        if (!target) {
            Log::Error("Message for " + m.objectName + "." + m.method +
                       " dropped: no scene object is named " + Quoted(m.objectName));
            continue;
        }
        if (target->SendMessage(m.method, m.text) == 0)
            Log::Error("Message for " + m.objectName + "." + m.method +
                       " dropped: no component of " + Quoted(m.objectName) + " receives " +
                       Quoted(m.method));
    }
}

}  // namespace Engine
