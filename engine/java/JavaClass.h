#pragma once
// A Java class the engine uses, held by a global reference, with the IDs of the methods called on
// it cached by name and signature (a look-up costs far more than a call). Shared by the objects
// of the class that the engine holds. Any thread attached to the VM; the cache is locked.
//
//   auto player = Engine::JavaClass::Find("org.hotboot.engine.Player");
//   Engine::JavaObject activity = player->GetStaticObjectField("currentActivity",
//                                                              "java.lang.Object");
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/java/JavaArguments.h"
#include "engine/java/JavaRef.h"

namespace Engine {

class JavaObject;

class JavaClass {
public:
    // The class of that name ("org.hotboot.engine.Player" or with '/'); throws JavaError
    // (NoClassDefFoundError) when the VM has no such class. On a device a thread the engine
    // attached sees only the system's classes (JNI looks them up with the system class loader
    // there): find the app's classes on the main thread, or from a thread Java started, and keep
    // them.
    static std::shared_ptr<JavaClass> Find(std::string_view name);
    // The class of a (non-null) object.
    static std::shared_ptr<JavaClass> Of(JNIEnv* env, jobject object);

    jclass get() const { return static_cast<jclass>(_ref.get()); }
    // The class's name with dots ("android.view.Window"), for messages.
    const std::string& name() const { return _name; }

    // The instance method's ID, cached; throws JavaError (NoSuchMethodError) when the class has
    // no instance method of that name and signature.
    jmethodID MethodId(JNIEnv* env, std::string_view method, std::string_view signature);

    // A new object made by the constructor that takes these arguments (see JavaArguments.h).
    template <class... A>
    JavaObject New(const A&... args);

    // The static field of that name whose declared type is `type` ("java.lang.Object"); a null
    // field gives a null JavaObject. Throws JavaError (NoSuchFieldError) for a wrong name or type.
    JavaObject GetStaticObjectField(std::string_view field, std::string_view type);
    void SetStaticObjectField(std::string_view field, std::string_view type,
                              const JavaObject& value);

    JavaClass(JNIEnv* env, jclass local, std::string name);

private:
    jfieldID StaticFieldId(JNIEnv* env, std::string_view field, std::string_view type);
    JavaObject NewWith(JNIEnv* env, std::string_view signature, const jvalue* args);

    JavaRef _ref;
    std::string _name;
    std::mutex _mutex;
    std::unordered_map<std::string, jmethodID> _methods;  // by name + signature
};

}  // namespace Engine

#include "engine/java/JavaObject.h"

namespace Engine {

template <class... A>
JavaObject JavaClass::New(const A&... args) {
    static const std::string signature = JavaMethodSignature<void, A...>();
    JNIEnv* env = JavaVm::Instance().Env();
    JavaArguments arguments(env);
    (arguments.Add(args), ...);
    return NewWith(env, signature, arguments.values());
}

}  // namespace Engine
