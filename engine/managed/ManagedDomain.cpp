#include "engine/managed/ManagedDomain.h"

#include <mono/jit/jit.h>
#include <mono/metadata/appdomain.h>
#include <mono/metadata/assembly.h>
#include <mono/metadata/class.h>
#include <mono/metadata/exception.h>
#include <mono/metadata/mono-debug.h>
#include <mono/metadata/object.h>

#include <cstdint>
#include <cstdio>

#include "engine/core/Threads.h"
#include "engine/managed/ManagedRuntime.h"
#include "engine/managed/ManagedScope.h"
#include "engine/managed/ManagedString.h"

namespace Engine {
namespace {

std::string StatusText(MonoImageOpenStatus status) {
    switch (status) {
        case MONO_IMAGE_OK:
            return "no error";
        case MONO_IMAGE_ERROR_ERRNO:
            return "it could not be read";
        case MONO_IMAGE_MISSING_ASSEMBLYREF:
            return "an assembly it refers to is missing";
        case MONO_IMAGE_IMAGE_INVALID:
            return "it is not a valid assembly image";
        default:
            return "Mono refused it (status " + std::to_string(static_cast<int>(status)) + ")";
    }
}

// Magic number (8 bytes), major and minor version (4 each), the image's id (16).
constexpr size_t MdbHeaderBytes = 32;

// The image id an .mdb names, written as Mono writes an image's id (mono_image_get_guid): the
// first three fields little-endian, the rest in order.
std::string MdbId(std::string_view mdb) {
    const auto* id = reinterpret_cast<const unsigned char*>(mdb.data()) + 16;
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id[3],
                  id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11],
                  id[12], id[13], id[14], id[15]);
    return text;
}

}  // namespace

std::string ManagedExceptionText(MonoObject* exception) {
    ENGINE_CHECK_MANAGED_SCOPE();
    if (!exception) return "unknown managed exception";
    MonoClass* klass = mono_object_get_class(exception);
    const std::string typeName =
        std::string(mono_class_get_namespace(klass)) + "." + mono_class_get_name(klass);
    // The exception's own ToString: type, message, inner exceptions and the stack.
    MonoMethod* toString =
        mono_class_get_method_from_name(mono_get_exception_class(), "ToString", 0);
    MonoMethod* virtualToString =
        toString ? mono_object_get_virtual_method(exception, toString) : nullptr;
    if (virtualToString) {
        MonoObject* failure = nullptr;
        MonoObject* text = mono_runtime_invoke(virtualToString, exception, nullptr, &failure);
        if (!failure && text) return FromManagedString(reinterpret_cast<MonoString*>(text));
    }
    return typeName + " (its text could not be read)";
}

ManagedDomain::ManagedDomain(const std::string& friendlyName) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!ManagedRuntime::Find()) throw ManagedError("the managed runtime has not been started");
    ManagedScope scope;
    _domain = mono_domain_create_appdomain(const_cast<char*>(friendlyName.c_str()), nullptr);
    if (!_domain) throw ManagedError("Mono could not create the domain " + friendlyName);
    Enter();
}

ManagedDomain::~ManagedDomain() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_domain) return;
    ManagedScope scope;
    // A domain cannot be unloaded while it is current.
    mono_domain_set(mono_get_root_domain(), 0);
    mono_domain_unload(_domain);
}

void ManagedDomain::Enter() const {
    ENGINE_CHECK_MAIN_THREAD();
    ManagedScope scope;
    mono_domain_set(_domain, 0);
}

MonoImage* ManagedDomain::Load(std::string_view bytes, const std::string& imageName) {
    return Load(bytes, imageName, {}).image;
}

