#include "engine/managed/ManagedRuntime.h"

#include <mono/jit/jit.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/environment.h>
#include <mono/metadata/mono-config.h>
#include <mono/metadata/mono-debug.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "engine/core/Threads.h"
#include "engine/managed/ManagedScope.h"

namespace Engine {
namespace {

// Written once, by the main thread; read by the logic's threads too (ManagedScope).
std::atomic<ManagedRuntime*> started{nullptr};

// Domains ask here first for every assembly they refer to: the served ones come from memory,
// everything else from Mono's own search (the framework folder).
MonoAssembly* PreloadServed(MonoAssemblyName* name, char** /*assembliesPath*/, void* /*data*/) {
    ManagedRuntime* runtime = started.load();
    if (!runtime) return nullptr;
    ManagedScope scope;
    const char* simpleName = mono_assembly_name_get_name(name);
    if (!simpleName) return nullptr;
    const std::string* image = runtime->ServedImage(simpleName);
    if (!image) return nullptr;
    // Served images keep one name for the process: their bytes never change under it, so the
    // process-wide image cache can only hand back the same code.
    const std::string imageName = std::string("served:") + simpleName + ".dll";
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* opened = mono_image_open_from_data_with_name(const_cast<char*>(image->data()),
                                                            static_cast<uint32_t>(image->size()), 1,
                                                            &status, 0, imageName.c_str());
    if (!opened || status != MONO_IMAGE_OK) return nullptr;
    MonoAssembly* assembly = mono_assembly_load_from_full(opened, imageName.c_str(), &status, 0);
    mono_image_close(opened);  // the assembly holds the image now
    return status == MONO_IMAGE_OK ? assembly : nullptr;
}

}  // namespace

ManagedRuntime::ManagedRuntime(const ManagedRuntimeSettings& settings) : _settings(settings) {
    // Without images compiled ahead of time for it the interpreter aborts the process at start;
    // say what is missing instead.
    if (_settings.mode == ManagedMode::Interpreter) {
        const std::filesystem::path image = std::filesystem::path(_settings.frameworkRoot) / "lib" /
                                            "mono" / "4.5" / "mscorlib.dll.so";
        std::error_code error;
        if (_settings.frameworkRoot.empty() || !std::filesystem::is_regular_file(image, error))
            throw std::runtime_error(
                "the managed interpreter needs the framework the build prepares for it (" +
                image.string() +
                " is missing); build with HOTBOOT_MANAGED_INTERPRETER on, or run with the JIT");
    }
    if (!_settings.frameworkRoot.empty()) {
        const std::string lib = (std::filesystem::path(_settings.frameworkRoot) / "lib").string();
        mono_set_dirs(lib.c_str(), "/etc");
    }
    // Mono's crash reporter would write mono_crash.*.json files into the current folder; the
    // crash report on standard error says what happened, so keep the folder clean unless the
    // user asks for the files.
    setenv("MONO_CRASH_NOFILE", "1", 0);
    // Without the configuration parts of the class library fail to find their native libraries.
    mono_config_parse(nullptr);
    mono_install_assembly_preload_hook(&PreloadServed, nullptr);
    // The JVM shares the process on android, and both take SIGSEGV.
    mono_set_signal_chaining(1);
    if (_settings.mode == ManagedMode::Interpreter) mono_jit_set_aot_mode(MONO_AOT_MODE_INTERP);
    // Before the JIT starts: from then on it records where each method's code came from, so an
    // image loaded with its symbols has files and lines in its stack traces. The images loaded
    // without symbols cost only their method tables.
    mono_debug_init(MONO_DEBUG_FORMAT_MONO);
    if (!mono_jit_init_version("hotboot", "v4.0.30319"))
        throw std::runtime_error("the managed runtime (Mono) did not start");
}

ManagedRuntime& ManagedRuntime::Start(const ManagedRuntimeSettings& settings) {
    ENGINE_CHECK_MAIN_THREAD();
    if (ManagedRuntime* running = started.load()) {
        if (running->mode() != settings.mode)
            throw std::runtime_error(
                "the managed runtime already runs in the other mode; a process has one runtime, in "
                "one mode: start hotboot again to change it");
        return *running;
    }
    // Kept for the process: Mono cannot start again after a cleanup.
    auto* runtime = new ManagedRuntime(settings);
    started.store(runtime);
    return *runtime;
}

ManagedRuntime* ManagedRuntime::Find() { return started.load(); }

void ManagedRuntime::Serve(const std::string& assemblyName, std::string image) {
    ENGINE_CHECK_MAIN_THREAD();
    _served[assemblyName] = std::move(image);
}

const std::string* ManagedRuntime::ServedImage(const std::string& assemblyName) const {
    auto found = _served.find(assemblyName);
    return found == _served.end() ? nullptr : &found->second;
}

void ManagedRuntime::AddInternalCall(const char* name, const void* function) {
    ENGINE_CHECK_MAIN_THREAD();
    mono_add_internal_call(name, function);
}

}  // namespace Engine
