#include "scripthost/ManagedRoutine.h"

#include <mono/metadata/object.h>

#include "engine/managed/ManagedDomain.h"
#include "engine/managed/ManagedScope.h"
#include "engine/runtime/Runtime.h"
#include "scripthost/FaceSelectors.h"
#include "scripthost/ScriptDomain.h"

namespace Downloader {

ManagedRoutine::ManagedRoutine(std::unique_ptr<ManagedRef> iterator, MonoMethod* step,
                               Engine::ObjectId host, Engine::OwnerId owner)
    : _iterator(std::move(iterator)), _step(step), _host(host), _owner(owner) {}

std::optional<Engine::Wait> ManagedRoutine::Step() {
    Engine::ManagedScope scope;
    MonoObject* iterator = _iterator->Target();
    if (!iterator) return std::nullopt;  // its domain has gone
    double seconds = 0;
    int64_t handle = 0;
    MonoObject* child = nullptr;
    void* args[] = {iterator, &seconds, &handle, &child};
    MonoObject* result = nullptr;
    if (auto failure = Engine::ManagedDomain::Invoke(_step, nullptr, args, &result))
        throw ManagedFailure(*failure);
    using FaceCalls::RoutineWaitKind;
    const auto kind =
        result ? *static_cast<RoutineWaitKind*>(mono_object_unbox(result)) : RoutineWaitKind::End;
    switch (kind) {
        case RoutineWaitKind::Frame:
            return Engine::Wait{};
        case RoutineWaitKind::Seconds:
            return Engine::Wait{Engine::Wait::Kind::Seconds, seconds, {}, nullptr};
        case RoutineWaitKind::Routine:
            return Engine::Wait{Engine::Wait::Kind::Routine, 0, UnpackRoutineHandle(handle),
                                nullptr};
        case RoutineWaitKind::Child: {
            // A nested iterator: a child on this routine's host, waited for. Its first step runs
            // inside the start, as every routine's does.
            const Engine::RoutineHandle started = Engine::Runtime::Current().routines().Start(
                std::make_unique<ManagedRoutine>(
                    std::make_unique<ManagedRef>(child, _iterator->domainLife()), _step, _host,
                    _owner),
                _host, _owner);
            return Engine::Wait{Engine::Wait::Kind::Routine, 0, started, nullptr};
        }
        case RoutineWaitKind::Request: {
            // A web request in flight: until it finishes or is aborted. One the domain no longer
            // holds has just done so.
            ScriptDomain* domain = ScriptDomain::Current();
            auto done = domain ? domain->WebRequestDone(handle) : nullptr;
            if (!done) return Engine::Wait{};
            return Engine::Wait{Engine::Wait::Kind::Operation, 0, {}, std::move(done)};
        }
        case RoutineWaitKind::End:
            break;
    }
    return std::nullopt;
}

// Index 3 with generation 7 packs to 3 * 2^32 + 7 = 12884901895, and unpacking gives 3 and 7 back.
int64_t PackRoutineHandle(Engine::RoutineHandle handle) {
    return static_cast<int64_t>((static_cast<uint64_t>(handle.index) << 32) | handle.generation);
}

Engine::RoutineHandle UnpackRoutineHandle(int64_t value) {
    const auto bits = static_cast<uint64_t>(value);
    return Engine::RoutineHandle{static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
}

}  // namespace Downloader
