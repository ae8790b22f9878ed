// The internal calls behind the face's resource facade (Downloader.AssetBundleMgr, Path,
// AssetBundleLoader, SingleAssetBundleLoader, ExternalAssetBundleDownLoader) and the archive
// objects (Engine.TextAsset, Sprite, AudioClip, VideoClip, SceneTemplate). The external set's
// manifest crosses as the JSON of its C++ form, read back by the face's typed JSON with the same
// field names; the remote configuration is read in place (RecordCalls.cpp).
#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include <cstring>

#include "engine/io/Preferences.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/AudioClip.h"
#include "engine/scene/SceneTemplate.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/scene/TextAsset.h"
#include "engine/scene/VideoClip.h"
#include "pipeline/AssetBundleLoader.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/Path.h"
#include "pipeline/SingleAssetBundleLoader.h"
#include "scripthost/FaceCalls.h"

namespace Downloader {
namespace {

using namespace FaceCalls;

// An enum number that no case names leaves has false, since the switch has no default. The two
// parts are asked for separately because PathConfig and ABLoader can each be null on their own.
MonoBoolean Has(ResPart part) {
    bool has = false;
    Guarded("AssetBundleMgr", [&] {
        AssetBundleMgr& facade = AssetBundleMgr::Instance();
        switch (part) {
            case ResPart::PathConfig:
                has = facade.PathConfig() != nullptr;
                break;
            case ResPart::ABLoader:
                has = facade.ABLoader() != nullptr;
                break;
        }
    });
    return has ? 1 : 0;
}

// Answers several kinds of text through one call, picked by which. A missing part gives empty text
// and not null: value starts empty, and a path is read only when path is set. The conversion to a
// managed string happens once, after the switch, so each kind takes the same way out.
MonoString* Text(ResTextKind which) {
    MonoString* text = nullptr;
    Guarded("AssetBundleMgr", [&] {
        const Path* path = AssetBundleMgr::Instance().PathConfig();
        std::string value;
        switch (which) {
            case ResTextKind::LocalAssetBundlePath:
                value = path ? path->strLocalAssetBundlePath : "";
                break;
            case ResTextKind::LocalMD5Path:
                value = path ? path->strLocalMD5Path : "";
                break;
            case ResTextKind::LocalExternalMD5Path:
                value = path ? path->strLocalExternalMD5Path : "";
                break;
            case ResTextKind::LocalServerPath:
                value = path ? path->strLocalServerPath : "";
                break;
            case ResTextKind::ExternalRemoteMd5DiffConfig: {
                // Bound by reference, so the manifest is not copied before it is written out as
                // text.
                const auto& remote =
                    ExternalAssetBundleDownLoader::Instance().GetExternalRemoteMd5DiffConfig();
                // While there is no remote manifest, value stays empty, so the face must tell
                // empty text from a manifest before it parses.
                if (remote) value = WriteManifest(*remote);
                break;
            }
        }
        text = Engine::ToManagedString(value);
    });
    return text;
}

// Tells whether a loader is registered under the name without handing one out; no loader pointer
// crosses to the logic. The && matters: without a registry the name is never looked up and the
// answer is false.
MonoBoolean HasLoader(MonoString* abName) {
    bool has = false;
    Guarded("GetSingleAssetBundleLoaderByName", [&] {
        AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
        has = registry && registry->GetSingleAssetBundleLoaderByName(Utf8(abName)) != nullptr;
    });
    return has ? 1 : 0;
}

// Turns the type number, known at run time, into the template argument that LoadAssetBundleObj
// needs. A new archive type needs its own case here before the logic can load it.
std::shared_ptr<const Engine::ArchiveObject> Load(SingleAssetBundleLoader& loader,
                                                  const std::string& name,
                                                  Engine::ArchiveObjectType type) {
    switch (type) {
        case Engine::ArchiveObjectType::TextAsset:
            return loader.LoadAssetBundleObj<Engine::TextAsset>(name);
        case Engine::ArchiveObjectType::Sprite:
            return loader.LoadAssetBundleObj<Engine::Sprite>(name);
        case Engine::ArchiveObjectType::AudioClip:
            return loader.LoadAssetBundleObj<Engine::AudioClip>(name);
        case Engine::ArchiveObjectType::VideoClip:
            return loader.LoadAssetBundleObj<Engine::VideoClip>(name);
        case Engine::ArchiveObjectType::SceneTemplate:
            return loader.LoadAssetBundleObj<Engine::SceneTemplate>(name);
    }
    // Reached for a number outside the cases above; Hold turns this null into handle 0, the same
    // answer as for an object that was not found.
    return nullptr;
}

// Returns a handle that the other archive calls accept, or 0 when the registry, the loader or the
// object is missing. These are ordinary answers, so they return early and do not throw.
int64_t LoadObject(MonoString* abName, MonoString* objName, Engine::ArchiveObjectType type) {
    int64_t handle = 0;
    Guarded("LoadAssetBundleObj", [&] {
        AssetBundleLoader* registry = AssetBundleMgr::Instance().ABLoader();
        if (!registry) return;
        SingleAssetBundleLoader* loader = registry->GetSingleAssetBundleLoaderByName(Utf8(abName));
        if (!loader) return;
        // Hold shares ownership with the loader's result and looks objects up by address, so
        // loading the same object twice gives the same handle and not a second entry.
        handle = Domain().Hold(Load(*loader, Utf8(objName), type));
    });
    return handle;
}

// Looks a handle up in the current domain and throws for 0, a negative number or one past the last
// handed out. The shared pointer it returns keeps the object alive while the caller works on it.
std::shared_ptr<const Engine::ArchiveObject> Held(int64_t handle) {
    auto object = Domain().Held(handle);
    if (!object) throw std::invalid_argument("the archive object is not the logic's");
    return object;
}

// Copies the asset's bytes into a new managed array, so what the logic writes there does not reach
// the const asset. A handle to another type of object gives null, while an empty text asset gives
// an array of length 0.
MonoArray* Bytes(int64_t handle) {
    MonoArray* bytes = nullptr;
    Guarded("TextAsset.bytes", [&] {
        auto text = std::dynamic_pointer_cast<const Engine::TextAsset>(Held(handle));
        if (!text) return;
        bytes = mono_array_new(mono_domain_get(), mono_get_byte_class(), text->bytes.size());
        // An empty container may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!text->bytes.empty())
            std::memcpy(mono_array_addr_with_size(bytes, 1, 0), text->bytes.data(),
                        text->bytes.size());
    });
    return bytes;
}

// Serves the numeric properties of two archive types through one call, with double as the common
// type. A question that does not fit the object gives 0: SpriteWidth asked of an audio clip finds
// sprite null and leaves value as it was.
double Number(int64_t handle, ResNumberKind which) {
    double value = 0;
    Guarded("archive object", [&] {
        auto object = Held(handle);
        // Both casts are tried up front; at least one is null for a plain sprite or clip, so each
        // case below tests the pointer it reads.
        auto sprite = std::dynamic_pointer_cast<const Engine::Sprite>(object);
        auto clip = std::dynamic_pointer_cast<const Engine::AudioClip>(object);
        switch (which) {
            case ResNumberKind::SpriteWidth:
                if (sprite) value = sprite->width;
                break;
            case ResNumberKind::SpriteHeight:
                if (sprite) value = sprite->height;
                break;
            case ResNumberKind::AudioLength:
                if (clip) value = clip->lengthSeconds;
                break;
            case ResNumberKind::AudioChannels:
                if (clip) value = clip->channels;
                break;
            case ResNumberKind::AudioFrequency:
                if (clip) value = clip->frequency;
                break;
        }
    });
    return value;
}

// Takes an archive handle and returns a scene object id. The two are numbered separately and must
// not be mixed: the handle is looked up in the domain's held list, the id in the engine's objects.
// A handle to something other than a scene template gives 0.
int64_t Instantiate(int64_t handle) {
    int64_t id = 0;
    Guarded("SceneTemplate.Instantiate", [&] {
        auto sceneTemplate = std::dynamic_pointer_cast<const Engine::SceneTemplate>(Held(handle));
        if (!sceneTemplate) return;
        Engine::GameObject* made =
            Engine::InstantiateTemplate(Engine::Runtime::Current().scene(), sceneTemplate->root);
        // Adoption ties the new object to the domain, whose destructor destroys it if it is still
        // alive then.
        Domain().Adopt(made);
        id = PackObjectId(made->id());
    });
    return id;
}

// Returns 0 when the facade has no object for the two names. Otherwise the object is adopted as in
// Instantiate, so it goes when the logic's domain goes.
int64_t InstanceGo(MonoString* abName, MonoString* resName) {
    int64_t id = 0;
    Guarded("GetInstanceGo", [&] {
        if (Engine::GameObject* object =
                AssetBundleMgr::Instance().GetInstanceGo(Utf8(abName), Utf8(resName))) {
            Domain().Adopt(object);
            id = PackObjectId(object->id());
        }
    });
    return id;
}

// Nothing comes back to the caller, neither a handle nor a success flag.
void DownLoadAllExternalAB() {
    Guarded("DownLoadAllExternalAB",
            [] { ExternalAssetBundleDownLoader::Instance().DownLoadAllExternalAB(); });
}

// Asks the current runtime at each call and keeps no reference, so a preference call cannot use
// the service of an earlier runtime.
Engine::Preferences& Prefs() { return Engine::Runtime::Current().Service<Engine::Preferences>(); }

// value starts as the default, so it still holds the default if the lookup ends in an exception
// before the assignment.
int32_t PrefGetInt(MonoString* key, int32_t defaultValue) {
    int32_t value = defaultValue;
    Guarded("Preferences.GetInt", [&] { value = Prefs().GetInt(Utf8(key), defaultValue); });
    return value;
}
float PrefGetFloat(MonoString* key, float defaultValue) {
    float value = defaultValue;
    Guarded("Preferences.GetFloat", [&] { value = Prefs().GetFloat(Utf8(key), defaultValue); });
    return value;
}
// Even when the service answers with the default, that text has gone to UTF-8 and back. The
// caller's own string object is returned only if the lambda does not reach its assignment.
MonoString* PrefGetString(MonoString* key, MonoString* defaultValue) {
    MonoString* value = defaultValue;
    Guarded("Preferences.GetString", [&] {
        value = Engine::ToManagedString(Prefs().GetString(Utf8(key), Utf8(defaultValue)));
    });
    return value;
}
// Lets the logic tell a missing key from a stored value that equals the default, which the getters
// cannot: with a default of 0, a stored 0 and a missing key both read as 0.
MonoBoolean PrefHasKey(MonoString* key) {
    bool has = false;
    Guarded("Preferences.HasKey", [&] { has = Prefs().HasKey(Utf8(key)); });
    return has ? 1 : 0;
}
void PrefSetInt(MonoString* key, int32_t value) {
    Guarded("Preferences.SetInt", [&] { Prefs().SetInt(Utf8(key), value); });
}
void PrefSetFloat(MonoString* key, float value) {
    Guarded("Preferences.SetFloat", [&] { Prefs().SetFloat(Utf8(key), value); });
}
void PrefSetString(MonoString* key, MonoString* value) {
    Guarded("Preferences.SetString", [&] { Prefs().SetString(Utf8(key), Utf8(value)); });
}
void PrefDeleteKey(MonoString* key) {
    Guarded("Preferences.DeleteKey", [&] { Prefs().DeleteKey(Utf8(key)); });
}

}  // namespace

// The table is included inside the body and below the unnamed namespace, so its rows can name the
// functions above although these have no linkage outside this file. A function must be declared
// before this point to be used in a row.
void FaceCalls::RegisterResourceCalls(Engine::ManagedRuntime& runtime) {
    // Each row of the table, its types checked against the function (FaceCalls::Register).
#include "scripthost/ResourceCalls.def"
}

}  // namespace Downloader
