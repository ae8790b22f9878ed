/*
 * Converts strings by way of UTF-16 code units, with explicit lengths in both directions, so an
 * embedded zero character does not cut a text short.
 */
#include "engine/java/JavaString.h"

#include "engine/core/Utf8.h"
#include "engine/java/JavaError.h"

namespace Engine {

// The pointer casts below between the two types rely on this.
static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is a UTF-16 code unit");

JavaLocalRef<jstring> ToJavaString(JNIEnv* env, std::string_view text) {
    std::u16string utf16 = Utf8ToUtf16(text);
    jstring made = env->NewString(reinterpret_cast<const jchar*>(utf16.data()),
                                  static_cast<jsize>(utf16.size()));
    ThrowIfJavaException(env, "making a Java string");
    return {env, made};
}

std::string FromJavaString(JNIEnv* env, jstring text) {
    if (!text) return {};
    // Counts UTF-16 units, not characters: one emoji outside the BMP counts as 2, which is what
    // the view below needs.
    const jsize length = env->GetStringLength(text);
    const jchar* chars = env->GetStringChars(text, nullptr);
    ThrowIfJavaException(env, "reading a Java string");
    if (!chars) throw JavaError("a Java string could not be read");
    std::string utf8 = Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(chars), static_cast<size_t>(length)));
    // The text has been copied into utf8 by now; chars must not be used after this.
    env->ReleaseStringChars(text, chars);
    return utf8;
}

}  // namespace Engine