ManagedDomain::LoadedImage ManagedDomain::Load(std::string_view bytes, const std::string& imageName,
                                               std::string_view symbols) {
    ENGINE_CHECK_MAIN_THREAD();
    ManagedScope scope;
    Enter();
    if (bytes.empty()) throw ManagedError("the assembly image " + imageName + " is empty");
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoImage* image = mono_image_open_from_data_with_name(const_cast<char*>(bytes.data()),
                                                           static_cast<uint32_t>(bytes.size()), 1,
                                                           &status, 0, imageName.c_str());
    if (!image || status != MONO_IMAGE_OK)
        throw ManagedError("the assembly image " + imageName +
                           " was refused: " + StatusText(status));
    // Before the assembly loads: its load opens the image's debug entry, without symbols then.
    // Mono reads symbols of another build only to warn on standard error, so they are told
    // apart here.
    Symbols outcome = Symbols::Loaded;
    if (symbols.empty())
        outcome = Symbols::None;
    else if (!AreSymbols(symbols) || symbols.size() > static_cast<size_t>(INT32_MAX))
        outcome = Symbols::NotSymbols;
    else if (!symbols.starts_with("BSJB") && MdbId(symbols) != mono_image_get_guid(image))
        outcome = Symbols::OtherBuild;
    if (outcome == Symbols::Loaded)
        mono_debug_open_image_from_memory(image, reinterpret_cast<const mono_byte*>(symbols.data()),
                                          static_cast<int>(symbols.size()));
    MonoAssembly* assembly = mono_assembly_load_from_full(image, imageName.c_str(), &status, 0);
    mono_image_close(image);  // the assembly holds the image from here on
    if (!assembly || status != MONO_IMAGE_OK)
        throw ManagedError("the assembly " + imageName +
                           " could not be loaded: " + StatusText(status));
    return {mono_assembly_get_image(assembly), outcome};
}

bool ManagedDomain::AreSymbols(std::string_view bytes) {
    // Mono's symbol file: its magic number and its major and minor versions, little-endian, then
    // the id of the image it describes; a portable PDB is an ECMA-335 metadata root, with its
    // signature "BSJB".
    static constexpr std::string_view Mdb("\x14\xa6\x7f\xfd\x23\x26\xe8\x45\x32\x00\x00\x00", 12);
    return (bytes.starts_with(Mdb) && bytes.size() >= MdbHeaderBytes) || bytes.starts_with("BSJB");
}

MonoImage* ManagedDomain::LoadByName(const std::string& assemblyName) {
    ENGINE_CHECK_MAIN_THREAD();
    ManagedScope scope;
    Enter();
    MonoImageOpenStatus status = MONO_IMAGE_OK;
    MonoAssemblyName* name = mono_assembly_name_new(assemblyName.c_str());
    if (!name) return nullptr;
    MonoAssembly* assembly = mono_assembly_load(name, nullptr, &status);
    mono_assembly_name_free(name);  // frees the members only
    mono_free(name);
    return assembly ? mono_assembly_get_image(assembly) : nullptr;
}

MonoClass* ManagedDomain::FindClass(MonoImage* image, const char* nameSpace, const char* name) {
    ManagedScope scope;  // a class's first look-up loads it
    return image ? mono_class_from_name(image, nameSpace, name) : nullptr;
}

MonoMethod* ManagedDomain::FindMethod(MonoImage* image, const char* nameSpace,
                                      const char* className, const char* method, int paramCount) {
    ManagedScope scope;
    MonoClass* klass = FindClass(image, nameSpace, className);
    return klass ? mono_class_get_method_from_name(klass, method, paramCount) : nullptr;
}

std::optional<std::string> ManagedDomain::Invoke(MonoMethod* method, void* target, void** args,
                                                 MonoObject** result) {
    ENGINE_CHECK_MAIN_THREAD();
    ENGINE_CHECK_MANAGED_SCOPE();
    // Always with an exception slot: without one a managed throw ends the process.
    MonoObject* failure = nullptr;
    MonoObject* value = mono_runtime_invoke(method, target, args, &failure);
    if (failure) return ManagedExceptionText(failure);
    if (result) *result = value;
    return std::nullopt;
}

}  // namespace Engine
