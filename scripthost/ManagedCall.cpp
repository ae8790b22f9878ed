/*
 * Turns C++ payloads into the managed arguments of a delegate call, and a returned managed object
 * back into a scene object. CheckedInvoke compares a delegate's shape with the signature letters
 * once, when the callback is made; the Crossing constructors then run at each call and build their
 * arguments in the current domain. Engine objects cross as packed ids, from which the face's
 * factories, reached through FaceCall, make the managed objects. The constructors need the
 * caller's ManagedScope, and those that go through the face also need a loaded logic domain.
 */
#include "scripthost/ManagedCall.h"

#include <mono/metadata/class.h>
#include <mono/metadata/debug-helpers.h>

#include <cstring>
#include <stdexcept>

#include "engine/scene/GameObject.h"
#include "scripthost/ManagedComponent.h"

namespace Downloader::ManagedCall {
namespace {

// The managed type each signature letter stands for.
const char* ManagedTypeOf(char letter) {
    // CheckedInvoke compares these names as text with what mono_type_get_name gives, so the
    // spelling must match exactly: the dictionary's type arguments, for instance, have no space
    // after their comma. A letter added for a new Crossing or Result needs its case here too, or
    // its handlers are refused with "?" as the expected type.
    switch (letter) {
        case 'f':
            return "System.Single";
        case 'b':
            return "System.Boolean";
        case 'i':
            return "System.Int32";
        case 's':
            return "System.String";
        case 'g':
            return "Downloader.eGameStep";
        case 'h':
            return "Platform.And.eSdkHandleCode";
        case 'c':
            return "Platform.And.eSdkCBCode";
        case 'v':
            return "Engine.Vector2";
        case 'p':
            return "Engine.PointerEventData";
        case 'V':
            return "Engine.VideoPlayer";
        case 'l':
            return "System.Int64";
        case 'w':
            return "Engine.Vector3";
        case 'y':
            return "System.Byte[]";
        case 'z':
            return "System.IO.MemoryStream";
        case 'm':
            return "System.Collections.Generic.Dictionary<System.String,System.String>";
        case 'o':
            return "Engine.GameObject";
        case 'G':
            return "Engine.GameObject[]";
        case 'S':
            return "Engine.Sprite[]";
        case 'n':
            return "Engine.Scene";
        case 'd':
            return "Engine.SceneLoadMode";
        case 'E':
            return "Engine.Object[]";
        case 'x':
            return "System.Object";
        default:
            return "?";
    }
}

// Mono allocates the name for the caller, so it is copied first and then released with mono_free.
std::string TypeName(MonoType* type) {
    char* name = mono_type_get_name(type);
    std::string copy = name ? name : "?";
    mono_free(name);
    return copy;
}

// An empty vector gives an array of length zero, not null. The elements hold no references, so a
// plain memcpy is enough and no write barrier is needed.
MonoArray* ByteArray(const std::vector<uint8_t>& bytes) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_byte_class(), bytes.size());
    if (!bytes.empty())
        std::memcpy(mono_array_addr_with_size(array, 1, 0), bytes.data(), bytes.size());
    return array;
}

// As ByteArray, with eight bytes to an element: three values copy 24 bytes. It carries packed
// object ids and sprite handles to the face.
MonoArray* LongArray(const std::vector<int64_t>& values) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int64_class(), values.size());
    if (!values.empty())
        std::memcpy(mono_array_addr_with_size(array, sizeof(int64_t), 0), values.data(),
                    values.size() * sizeof(int64_t));
    return array;
}

// Stores `value` at `index` of an array of references, through the collector's write barrier
// (Mono's mono_array_setref, without its cast from char*, which clang's -Wcast-align rejects).
void SetArrayRef(MonoArray* array, size_t index, MonoObject* value) {
    mono_gc_wbarrier_set_arrayref(array, mono_array_addr_with_size(array, sizeof(void*), index),
                                  value);
}

