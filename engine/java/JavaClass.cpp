/*
 * Wraps one Java class for use through JNI: finding it by name or from an object, looking up its
 * members, reading and writing static object fields, and constructing instances. Find and Of
 * create the wrapper, and the other operations go through MethodId or StaticFieldId to get the ID
 * that JNI needs. Calls that can leave a Java exception pending are followed by
 * ThrowIfJavaException, because JNI allows hardly any further call while one is pending.
 */
#include "engine/java/JavaClass.h"

#include <algorithm>

#include "engine/java/JavaError.h"

namespace Engine {
namespace {

// "org.hotboot.engine.Player" → "org/hotboot/engine/Player"
std::string SlashedName(std::string_view name) {
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '.', '/');
    return slashed;
}

// Brings names to the form that Class.getName returns, so wrappers made by Find and by Of carry
// the same spelling.
std::string DottedName(std::string_view name) {
    std::string dotted(name);
    std::replace(dotted.begin(), dotted.end(), '/', '.');
    return dotted;
}

// "java.lang.Object" → "Ljava/lang/Object;"; a signature already ("I", "[B", "L...;") stays.
std::string FieldSignature(std::string_view type) {
    // Both ends are tested for the "L...;" form: a class named "Lamp" starts with L but has no
    // semicolon, so it is still wrapped, to "LLamp;".
    if (type.size() == 1 || type.starts_with('[') || (type.starts_with('L') && type.ends_with(';')))
        return std::string(type);
    return "L" + SlashedName(type) + ";";
}

}  // namespace

JavaClass::JavaClass(JNIEnv* env, jclass local, std::string name)
    : _ref(env, local), _name(std::move(name)) {}

std::shared_ptr<JavaClass> JavaClass::Find(std::string_view name) {
    JNIEnv* env = JavaVm::Instance().Env();
    // FindClass searches with the class loader of the calling Java code. On a natively created
    // thread without such a caller it uses the system loader, which does not know the
    // application's own classes.
    JavaLocalRef<jclass> found(env, env->FindClass(SlashedName(name).c_str()));
    ThrowIfJavaException(env, "no Java class " + std::string(name));
    return std::make_shared<JavaClass>(env, found.get(), DottedName(name));
}

// Wraps the object's runtime class, which may be a subclass of the type the caller has in mind.
// The class of that class object is java.lang.Class, where getName is found.
std::shared_ptr<JavaClass> JavaClass::Of(JNIEnv* env, jobject object) {
    JavaLocalRef<jclass> type(env, env->GetObjectClass(object));
    JavaLocalRef<jclass> classClass(env, env->GetObjectClass(type.get()));
    jmethodID getName = env->GetMethodID(classClass.get(), "getName", "()Ljava/lang/String;");
    // Has to run before getName is called, since a failed lookup leaves a null ID and a pending
    // exception.
    ThrowIfJavaException(env, "reading a Java object's class name");
    JavaLocalRef<jstring> name(env,
                               static_cast<jstring>(env->CallObjectMethod(type.get(), getName)));
    ThrowIfJavaException(env, "reading a Java object's class name");
    return std::make_shared<JavaClass>(env, type.get(), FromJavaString(env, name.get()));
}

// The key joins name and signature, so overloads stay apart: "add(I)V" and "add(J)V" are two
// entries. The lock is not held during the JNI lookup; two threads may both look up the same
// method, and emplace then keeps the first entry. A failed lookup throws before the insert and is
// not cached.
jmethodID JavaClass::MethodId(JNIEnv* env, std::string_view method, std::string_view signature) {
    std::string key = std::string(method) + std::string(signature);
    {
        std::lock_guard lock(_mutex);
        if (auto it = _methods.find(key); it != _methods.end()) return it->second;
    }
    jmethodID id =
        env->GetMethodID(get(), std::string(method).c_str(), std::string(signature).c_str());
    ThrowIfJavaException(env, "the Java class " + _name + " has no method " + std::string(method) +
                                  std::string(signature));
    std::lock_guard lock(_mutex);
    _methods.emplace(std::move(key), id);
    return id;
}

// Looked up anew on each call, unlike method IDs. The type may be a class name or a ready
// signature.
jfieldID JavaClass::StaticFieldId(JNIEnv* env, std::string_view field, std::string_view type) {
    jfieldID id =
        env->GetStaticFieldID(get(), std::string(field).c_str(), FieldSignature(type).c_str());
    ThrowIfJavaException(env, "the Java class " + _name + " has no static field " +
                                  std::string(field) + " of type " + std::string(type));
    return id;
}

// The field has to be of a reference type, because GetStaticObjectField does not read primitives.
JavaObject JavaClass::GetStaticObjectField(std::string_view field, std::string_view type) {
    JNIEnv* env = JavaVm::Instance().Env();
    jfieldID id = StaticFieldId(env, field, type);
    JavaLocalRef<jobject> value(env, env->GetStaticObjectField(get(), id));
    ThrowIfJavaException(env, "reading the Java field " + _name + "." + std::string(field));
    return JavaObject(env, value.get());
}

void JavaClass::SetStaticObjectField(std::string_view field, std::string_view type,
                                     const JavaObject& value) {
    JNIEnv* env = JavaVm::Instance().Env();
    jfieldID id = StaticFieldId(env, field, type);
    env->SetStaticObjectField(get(), id, value.get());
    ThrowIfJavaException(env, "writing the Java field " + _name + "." + std::string(field));
}

// JNI names every constructor "<init>" and gives it the result type V, as in
// "(Ljava/lang/String;I)V". NewObjectA receives no argument count, so args has to match the
// signature in number, order and type.
JavaObject JavaClass::NewWith(JNIEnv* env, std::string_view signature, const jvalue* args) {
    jmethodID constructor = MethodId(env, "<init>", signature);
    JavaLocalRef<jobject> made(env, env->NewObjectA(get(), constructor, args));
    ThrowIfJavaException(env, "the constructor of " + _name + " threw");
    return JavaObject(env, made.get());
}

}  // namespace Engine
