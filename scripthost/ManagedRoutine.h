#pragma once
// A managed iterator (IEnumerator) run as an engine routine: each step advances it once and
// waits on what it yielded — null or NextFrame one frame, WaitSeconds game time, a
// RoutineHandle until that routine has ended, another IEnumerator as a child routine, a
// WebRequest in flight until it finishes or is aborted. A managed exception in a step ends the
// routine with one error line. Main thread only.
#include <memory>

#include "engine/core/Routine.h"
#include "scripthost/ManagedRef.h"

struct _MonoMethod;  // NOLINT(bugprone-reserved-identifier): Mono's own name

namespace Downloader {

class ManagedRoutine final : public Engine::RoutineBody {
public:
    // Runs on `host` for `owner`; its children start there too.
    ManagedRoutine(std::unique_ptr<ManagedRef> iterator, _MonoMethod* step, Engine::ObjectId host,
                   Engine::OwnerId owner);
    std::optional<Engine::Wait> Step() override;

private:
    std::unique_ptr<ManagedRef> _iterator;
    _MonoMethod* _step;
    Engine::ObjectId _host;
    Engine::OwnerId _owner;
};

// A routine handle as the face passes it (index in the high half, generation in the low half).
int64_t PackRoutineHandle(Engine::RoutineHandle handle);
Engine::RoutineHandle UnpackRoutineHandle(int64_t value);

}  // namespace Downloader
