#pragma once
// The process's managed runtime (Mono): the downloaded game logic runs in it. It is started once,
// on first use, by the thread that will call managed code (the main thread), and kept until the
// process ends — Mono cannot start again once it has been cleaned up, so nothing ends it.
//
// The logic never runs in the root domain: each load gets a ManagedDomain of its own (see
// ManagedDomain.h), and the assemblies the host serves (the boot layer's managed face) reach every
// domain through the runtime's preload hook, by name.
//
//   auto& mono = Engine::ManagedRuntime::Start({});
//   mono.Serve("Hotboot", faceImageBytes);
//   mono.AddInternalCall("Downloader.Native::Log", reinterpret_cast<const void*>(&Log));
//   Engine::ManagedDomain domain("logic");
//
// Signal chaining is on: on android the JVM shares the process and both runtimes use SIGSEGV.
// Main thread only (the thread that started it).
#include <map>
#include <string>

namespace Engine {

enum class ManagedMode {
    Jit,          // compiles managed code to machine code as it first runs
    Interpreter,  // interprets it: the mode of platforms that forbid generated code
};

struct ManagedRuntimeSettings {
    ManagedMode mode = ManagedMode::Jit;
    // The folder whose lib/mono/4.5 holds the framework assemblies (mscorlib and its closure);
    // empty: Mono's installed ones. The interpreter needs framework images compiled ahead of time
    // for it, so it is given the folder the build prepared.
    std::string frameworkRoot{};
};

class ManagedRuntime {
public:
    // Starts the runtime on the first call and returns it; later calls return the same runtime.
    // Throws std::runtime_error when the runtime cannot start, or when a later call asks for
    // another mode than the running one (a process has one runtime, in one mode).
    static ManagedRuntime& Start(const ManagedRuntimeSettings& settings = {});
    // The started runtime, or nullptr. Any thread.
    static ManagedRuntime* Find();

    ManagedMode mode() const { return _settings.mode; }

    // An assembly image that every domain gets when it refers to `assemblyName` (without ".dll").
    // Kept for the process; a second image under the same name replaces the first for domains
    // that have not loaded it yet.
    void Serve(const std::string& assemblyName, std::string image);

    // Makes `function` the body of the managed method declared [MethodImpl(InternalCall)] as
    // "Namespace.Class::Method". Mono keeps registrations for the process.
    void AddInternalCall(const char* name, const void* function);

    // The image served under `assemblyName`, or nullptr.
    const std::string* ServedImage(const std::string& assemblyName) const;

    ManagedRuntime(const ManagedRuntime&) = delete;
    ManagedRuntime& operator=(const ManagedRuntime&) = delete;

private:
    explicit ManagedRuntime(const ManagedRuntimeSettings& settings);

    ManagedRuntimeSettings _settings;
    std::map<std::string, std::string> _served;  // assembly name -> image bytes
};

}  // namespace Engine
