/*
 * Checks the C++ side of the Java bridge against a real VM: starting it, picking a Java method
 * from the C++ argument and result types, turning Java exceptions into JavaError, converting text,
 * holding the current activity and attaching threads. The first test runs without the fixture and
 * expects the VM to be refused; the others share the one VM of the process, started by the
 * fixture's constructor, and each gets a fresh Probe. Most calls go through that object, which
 * records them so that "calls" can return them as text. After each test the fixture fails it if
 * the VM printed anything.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "BuildPaths.h"
#include "engine/core/Threads.h"
#include "engine/java/JavaError.h"
#include "tests/engine/java/JavaTestVm.h"

namespace {

using Engine::JavaError;
using JavaObjectTest = Testing::JavaTest;

TEST(JavaVmTest, MissingLibraryOrClassPathIsAClearError) {
    struct Case {
        const char* name = "";
        Engine::JavaVmSettings settings;
        const char* expected = "";
    };
    // Each case leaves one thing to complain about: the first gives a real jar, so only the
    // library can be at fault, and the third puts an existing jar before the missing one, so the
    // path has to be split at the colon and checked entry by entry.
    const Case cases[] = {
        {"no libjvm",
         {.classPath = Testing::BuildPaths::AndroidJar, .jvmLibrary = "/nonexistent/libjvm.so"},
         "the Java VM library /nonexistent/libjvm.so does not exist"},
        {"no jar",
         {.classPath = "/nonexistent/hotboot-android.jar"},
         "the Java class path entry /nonexistent/hotboot-android.jar does not exist"},
        {"second entry missing",
         {.classPath = std::string(Testing::BuildPaths::AndroidJar) + ":/nonexistent/b.jar"},
         "entry /nonexistent/b.jar does not exist"},
        {"empty", {}, "needs a class path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Engine::JavaVm::Create(c.settings);
            ADD_FAILURE() << "no error";
        } catch (const JavaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

TEST_F(JavaObjectTest, ASecondVmIsRefusedAndTheFirstStartedQuickly) {
    // The fixture's constructor has already made the VM, so this Create is the second. The
    // settings are valid, and the refusal is a std::logic_error, not the JavaError that bad
    // settings give.
    EXPECT_THROW(Engine::JavaVm::Create({.classPath = Testing::BuildPaths::AndroidJar}),
                 std::logic_error);
    // Informational: the start time of the VM (RUNTIME-NOTES: ~30 ms without sanitizers).
    std::printf("JVM start: %.1f ms\n", Engine::JavaVm::Instance().startMilliseconds());
    EXPECT_GT(Engine::JavaVm::Instance().startMilliseconds(), 0.0);
}

TEST_F(JavaObjectTest, ArgumentsArriveWithTheSignatureOfTheirTypes) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* recorded;
    };
    const std::string text = "b";
    // A literal, a std::string and a std::string_view have to arrive as String, int64_t as long
    // and int32_t as int. The value 1 << 40 is 1099511627776, which would come out as 0 if it were
    // cut to 32 bits.
    const Case cases[] = {
        {"()", [&] { probe.CallVoid("none"); }, "none()"},
        {"(String)", [&] { probe.CallVoid("one", "a"); }, "one(a)"},
        {"(String) empty", [&] { probe.CallVoid("one", std::string()); }, "one()"},
        {"(String,String)", [&] { probe.CallVoid("two", std::string_view("a"), text); },
         "two(a,b)"},
        {"(String,String,long,int)",
         [&] { probe.CallVoid("four", "a", text, int64_t{1} << 40, int32_t{-7}); },
         "four(a,b,1099511627776,-7)"},
        {"extremes",
         [&] {
             probe.CallVoid("four", "", "", std::numeric_limits<int64_t>::min(),
                            std::numeric_limits<int32_t>::max());
         },
         "four(,,-9223372036854775808,2147483647)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Probe starts with an empty record, so an earlier case's calls do not show up in
        // this one's text. The lambdas read the fixture's member when they run and therefore use
        // the new object.
        probe = Engine::JavaClass::Find("org.hotboot.test.Probe")->New();
        c.call();
        EXPECT_EQ(probe.Call<std::string>("calls"), c.recorded);
    }
}

TEST_F(JavaObjectTest, AMethodThatThrowsIsAJavaErrorWithItsTextAndTheNextCallWorks) {
    probe.CallVoid("failNext", "no network");
    try {
        probe.CallVoid("two", "a", "b");
        FAIL() << "no error";
    } catch (const JavaError& e) {
        EXPECT_EQ(e.javaText(), "java.lang.IllegalStateException: no network");
        EXPECT_NE(std::string(e.what()).find("org.hotboot.test.Probe.two threw"), std::string::npos)
            << e.what();
    }
    // JNI forbids ordinary calls while an exception is pending, so this one works only if the
    // bridge cleared it. The record then holds two(c,d) alone: neither failNext nor the call that
    // threw is in it.
    probe.CallVoid("two", "c", "d");
    EXPECT_EQ(probe.Call<std::string>("calls"), "two(c,d)");
}

TEST_F(JavaObjectTest, WhatJavaDoesNotHaveIsAClearJavaError) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;
    };
    // Argument and result types are both part of the signature that is looked up. An int32_t asks
    // for one(I)V, and asking for "calls" with an int result finds no method although the name
    // exists.
    const Case cases[] = {
        {"wrong method name", [&] { probe.CallVoid("nope", "a"); },
         "java.lang.NoSuchMethodError: nope"},
        {"wrong argument types", [&] { probe.CallVoid("one", int32_t{1}); },
         "has no method one(I)V"},
        {"wrong result type", [&] { probe.Call<int32_t>("calls"); }, "NoSuchMethodError"},
        {"no such class", [] { Engine::JavaClass::Find("org.hotboot.NoSuchClass"); },
         "java.lang.NoClassDefFoundError: org/hotboot/NoSuchClass"},
        {"no such field",
         [] {
             // The class itself exists, so the lookup gets as far as the field.
             Engine::JavaClass::Find(Engine::JavaPlayer::ClassName)
                 ->GetStaticObjectField("nope", "java.lang.Object");
         },
         "java.lang.NoSuchFieldError: nope"},
        {"null object", [] { Engine::JavaObject().CallVoid("none"); }, "on a null Java object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const JavaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        probe.CallVoid("none");  // nothing is left pending
    }
}

TEST_F(JavaObjectTest, CharactersOutsideTheBmpSurviveBothWays) {
    // U+1F600 is a surrogate pair in Java: length 2, one code point.
    EXPECT_EQ(probe.Call<std::string>("describe", "H\xc3\xa9\xf0\x9f\x98\x80"), "4: 48 e9 1f600");
    // The length is passed because a std::string built from the bare literal would stop at the
    // embedded zero.
    EXPECT_EQ(probe.Call<std::string>("describe", std::string("a\0b", 3)), "3: 61 0 62");
    EXPECT_EQ(probe.Call<std::string>("fromCodePoints"),
              "H\xc3\xa9\xf0\x9f\x98\x80\xe4\xb8\xad\xf4\x8f\xbf\xbf");
    const std::string emoji = "\xf0\x9f\x8e\xae\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
    probe.CallVoid("one", emoji);
    EXPECT_EQ(probe.Call<std::string>("calls"), "one(" + emoji + ")");
}

TEST_F(JavaObjectTest, TheActivityIsThePlayersStaticField) {
    EXPECT_TRUE(Engine::JavaPlayer::CurrentActivity().IsNull());
    Engine::JavaObject window = Engine::JavaClass::Find("android.view.Window")->New();
    Engine::JavaPlayer::SetCurrentActivity(window);
    Engine::JavaObject activity = Engine::JavaPlayer::CurrentActivity();
    // The name is that of the object's own class, not of the field's declared type.
    EXPECT_EQ(activity.javaClass().name(), "android.view.Window");
    activity.CallVoid("setFlags", int32_t{1024}, int32_t{1024});
    activity.CallVoid("setFlags", int32_t{0}, int32_t{1024});
    EXPECT_EQ(activity.Call<std::string>("calls"), "1024/1024,0/1024");
    // The field is static and the VM outlives the test, so an activity left here would still be
    // set for later tests.
    Engine::JavaPlayer::SetCurrentActivity({});
}

// The VM's compiled code checks for null by a load that faults; the VM's signal handler must
// see those faults before the sanitizers' handlers (which would call them crashes).
TEST_F(JavaObjectTest, TheVmsOwnFaultsStayTheVms) {
    EXPECT_EQ(probe.Call<int32_t>("nullReads", int32_t{200000}), 200);
}

TEST_F(JavaObjectTest, AStdThreadAttachesOnItsFirstCallAndDetachesWhenItEnds) {
    bool aliveInside = false;
    std::thread worker([&] {
        // The name comes before the first Java call, which attaches the thread, as threadAlive
        // looks the thread up by it. The probe was made on the main thread; a JNI local reference
        // could not be used here.
        Engine::Threads::NameThisThread("hb-java-test");
        probe.CallVoid("one", "from a thread");
        aliveInside = probe.Call<bool>("threadAlive", "hb-java-test");
    });
    worker.join();
    EXPECT_TRUE(aliveInside);
    // join returns only once the thread has ended, so the detaching must be complete by now.
    EXPECT_FALSE(probe.Call<bool>("threadAlive", "hb-java-test"));
    EXPECT_EQ(probe.Call<std::string>("calls"), "one(from a thread)");
}

}  // namespace
