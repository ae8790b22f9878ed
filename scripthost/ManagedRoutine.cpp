#include "scripthost/ManagedRoutine.h"

#include <mono/metadata/object.h>

#include "engine/managed/ManagedDomain.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

ManagedRoutine::ManagedRoutine(std::unique_ptr<ManagedRef> iterator, MonoMethod* step)
    : _iterator(std::move(iterator)), _step(step) {}

std::optional<Engine::Wait> ManagedRoutine::Step() {
    MonoObject* iterator = _iterator->Target();
    if (!iterator) return std::nullopt;  // its domain has gone
    double seconds = 0;
    int64_t handle = 0;
    void* args[] = {iterator, &seconds, &handle};
    MonoObject* result = nullptr;
    if (auto failure = Engine::ManagedDomain::Invoke(_step, nullptr, args, &result))
        throw ManagedFailure(*failure);
    const int kind = result ? *static_cast<int32_t*>(mono_object_unbox(result)) : -1;
    switch (kind) {
        case 0:
            return Engine::Wait{};
        case 1:
            return Engine::Wait{Engine::Wait::Kind::Seconds, seconds, {}, nullptr};
        case 2:
            return Engine::Wait{Engine::Wait::Kind::Routine, 0, UnpackRoutineHandle(handle),
                                nullptr};
        default:
            return std::nullopt;
    }
}

int64_t PackRoutineHandle(Engine::RoutineHandle handle) {
    return static_cast<int64_t>((static_cast<uint64_t>(handle.index) << 32) | handle.generation);
}

Engine::RoutineHandle UnpackRoutineHandle(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    return Engine::RoutineHandle{static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
}

}  // namespace Downloader