// Strings are references, so each element is made and stored on its own through SetArrayRef; a
// memcpy would hide the new references from a generational collector.
MonoArray* StringArray(const std::vector<std::string>& values) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        SetArrayRef(array, i, reinterpret_cast<MonoObject*>(Engine::ToManagedString(values[i])));
    return array;
}

// Calls a static method of the face, hence the null target. `args` follows the runtime's
// convention: a value type is passed by its address, a reference as the object pointer itself. A
// managed throw comes out as ManagedFailure, so callers use the result without checking for an
// error.
MonoObject* FaceCall(const char* className, const char* method, int paramCount, void** args) {
    ScriptDomain* domain = ScriptDomain::Current();
    if (!domain) throw std::logic_error("no logic domain is loaded");
    MonoObject* result = nullptr;
    if (auto failure = Engine::ManagedDomain::Invoke(
            domain->faceMethod(className, method, paramCount), nullptr, args, &result))
        throw ManagedFailure(*failure);
    return result;
}

// The face's object for an engine object: a scene object, the logic's own script component, or
// the face's wrapper of an engine component; nullptr for one the face has no type for.
MonoObject* FaceObject(Engine::Object* object) {
    if (!object) return nullptr;
    if (auto* gameObject = dynamic_cast<Engine::GameObject*>(object)) {
        int64_t id = FaceCalls::PackObjectId(gameObject->id());
        void* args[] = {&id};
        return FaceCall("Crossings", "Object", 1, args);
    }
    // Asked before the general component case below, so that a script crosses as the logic's own
    // object and not as a wrapper.
    if (auto* script = dynamic_cast<ManagedComponent*>(object)) return script->Script();
    if (auto* component = dynamic_cast<Engine::Component*>(object)) {
        int64_t id = FaceCalls::PackObjectId(component->id());
        int64_t objectId = FaceCalls::PackObjectId(component->gameObject().id());
        // The string is a reference and goes in directly; the two ids are value types and go in by
        // address, so they must stay alive until the call returns.
        void* args[] = {Engine::ToManagedString(component->TypeName()), &id, &objectId};
        return FaceCall("Component", "Wrap", 3, args);
    }
    return nullptr;
}

// Looks only in the face's image and its namespace Engine. A missing class throws here, before a
// null class could reach mono_array_new.
MonoClass* FaceClass(const char* name) {
    ScriptDomain* domain = ScriptDomain::Current();
    if (!domain) throw std::logic_error("no logic domain is loaded");
    MonoClass* klass = mono_class_from_name(domain->face(), "Engine", name);
    if (!klass) throw std::logic_error(std::string("the managed face has no Engine.") + name);
    return klass;
}

}  // namespace

