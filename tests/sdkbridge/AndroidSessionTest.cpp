/*
 * Starts sessions with good and bad activity classes in a real JVM and checks the error text of
 * the bad ones. StartError hands a class name to a session that lives only inside its try block
 * and returns the text of the JavaError, which the tests then search. The VM and its output buffer
 * are shared by the whole process, so TearDown empties the buffer and fails the test that left
 * text in it. The jar test at the end needs neither the fixture nor a session.
 */
#include "sdkbridge/AndroidSession.h"

#include <gtest/gtest.h>

#include "engine/java/JavaError.h"
#include "engine/java/JavaVm.h"
#include "tests/sdkbridge/AndroidTestSession.h"

namespace {

using Platform::And::AndroidSession;
using Testing::SdkTestVm;

class AndroidSessionErrors : public Testing::RuntimeTest {
public:
    AndroidSessionErrors() : RuntimeTest(Engine::RuntimePlatform::Android) {}
    void TearDown() override {
        // The base class is torn down first, so that anything the VM prints meanwhile is still
        // caught by the check below.
        RuntimeTest::TearDown();
        const std::string printed = SdkTestVm::TakeOutput();
        EXPECT_TRUE(printed.empty()) << "the JVM printed:\n" << printed;
    }

    // The error of a session of `activityClass`; "" when it starts.
    std::string StartError(const std::string& activityClass) {
        try {
            // A session that does start is destroyed at the end of this block, so success leaves
            // nothing behind. An exception other than JavaError passes through and fails the test.
            AndroidSession session(runtime(), SdkTestVm::Settings(activityClass));
        } catch (const Engine::JavaError& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(AndroidSessionErrors, TheDevActivityStartsAsTheCurrentActivityUntilTheSessionEnds) {
    {
        AndroidSession session(runtime(), SdkTestVm::Settings());
        JNIEnv* env = Engine::JavaVm::Instance().Env();
        // Two JNI references to one object may differ as pointers, so the VM is asked whether they
        // are the same.
        EXPECT_TRUE(env->IsSameObject(Engine::JavaPlayer::CurrentActivity().get(),
                                      session.activity().get()));
    }
    EXPECT_TRUE(Engine::JavaPlayer::CurrentActivity().IsNull());
}

TEST_F(AndroidSessionErrors, AClassNotOnTheClassPathIsOneClearError) {
    const std::string error = StartError("com.studio.Missing");
    EXPECT_NE(error.find("the activity class com.studio.Missing is not on the Java class path"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("--class-path"), std::string::npos) << error;
    // C++ runs no destructor for an object whose constructor threw, so the failing constructor
    // itself must leave no current activity.
    EXPECT_TRUE(Engine::JavaPlayer::CurrentActivity().IsNull());
}

TEST_F(AndroidSessionErrors, AClassWithoutTheWholeCallTableNamesEveryMissingMethod) {
    const std::string error = StartError("org.hotboot.test.sdk.PartialActivity");
    // It has InitAnd, LoginSdk and runOnUiThread; AddCalendarEvent and getWindow are wrong.
    EXPECT_NE(error.find("org.hotboot.test.sdk.PartialActivity lacks 32 method(s) of the Android "
                         "call table"),
              std::string::npos)
        << error;
    // The first two are the ones the class has in a wrong form; they must be listed just like the
    // absent ones.
    for (const char* missing :
         {"void AddCalendarEvent(String, String, long, int)", "android.view.Window getWindow()",
          "void GetDeviceBrand(String, String)", "void LogoutSdk()",
          "void WXSendUrl(String, String, String, int)", "void ShareSdk(String)"})
        EXPECT_NE(error.find(missing), std::string::npos) << missing;
    for (const char* present :
         {"void InitAnd(String, String)", "void LoginSdk()", "runOnUiThread(Runnable)"})
        EXPECT_EQ(error.find(present), std::string::npos) << present;
    EXPECT_TRUE(Engine::JavaPlayer::CurrentActivity().IsNull());
}

TEST_F(AndroidSessionErrors, AClassWithoutANoArgumentConstructorOrWhoseConstructorThrows) {
    EXPECT_NE(StartError("org.hotboot.test.sdk.ArgumentActivity")
                  .find("org.hotboot.test.sdk.ArgumentActivity has no no-argument constructor"),
              std::string::npos);
    // A constructor that throws must pass on the Java exception's class and message.
    const std::string error = StartError("org.hotboot.test.sdk.FailingActivity");
    EXPECT_NE(error.find("the activity org.hotboot.test.sdk.FailingActivity could not be made: "
                         "java.lang.IllegalStateException: studio activity fails to start"),
              std::string::npos)
        << error;
    EXPECT_TRUE(Engine::JavaPlayer::CurrentActivity().IsNull());
}

TEST(AndroidSessionJars, AFolderWithoutTheProjectsJarsNamesThemAndWhatToDo) {
    try {
        AndroidSession::ProjectClassPath("/nonexistent/android");
        // FAIL returns from the test and throws no JavaError, so the catch below cannot hide it.
        FAIL() << "no error";
    } catch (const Engine::JavaError& e) {
        EXPECT_STREQ(
            e.what(),
            "the folder /nonexistent/android lacks the project's jars hotboot-android.jar, "
            "hotboot-android-desktop.jar, hotboot-android-dev.jar (build the project, or "
            "set HOTBOOT_ANDROID_JARS to the folder that holds them)");
    }
    // The test program finds the build's jars beside it.
    EXPECT_NO_THROW(AndroidSession::ProjectClassPath(AndroidSession::JarFolder()));
}

}  // namespace
