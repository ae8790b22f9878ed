#pragma once
// One child domain of the managed runtime (ManagedRuntime.h): the assemblies loaded into it,
// their statics and their objects. Creating one makes it the current domain of the main thread;
// destroying it makes the root domain current and unloads the domain with everything in it.
// Whoever registered something that calls into a domain (hub handlers, timers, components) must
// have dropped it before the domain goes: the script host keeps one owner group per domain and
// drops it first.
//
//   Engine::ManagedDomain domain("logic-" + digest);
//   auto* image = domain.Load(bytes, "logic-" + digest);          // throws ManagedError
//   if (auto* entry = domain.FindMethod(image, "Logic", "LogicMain", "LoginMainInitial", 0)) {
//       Engine::ManagedScope scope;
//       if (auto failure = domain.Invoke(entry, nullptr, nullptr)) Log::Error(*failure);
//   }
//
// Images are cached process-wide by the name they are loaded under: new bytes under a name
// already loaded would run the old code, so give every distinct image a name of its own (its
// digest). Main thread only. What takes or gives managed objects needs the caller's ManagedScope
// (ManagedScope.h); the rest opens its own.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// Mono's own names for its types (MonoDomain, ...), declared as its headers do.
// NOLINTBEGIN(bugprone-reserved-identifier)
struct _MonoDomain;
struct _MonoImage;
struct _MonoMethod;
struct _MonoObject;
struct _MonoClass;
// NOLINTEND(bugprone-reserved-identifier)

namespace Engine {

// A failure of the runtime itself (a domain that cannot be made, an image it rejects), with
// Mono's reason.
class ManagedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ManagedDomain {
public:
    // Needs the started runtime. Throws ManagedError when Mono cannot create the domain.
    explicit ManagedDomain(const std::string& friendlyName);
    ~ManagedDomain();
    ManagedDomain(const ManagedDomain&) = delete;
    ManagedDomain& operator=(const ManagedDomain&) = delete;

    _MonoDomain* domain() const { return _domain; }
    // Makes this domain current for the main thread's managed calls (creation does it already).
    void Enter() const;

    // Loads an assembly image (Mono copies the bytes) into this domain under `imageName`; returns
    // its image. Throws ManagedError with Mono's reason when the image is rejected.
    _MonoImage* Load(std::string_view bytes, const std::string& imageName);

    // What became of the symbols handed to Load.
    enum class Symbols {
        None,        // none were given
        Loaded,      // the image's stack traces name their source files and lines
        NotSymbols,  // the bytes are neither Mono's .mdb nor a portable PDB: not used
        OtherBuild,  // an .mdb of another build of the image (its id differs): not used
    };
    struct LoadedImage {
        _MonoImage* image;
        Symbols symbols;
    };
    // Load, with the image's debug symbols (Mono's .mdb or a portable PDB, told apart by their
    // bytes; copied). An image still loaded under `imageName` in another domain keeps the
    // symbols it was loaded with there.
    LoadedImage Load(std::string_view bytes, const std::string& imageName,
                     std::string_view symbols);

    // Whether `bytes` begin as debug symbols the runtime reads do: Mono's .mdb (of the version
    // mcs writes) or a portable PDB. Load ignores others.
    static bool AreSymbols(std::string_view bytes);
    // An assembly this domain can reach by name (a framework assembly or one the runtime serves);
    // nullptr when there is none.
    _MonoImage* LoadByName(const std::string& assemblyName);

    // A class or a method, nullptr when there is none (nothing is thrown or logged: a missing
    // entry point is the caller's decision).
    static _MonoClass* FindClass(_MonoImage* image, const char* nameSpace, const char* name);
    static _MonoMethod* FindMethod(_MonoImage* image, const char* nameSpace, const char* className,
                                   const char* method, int paramCount);

    // Invokes `method` on `target` (nullptr for a static method) with Mono's argument array
    // (pointers to value arguments, objects as they are). Returns the managed exception's text
    // (type, message, stack) when it threw, nullopt otherwise; `result` gets the return value.
    // Inside the caller's ManagedScope, which holds the arguments and the result.
    static std::optional<std::string> Invoke(_MonoMethod* method, void* target, void** args,
                                             _MonoObject** result = nullptr);

private:
    _MonoDomain* _domain = nullptr;
};

// A managed exception as one text: its type, message and stack, from its own virtual ToString
// (never the runtime's object-to-string, which aborts on a thrown exception). Inside the
// caller's ManagedScope.
std::string ManagedExceptionText(_MonoObject* exception);

}  // namespace Engine