// The returned method is kept by Callback and Function and invoked on later calls without another
// check, so this comparison is what guarantees that the argument array built there fits the
// delegate.
MonoMethod* CheckedInvoke(MonoObject* delegate, const std::string& signature, char result) {
    ENGINE_CHECK_MANAGED_SCOPE();
    if (!delegate) throw std::invalid_argument("no handler was given");
    MonoClass* klass = mono_object_get_class(delegate);
    MonoMethod* invoke = mono_get_delegate_invoke(klass);
    if (!invoke) throw std::invalid_argument("the handler is not a delegate");
    MonoMethodSignature* parameters = mono_method_signature(invoke);
    std::string expected;
    for (char letter : signature)
        expected += std::string(expected.empty() ? "" : ", ") + ManagedTypeOf(letter);
    std::string given;
    // The count is compared separately because the loop below sees only the parameters the
    // delegate has: for the signature "if" and a delegate taking one System.Int32, each type seen
    // matches and only the count, 1 against 2, refuses it.
    bool matches = mono_signature_get_param_count(parameters) == signature.size();
    void* iterator = nullptr;
    size_t index = 0;
    // The walk goes on after a mismatch so that `given` lists the whole parameter list for the
    // error text. The index test keeps a delegate with too many parameters from reading past the
    // signature.
    while (MonoType* type = mono_signature_get_params(parameters, &iterator)) {
        const std::string name = TypeName(type);
        given += std::string(given.empty() ? "" : ", ") + name;
        matches = matches && index < signature.size() && name == ManagedTypeOf(signature[index]);
        ++index;
    }
    const std::string returns = TypeName(mono_signature_get_return_type(parameters));
    // Zero means that no result is expected, so a delegate that returns something is refused for a
    // plain callback.
    const std::string expectedReturn = result ? ManagedTypeOf(result) : "System.Void";
    matches = matches && returns == expectedReturn;
    // Parameters "System.Int32, System.String" with the result System.Boolean read "(System.Int32,
    // System.String) returning System.Boolean"; a void result adds nothing.
    const auto shape = [](const std::string& params, const std::string& ret) {
        return "(" + params + ")" + (ret == "System.Void" ? "" : " returning " + ret);
    };
    if (!matches)
        throw std::invalid_argument("a handler of type " + TypeName(mono_class_get_type(klass)) +
                                    " " + shape(given, returns) +
                                    " cannot cross to the boot layer: it has a registration for " +
                                    shape(expected, expectedReturn) + " here");
    return invoke;
}

Crossing<const std::vector<uint8_t>&>::Crossing(const std::vector<uint8_t>& v)
    : value(ByteArray(v)) {}

Crossing<const ByteStream&>::Crossing(const ByteStream& v) {
    void* args[] = {ByteArray(v.bytes)};
    value = FaceCall("Crossings", "Stream", 1, args);
}

Crossing<const std::map<std::string, std::string>&>::Crossing(
    const std::map<std::string, std::string>& v) {
    // The map crosses as two arrays paired by index: {a: 1, b: 2} becomes [a, b] and [1, 2]. Both
    // are filled in the same pass, which keeps the pairs together.
    std::vector<std::string> keys, values;
    for (const auto& [key, text] : v) {
        keys.push_back(key);
        values.push_back(text);
    }
    void* args[] = {StringArray(keys), StringArray(values)};
    value = FaceCall("Crossings", "Map", 2, args);
}

Crossing<Engine::GameObject*>::Crossing(Engine::GameObject* v) {
    // A null object is sent as id 0, and the face is called for it as well.
    int64_t id = v ? FaceCalls::PackObjectId(v->id()) : 0;
    void* args[] = {&id};
    value = FaceCall("Crossings", "Object", 1, args);
}

Crossing<const std::vector<Engine::GameObject*>&>::Crossing(
    const std::vector<Engine::GameObject*>& v) {
    std::vector<int64_t> ids;
    ids.reserve(v.size());
    // A null entry keeps its place as 0, so the managed array has the same length and order as the
    // vector: {A, null, B} sends [id of A, 0, id of B].
    for (Engine::GameObject* object : v)
        ids.push_back(object ? FaceCalls::PackObjectId(object->id()) : 0);
    void* args[] = {LongArray(ids)};
    value = FaceCall("Crossings", "Objects", 1, args);
}

Crossing<const std::vector<std::shared_ptr<const Engine::Sprite>>&>::Crossing(
    const std::vector<std::shared_ptr<const Engine::Sprite>>& v) {
    ScriptDomain* domain = ScriptDomain::Current();
    if (!domain) throw std::logic_error("no logic domain is loaded");
    std::vector<int64_t> handles;
    std::vector<std::string> names;
    // Handle and name share an index, so both are added for each entry, null ones included; a null
    // sprite has no name to read and sends an empty one.
    for (const auto& sprite : v) {
        handles.push_back(domain->Hold(sprite));
        names.push_back(sprite ? sprite->name : "");
    }
    void* args[] = {LongArray(handles), StringArray(names)};
    value = FaceCall("Crossings", "Sprites", 2, args);
}

