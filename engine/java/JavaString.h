#pragma once
// Strings between the engine's UTF-8 and Java's UTF-16, whole: characters outside the BMP (emoji)
// travel as surrogate pairs both ways (JNI's "UTF" functions use modified UTF-8, which would
// break them). Invalid UTF-8 becomes U+FFFD. Any thread attached to the VM.
#include <jni.h>

#include <string>
#include <string_view>

#include "engine/java/JavaLocalRef.h"

namespace Engine {

// A new Java string; throws JavaError when Java cannot make it (out of memory).
JavaLocalRef<jstring> ToJavaString(JNIEnv* env, std::string_view text);
// A null string gives "".
std::string FromJavaString(JNIEnv* env, jstring text);

}  // namespace Engine
