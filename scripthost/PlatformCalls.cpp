// The internal call behind the face's Engine.Platform: the engine's platform services.
#include <mono/metadata/object.h>

#include "engine/runtime/Runtime.h"
#include "scripthost/FaceCalls.h"

namespace Downloader::FaceCalls {
namespace {

// The logic's links get the link schemes; a URL a server gave never comes this way.
void OpenLink(MonoString* url) {
    Guarded("Platform.OpenURL", [&] {
        Engine::Runtime::Current().platform().OpenURL(Utf8(url), Engine::UrlKind::Link);
    });
}

}  // namespace

void RegisterPlatformCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/PlatformCalls.def"
}

}  // namespace Downloader::FaceCalls