Crossing<Engine::PointerEventData>::Crossing(const Engine::PointerEventData& v) {
    // The runtime takes the address of each value, so the fields are copied into locals of the
    // exact width that the factory's parameters are read with.
    float x = v.position.x, y = v.position.y;
    int32_t button = v.button, clicks = v.clickCount;
    void* args[] = {&x, &y, &button, &clicks};
    value = FaceCall("PointerEventData", "Make", 4, args);
}

Crossing<Engine::VideoPlayer*>::Crossing(Engine::VideoPlayer* v) {
    // Leaves `value` at the nullptr its declaration gives it, so the handler receives null and the
    // face is not called.
    if (!v) return;
    int64_t id = FaceCalls::PackObjectId(v->id());
    int64_t objectId = FaceCalls::PackObjectId(v->gameObject().id());
    void* args[] = {Engine::ToManagedString("VideoPlayer"), &id, &objectId};
    value = FaceCall("Component", "Wrap", 3, args);
}

Crossing<Engine::Scene&>::Crossing(Engine::Scene& v) {
    // Only the name crosses; the managed scene object holds no pointer to the engine's scene.
    void* args[] = {Engine::ToManagedString(v.name())};
    value = FaceCall("Crossings", "Scene", 1, args);
}

Crossing<const std::vector<Engine::Object*>&>::Crossing(const std::vector<Engine::Object*>& v) {
    // The array is made here with the element type Engine.Object, and FaceObject fills it one
    // entry at a time. Since FaceClass comes first, even an empty vector throws when no logic
    // domain is loaded.
    MonoArray* array = mono_array_new(mono_domain_get(), FaceClass("Object"), v.size());
    for (size_t i = 0; i < v.size(); ++i) SetArrayRef(array, i, FaceObject(v[i]));
    value = reinterpret_cast<MonoObject*>(array);
}

Crossing<const AnyValue&>::Crossing(const AnyValue& v) {
    MonoDomain* domain = mono_domain_get();
    // The empty alternative matches no branch, so `value` stays nullptr and crosses as null.
    std::visit(
        [&](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            // Boxing copies the value into a new managed object, so the local it is read from may
            // end with its branch.
            if constexpr (std::is_same_v<T, bool>) {
                MonoBoolean b = item ? 1 : 0;
                value = mono_value_box(domain, mono_get_boolean_class(), &b);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                int32_t copy = item;
                value = mono_value_box(domain, mono_get_int32_class(), &copy);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                int64_t copy = item;
                value = mono_value_box(domain, mono_get_int64_class(), &copy);
            } else if constexpr (std::is_same_v<T, double>) {
                double copy = item;
                value = mono_value_box(domain, mono_get_double_class(), &copy);
            } else if constexpr (std::is_same_v<T, std::string>) {
                value = reinterpret_cast<MonoObject*>(Engine::ToManagedString(item));
            } else if constexpr (std::is_same_v<T, Engine::Object*>) {
                value = FaceObject(item);
            }
        },
        v);
}

// The way back goes by id, not by pointer: the face gives the packed id, and the engine looks up
// what lives under it now. An id that finds nothing, or an object that is not a GameObject, gives
// nullptr, as does one whose destruction has begun.
Engine::GameObject* Result<Engine::GameObject*>::From(MonoObject* result) {
    if (!result) return nullptr;
    void* args[] = {result};
    MonoObject* boxed = FaceCall("Crossings", "ObjectId", 1, args);
    // The id comes back boxed; unboxing gives an address inside that managed object, so the number
    // is copied out at once.
    const int64_t id = *static_cast<int64_t*>(mono_object_unbox(boxed));
    auto* object =
        dynamic_cast<Engine::GameObject*>(Engine::Object::Find(FaceCalls::UnpackObjectId(id)));
    return object && !object->destroying() ? object : nullptr;
}

}  // namespace Downloader::ManagedCall
