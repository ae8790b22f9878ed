#include "sdkbridge/AndControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "engine/java/JavaClass.h"
#include "engine/java/JavaError.h"
#include "engine/java/JavaRunnable.h"
#include "engine/java/JavaVm.h"
#include "sdkbridge/AndCalls.h"
#include "tests/sdkbridge/AndroidTestSession.h"

namespace {

using Platform::And::AndControl;
using Testing::AndroidTest;
using Testing::DesktopTest;
using Testing::DevRecord;
namespace Json = Engine::Json;

// Four bytes in UTF-8 but a surrogate pair in Java's UTF-16. JNI's modified UTF-8 writes it as six
// bytes, so text handed over without conversion would not arrive the same.
const std::string Smile = "\xf0\x9f\x98\x80";  // U+1F600, outside the BMP
// Two characters of three bytes each, inside the BMP, where UTF-8 and JNI's modified UTF-8 agree.
const std::string Chinese = "\xe4\xb8\xad\xe6\x96\x87";

// One operation and the single record line it must add. A row without a method must add none, and
// its args are then not read.
struct Case {
    // Shown in the failure trace only; rows that repeat an operation add what sets them apart
    // after a comma.
    const char* operation;
    // Takes the control as a parameter, so the same row runs under either fixture with that test's
    // own control.
    std::function<void(AndControl&)> run;
    const char* method;  // nullptr: no call
    std::string args;    // the record's arguments as JSON
};

// Every operation of the call table except the status-bar change (its own tests below).
std::vector<Case> CallTable() {
    // The raw string is closed around Smile because escapes are not processed inside it. The time,
    // 1735000000000, does not fit 32 bits, so it must cross as a Java long.
    const std::string calendar = R"({"title":"Raid )" + Smile +
                                 R"(","des":"at nine","time":1735000000000,"previousDate":3})";
    // The table fits only a control built with "SDKMgr" and "OnJavaCB", since some rows expect
    // these names as arguments. JSON null makes the wx operations and ShareSdk do nothing, while
    // the calendar operation refuses it, as BadMessages shows. ShareSdk passes on the exact text
    // it was given, blanks and escapes included.
    return {
        {"GetDeviceBrandByAnd", [](AndControl& c) { c.GetDeviceBrandByAnd(); }, "GetDeviceBrand",
         R"(["SDKMgr","OnJavaCB"])"},
        {"GetCutLauguageByAnd", [](AndControl& c) { c.GetCutLauguageByAnd(); }, "GetCutLauguage",
         R"(["SDKMgr","OnJavaCB"])"},
        {"GetCutDeviceByAnd", [](AndControl& c) { c.GetCutDeviceByAnd("DeviceCB"); },
         "openApiGetDeviceInfo", R"(["SDKMgr","DeviceCB"])"},
        {"InitSDKByAnd", [](AndControl& c) { c.InitSDKByAnd(); }, "InitAnd",
         R"(["SDKMgr","OnJavaCB"])"},
        {"LoginSDKByAnd", [](AndControl& c) { c.LoginSDKByAnd(); }, "LoginSdk", "[]"},
        {"LogoutSDKByAnd", [](AndControl& c) { c.LogoutSDKByAnd(); }, "LogoutSdk", "[]"},
        {"ExitSDKByAnd", [](AndControl& c) { c.ExitSDKByAnd(); }, "ExitSdk", "[]"},
        {"RealNameAuthSDKByAnd", [](AndControl& c) { c.RealNameAuthSDKByAnd(); }, nullptr, ""},
        {"SetUserExtDataByAnd",
         [](AndControl& c) { c.SetUserExtDataByAnd(R"({"ACTION":"hotupdate"})"); },
         "SetUserExtData", R"(["{\"ACTION\":\"hotupdate\"}"])"},
        {"ShopingByAnd", [](AndControl& c) { c.ShopingByAnd("order-7"); }, "ShopingSdk",
         R"(["order-7"])"},
        {"ReStartAppByAnd", [](AndControl& c) { c.ReStartAppByAnd(); }, nullptr, ""},
        {"WVLoadURLLotteryByAnd", [](AndControl& c) { c.WVLoadURLLotteryByAnd("http://l/"); },
         "WV_LoadURL_Lottery", R"(["http://l/"])"},
        {"WVLoadURLCenterByAnd", [](AndControl& c) { c.WVLoadURLCenterByAnd("http://c/"); },
         "WV_LoadURL_Center", R"(["http://c/"])"},
        {"WVLoadURLHomePageByAnd", [](AndControl& c) { c.WVLoadURLHomePageByAnd("http://h/"); },
         "WV_LoadURL_HomePage", R"(["http://h/"])"},
        {"StartGetPermissionCalendarAndTips",
         [](AndControl& c) { c.StartGetPermissionCalendarAndTips(); }, "StartGetPermissionCalendar",
         "[]"},
        {"StartGetPermissionCalendar", [](AndControl& c) { c.StartGetPermissionCalendar(); },
         "StartRequestPermissionCalendar", "[]"},
        {"DeleteCalendarEvent", [](AndControl& c) { c.DeleteCalendarEvent("ev-1"); },
         "DeleteCalendarEvent", R"(["ev-1"])"},
        {"DeleteCalendarEventByTitle", [](AndControl& c) { c.DeleteCalendarEventByTitle("Raid"); },
         "DeleteCalendarEventByTitle", R"(["Raid"])"},
        {"AddCalendarEventByAnd, integers as numbers",
         [calendar](AndControl& c) { c.AddCalendarEventByAnd(calendar); }, "AddCalendarEvent",
         R"(["Raid )" + Smile + R"(","at nine",1735000000000,3])"},
        {"AddCalendarEventByAnd, integers as strings of digits",
         [](AndControl& c) {
             // The members come in reverse order, so they must be found by name; Java still gets
             // title, des, time, previousDate. The strings "-2" and "1735000000000" must arrive as
             // numbers.
             c.AddCalendarEventByAnd(
                 R"({"previousDate":"-2","time":"1735000000000","des":"d","title":"t"})");
         },
         "AddCalendarEvent", R"(["t","d",1735000000000,-2])"},
        {"AddCalendarEventByAnd, the 64-bit and 32-bit limits",
         [](AndControl& c) {
             // The lowest 64-bit and the highest 32-bit value must still pass. In BadMessages a
             // previousDate of 2147483648, one more than here, is refused.
             c.AddCalendarEventByAnd(
                 R"({"title":"t","des":"d","time":-9223372036854775808,"previousDate":2147483647})");
         },
         "AddCalendarEvent", R"(["t","d",-9223372036854775808,2147483647])"},
        {"InstallApkByAnd", [](AndControl& c) { c.InstallApkByAnd("/sdcard/a.apk"); }, "InstallApk",
         R"(["/sdcard/a.apk"])"},
        {"IsAppInstalledByAnd", [](AndControl& c) { c.IsAppInstalledByAnd("com.x"); },
         "IsAppInstalled", R"(["com.x"])"},
        {"StartAnotherAppByAnd", [](AndControl& c) { c.StartAnotherAppByAnd("com.y"); },
         "StartAnotherApp", R"(["com.y"])"},
        {"StartGetPermission", [](AndControl& c) { c.StartGetPermission(); }, "StartGetPermission",
         "[]"},
        {"StartRequestPermission", [](AndControl& c) { c.StartRequestPermission(); },
         "StartRequestPermission", "[]"},
        {"OpenToNotificationSetting", [](AndControl& c) { c.OpenToNotificationSetting(); },
         "OpenToNotificationSetting", "[]"},
        {"GetIsNotifyEnabled", [](AndControl& c) { c.GetIsNotifyEnabled(); }, "GetIsNotifyEnabled",
         "[]"},
        {"GetTTChannel", [](AndControl& c) { c.GetTTChannel(); }, "GetTTChannel", "[]"},
        {"CopyTextToClipboard, outside the BMP",
         [](AndControl& c) { c.CopyTextToClipboard(Smile + " " + Chinese); }, "CopyTextToClipboard",
         "[\"" + Smile + " " + Chinese + "\"]"},
        {"SaveImageToGallery", [](AndControl& c) { c.SaveImageToGallery("img.png"); },
         "SaveImageToGallery", R"(["img.png"])"},
        {"RefreshImageToGallery", [](AndControl& c) { c.RefreshImageToGallery("img.png"); },
         "RefreshImageToGallery", R"(["img.png"])"},
        {"wxInit", [](AndControl& c) { c.wxInit("wx-app"); }, "WXInit", R"(["wx-app"])"},
        {"wxSendText",
         [](AndControl& c) { c.wxSendText(R"({"text":"hi )" + Smile + R"(","scene":1})"); },
         "WXSendText", "[\"hi " + Smile + "\",1]"},
        {"wxSendText, scene as a string",
         [](AndControl& c) { c.wxSendText(R"({"scene":"2","text":"t"})"); }, "WXSendText",
         R"(["t",2])"},
        {"wxSendText, JSON null", [](AndControl& c) { c.wxSendText("null"); }, nullptr, ""},
        {"wxSendUrl",
         [](AndControl& c) {
             // A scene of 0 is a value like any other and must not be taken for a missing member.
             c.wxSendUrl(R"({"url":"http://u/","title":"T","description":"D","scene":0})");
         },
         "WXSendUrl", R"(["http://u/","T","D",0])"},
        {"wxSendUrl, JSON null", [](AndControl& c) { c.wxSendUrl(" null "); }, nullptr, ""},
        {"wxSendImg", [](AndControl& c) { c.wxSendImg(R"({"filePath":"/p.png","scene":-1})"); },
         "WXSendImg", R"(["/p.png",-1])"},
        {"wxSendImg, JSON null", [](AndControl& c) { c.wxSendImg("null"); }, nullptr, ""},
        {"ShareSdk, the exact text", [](AndControl& c) { c.ShareSdk("{ \"a\" : 1 }"); }, "ShareSdk",
         R"(["{ \"a\" : 1 }"])"},
        {"ShareSdk, a JSON string", [](AndControl& c) { c.ShareSdk(R"("x\u0041")"); }, "ShareSdk",
         R"(["\"x\\u0041\""])"},
        {"ShareSdk, JSON null", [](AndControl& c) { c.ShareSdk("null"); }, nullptr, ""},
    };
}

// All rows share one control and one growing record, so each row is judged by what it adds.
TEST_F(AndroidTest, EveryOperationReachesItsJavaMethodWithItsArguments) {
    AndControl control("SDKMgr", "OnJavaCB");
    for (const Case& row : CallTable()) {
        SCOPED_TRACE(row.operation);
        const size_t before = record.Calls().size();
        row.run(control);
        const auto calls = record.Calls();
        // For an operation without a Java method, an unchanged count is the whole check.
        if (!row.method) {
            EXPECT_EQ(calls.size(), before);
            continue;
        }
        // Fatal, because the next line takes the last call, which must be this row's own. A
        // failure here also ends the remaining rows.
        ASSERT_EQ(calls.size(), before + 1);
        const Json::Value& call = calls.back();
        EXPECT_EQ(call.Find("method")->AsString(), row.method);
        // The expected text is parsed and written again, so its spacing does not matter, but a
        // number 2 and a string "2" still differ.
        EXPECT_EQ(Json::Write(*call.Find("args")), Json::Write(Json::Parse(row.args)));
        EXPECT_EQ(call.Find("thread")->AsString(), "main");
    }
    EXPECT_TRUE(log.Errors().empty());
}

// The call table's Java side: the dev activity, loaded in the real JVM, has every method of
// sdkbridge/AndCalls.def with the JNI signature its row's parameter types make, so a method
// renamed, dropped or given other parameters on either side fails here, not on a device.
TEST_F(AndroidTest, TheDevActivityHasEveryMethodOfTheCallTableWithItsSignature) {
    const auto activity = Engine::JavaClass::Find("org.hotboot.dev.DevActivity");
    JNIEnv* env = Engine::JavaVm::Instance().Env();
    size_t rows = 0;
    Platform::And::AndCalls::ForEach([&](const auto& row) {
        ++rows;
        SCOPED_TRACE(row.Declaration());
        jmethodID method = env->GetMethodID(activity->get(), row.name, row.Signature().c_str());
        if (env->ExceptionCheck()) env->ExceptionClear();  // NoSuchMethodError
        EXPECT_NE(method, nullptr) << "the dev activity has no such method";
    });
    EXPECT_GT(rows, 0u);
    // What a row's types make, for one row of each kind of parameter.
    EXPECT_EQ(Platform::And::AndCalls::AddCalendarEvent.Signature(),
              "(Ljava/lang/String;Ljava/lang/String;JI)V");
    EXPECT_EQ(Platform::And::AndCalls::runOnUiThread.Signature(), "(Ljava/lang/Runnable;)V");
    EXPECT_EQ(Platform::And::AndCalls::LoginSdk.Signature(), "()V");
    EXPECT_EQ(Platform::And::AndCalls::getWindow.Signature(), "()Landroid/view/Window;");
    EXPECT_EQ(Platform::And::AndCalls::WXSendUrl.Declaration(),
              "void WXSendUrl(String, String, String, int)");
}

// The rows' method and args are ignored here. The status-bar change is not in the table, so it is
// called separately.
TEST_F(DesktopTest, OffAndroidNoOperationCallsJavaAndNothingIsCached) {
    AndControl control("SDKMgr", "OnJavaCB");
    for (const Case& row : CallTable()) {
        SCOPED_TRACE(row.operation);
        row.run(control);
    }
    control.SetShowStatusBar();
    EXPECT_TRUE(record.Calls().empty()) << record.Text();
    EXPECT_TRUE(control.cachedActivity().IsNull());
}

// A message that must be refused. There is no expected result to fill in, as each row has to end
// in the same error type.
struct BadMessage {
    const char* what;
    std::function<void(AndControl&)> run;
};

// The integer rows fix the accepted form: a JSON number or a string, with decimal digits and an
// optional minus sign. So 3.0 and 1e3 are refused although their values are whole, and so is "+1".
std::vector<BadMessage> BadMessages() {
    auto calendar = [](const std::string& text) {
        // The text is captured by value because the returned lambda outlives the parameter; a
        // reference would dangle by the time a test runs the row.
        return [text](AndControl& c) { c.AddCalendarEventByAnd(text); };
    };
    // The range rows lie one step outside: 2147483648 and -2147483649 for 32 bits,
    // 9223372036854775808 for 64 bits. A change of a member's width has to move these together
    // with the limits in CallTable.
    return {
        {"malformed JSON", calendar(R"({"title":"t",)")},
        {"empty text", [](AndControl& c) { c.wxSendText(""); }},
        {"not an object", calendar("null")},
        {"an array", [](AndControl& c) { c.wxSendText(R"(["t",1])"); }},
        {"a missing member", calendar(R"({"title":"t","des":"d","time":1})")},
        {"a null member", calendar(R"({"title":null,"des":"d","time":1,"previousDate":1})")},
        {"a boolean integer",
         [](AndControl& c) { c.wxSendImg(R"({"filePath":"f","scene":true})"); }},
        {"an int beyond 32 bits",
         calendar(R"({"title":"t","des":"d","time":1,"previousDate":2147483648})")},
        {"an int string below 32 bits",
         [](AndControl& c) { c.wxSendText(R"({"text":"t","scene":"-2147483649"})"); }},
        {"a long beyond 64 bits",
         calendar(R"({"title":"t","des":"d","time":"9223372036854775808","previousDate":1})")},
        {"a fraction", calendar(R"({"title":"t","des":"d","time":1.5,"previousDate":1})")},
        {"an integer with a fraction part",
         calendar(R"({"title":"t","des":"d","time":1,"previousDate":3.0})")},
        {"an exponent", calendar(R"({"title":"t","des":"d","time":1e3,"previousDate":1})")},
        {"digits with a letter",
         [](AndControl& c) {
             // The string begins with a valid digit, so a parser that stops at the first other
             // character would wrongly read 1.
             c.wxSendUrl(R"({"url":"u","title":"t","description":"d","scene":"1a"})");
         }},
        {"a plus sign", [](AndControl& c) { c.wxSendText(R"({"text":"t","scene":"+1"})"); }},
        {"an empty string as integer",
         [](AndControl& c) { c.wxSendText(R"({"text":"t","scene":""})"); }},
        {"ShareSdk, malformed", [](AndControl& c) { c.ShareSdk("{ \"a\" : }"); }},
    };
}

TEST_F(AndroidTest, AMalformedMessageMakesNoCallAndFailsWithADecodeError) {
    AndControl control("SDKMgr", "OnJavaCB");
    for (const BadMessage& row : BadMessages()) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(row.run(control), Json::DecodeError);
    }
    EXPECT_TRUE(record.Calls().empty()) << record.Text();
    // A successful call would have filled the cache. That it is still null shows that decoding
    // comes before the activity lookup.
    EXPECT_TRUE(control.cachedActivity().IsNull());
}

// The message is decoded even where no Java call follows, so a caller's mistake shows on the
// desktop as well.
TEST_F(DesktopTest, AMalformedMessageFailsOffAndroidToo) {
    AndControl control("SDKMgr", "OnJavaCB");
    for (const BadMessage& row : BadMessages()) {
        SCOPED_TRACE(row.what);
        EXPECT_THROW(row.run(control), Json::DecodeError);
    }
}

TEST_F(AndroidTest, TheDecodeErrorNamesTheOperationAndTheMember) {
    AndControl control("SDKMgr", "OnJavaCB");
    try {
        // One above the 32-bit maximum, given as a string, so the error must quote the text as it
        // was received.
        control.wxSendText(R"({"text":"t","scene":"2147483648"})");
        FAIL() << "no error";
    } catch (const Json::DecodeError& e) {
        // Compared as a whole, so rewording the message, or changing the range it prints, breaks
        // this test.
        EXPECT_EQ(e.Reason(),
                  "wxSendText: the member \"scene\" is \"2147483648\", not a decimal integer from "
                  "-2147483648 to 2147483647");
    }
}

// Two activities with separate records show which one a call reached. Ordinary operations stay
// with the activity cached at first use, while the status-bar change takes the one that is current
// at the time.
TEST_F(AndroidTest, TheActivityIsCachedOnceAndTheStatusBarChangeLooksItUpAfreshOnTheUiThread) {
    AndControl control("SDKMgr", "OnJavaCB");
    // Building the control looks nothing up; the first operation fills the cache.
    EXPECT_TRUE(control.cachedActivity().IsNull());
    control.InitSDKByAnd();
    JNIEnv* env = Engine::JavaVm::Instance().Env();
    ASSERT_FALSE(control.cachedActivity().IsNull());
    // JNI can give several references to one object, so comparing the reference values would prove
    // nothing; IsSameObject compares the objects.
    EXPECT_TRUE(env->IsSameObject(control.cachedActivity().get(), activity().get()));

    DevRecord otherRecord;
    const Engine::JavaObject other = NewDevActivity(otherRecord, "other");
    Engine::JavaPlayer::SetCurrentActivity(other);
    // The current activity is now the other one, yet this call must still go to the cached one.
    control.LoginSDKByAnd();
    EXPECT_EQ(record.Calls("LoginSdk").size(), 1u);
    EXPECT_TRUE(otherRecord.Calls("LoginSdk").empty());

    control.SetShowStatusBar();
    // The flags are set on the UI thread after SetShowStatusBar has returned, so the record has to
    // be awaited.
    ASSERT_TRUE(PumpUntil([&] { return !otherRecord.Calls("Window.setFlags").empty(); }));
    const auto runOnUi = otherRecord.Calls("runOnUiThread");
    ASSERT_EQ(runOnUi.size(), 1u);
    // The request is made on the main thread; getWindow and setFlags, checked below, must run on
    // the UI thread.
    EXPECT_EQ(runOnUi[0].Find("thread")->AsString(), "main");
    EXPECT_EQ(Json::Write(*runOnUi[0].Find("args")), R"(["org.hotboot.engine.NativeRunnable"])");
    const auto getWindow = otherRecord.Calls("getWindow");
    ASSERT_EQ(getWindow.size(), 1u);
    EXPECT_EQ(getWindow[0].Find("thread")->AsString(), "hotboot-dev-ui");
    const auto setFlags = otherRecord.Calls("Window.setFlags");
    ASSERT_EQ(setFlags.size(), 1u);
    // The flags and the mask are the same value, so this one bit is set and the window's other
    // flags stay as they are.
    EXPECT_EQ(Json::Write(*setFlags[0].Find("args")), "[2048,2048]");
    EXPECT_EQ(setFlags[0].Find("thread")->AsString(), "hotboot-dev-ui");
    EXPECT_TRUE(record.Calls("runOnUiThread").empty());
    // The status-bar change used the other activity but must not put it in the cache.
    EXPECT_TRUE(env->IsSameObject(control.cachedActivity().get(), activity().get()));

    // A second change looks the activity up again: now the session's own.
    Engine::JavaPlayer::SetCurrentActivity(activity());
    // A new control starts with an empty cache, so the check below can show that the status-bar
    // change never fills it.
    AndControl fresh("SDKMgr", "OnJavaCB");
    fresh.SetShowStatusBar();
    ASSERT_TRUE(PumpUntil([&] { return !record.Calls("Window.setFlags").empty(); }));
    EXPECT_TRUE(fresh.cachedActivity().IsNull());
    for (const auto& error : log.Errors()) ADD_FAILURE() << error;
}

TEST_F(AndroidTest, AJavaExceptionIsAJavaErrorWithItsTextAndTheNextOperationWorks) {
    AndControl control("SDKMgr", "OnJavaCB");
    // Makes the dev activity throw from LoginSdk and leaves its other methods working.
    activity().CallVoid("setControls", "throw=LoginSdk");
    try {
        control.LoginSDKByAnd();
        FAIL() << "no error";
    } catch (const Engine::JavaError& e) {
        // The Java text is the exception's class and message; the C++ message must also name the
        // method that was called.
        EXPECT_EQ(e.javaText(),
                  "java.lang.IllegalStateException: dev activity: LoginSdk fails as asked");
        EXPECT_NE(std::string(e.what()).find("LoginSdk"), std::string::npos) << e.what();
    }
    // JNI forbids most calls while an exception is pending, so this succeeds only if the earlier
    // one was cleared.
    control.LogoutSDKByAnd();
    EXPECT_EQ(record.Calls("LogoutSdk").size(), 1u);
}

TEST_F(AndroidTest, WithoutAnActivityAnOperationFailsAndCachesNothing) {
    AndControl control("SDKMgr", "OnJavaCB");
    // An empty JavaObject stands for having no current activity.
    Engine::JavaPlayer::SetCurrentActivity(Engine::JavaObject());
    EXPECT_THROW(control.InitSDKByAnd(), Engine::JavaError);
    EXPECT_THROW(control.SetShowStatusBar(), Engine::JavaError);
    EXPECT_TRUE(control.cachedActivity().IsNull());

    // An activity without the method: the error names it.
    Engine::JavaPlayer::SetCurrentActivity(
        Engine::JavaClass::Find("org.hotboot.test.sdk.PartialActivity")->New());
    // The error must carry the name with its JNI signature: "()V" means no parameters and no
    // result.
    try {
        control.GetTTChannel();
        FAIL() << "no error";
    } catch (const Engine::JavaError& e) {
        EXPECT_NE(std::string(e.what()).find("GetTTChannel()V"), std::string::npos) << e.what();
    }
    control.InitSDKByAnd();  // the same activity has this one
    // The partial activity does not write to the session's record, so an empty record shows that
    // no call went to the session's activity.
    EXPECT_TRUE(record.Calls().empty());
}

// The status-bar change releases the activity (and the window) it looked up on both threads,
// also when a call of its own throws: afterwards nothing but the test holds the activity, so it
// can be collected once the test lets it go.
TEST_F(AndroidTest, TheStatusBarChangeReleasesItsReferencesAlsoWhenACallThrows) {
    // One place for the change to fail, and the traces this must leave.
    struct Row {
        const char* control;
        // True when the exception comes out of SetShowStatusBar itself. A failure on the UI thread
        // cannot reach that caller and becomes a log line instead.
        bool throwsOnMainThread;
        const char* uiError;  // what the UI thread's error line names; nullptr: none
        // Also true when setFlags throws, because the dev activity records the call before it
        // fails.
        bool setFlagsCalled;
    };
    // The rows follow the order of the calls, runOnUiThread, getWindow, setFlags, and end with a
    // run in which nothing throws.
    for (const Row& row : {Row{"throw=runOnUiThread", true, nullptr, false},
                           Row{"throw=getWindow", false, "getWindow fails as asked", false},
                           Row{"throw=Window.setFlags", false, "setFlags fails as asked", true},
                           Row{"", false, nullptr, true}}) {
        SCOPED_TRACE(row.control);
        // The log is shared by the rows, and each one counts its own errors.
        log.Clear();
        // Made outside the inner block, because it has to answer after everything in that block
        // has let the activity go.
        auto reachability = Engine::JavaClass::Find("org.hotboot.test.sdk.Reachability")->New();
        {
            // The block's end drops the test's own references, the control and the marker; one
            // that stayed alive would keep the activity from being collected.
            DevRecord itsRecord;
            Engine::JavaObject doomed = NewDevActivity(itsRecord, "doomed");
            doomed.CallVoid("setControls", std::string(row.control));
            reachability.CallVoid("watch", doomed);
            Engine::JavaPlayer::SetCurrentActivity(doomed);
            AndControl control("SDKMgr", "OnJavaCB");
            if (row.throwsOnMainThread)
                EXPECT_THROW(control.SetShowStatusBar(), Engine::JavaError);
            else
                control.SetShowStatusBar();

            // The UI thread runs one runnable after the other: once this one has run, the
            // status-bar change's half there has returned.
            std::atomic<bool> uiDone{false};
            // The runnable writes to uiDone through a reference, so the wait below must finish
            // before uiDone goes out of scope.
            Engine::JavaRunnable marker([&] { uiDone = true; });
            // The control that made runOnUiThread throw would also stop the marker, so it is
            // lifted first.
            if (row.throwsOnMainThread) doomed.CallVoid("setControls", "");
            doomed.CallVoid("runOnUiThread", marker);
            ASSERT_TRUE(PumpUntil([&] { return uiDone.load(); }));
            // The player holds the current activity as well; without this switch the doomed one
            // would stay reachable.
            Engine::JavaPlayer::SetCurrentActivity(activity());
            EXPECT_EQ(itsRecord.Calls("Window.setFlags").size(), row.setFlagsCalled ? 1u : 0u);
            if (row.uiError) {
                ASSERT_EQ(log.Errors().size(), 1u);
                EXPECT_NE(log.Errors()[0].find(row.uiError), std::string::npos) << log.Errors()[0];
            } else {
                EXPECT_TRUE(log.Errors().empty());
            }
        }
        // The one check for leaks: a reference left on either thread, for example on the path of a
        // throwing call, makes this false.
        EXPECT_TRUE(reachability.Call<bool>("collected"));
    }
}

// Five operations give one answer each, and the checks by index rely on the answers arriving in
// the order of the calls.
TEST_F(AndroidTest, AnswersArriveThroughSendMessageOnTheMainThread) {
    auto& answers = receiver->answers;
    AndControl control("SDKMgr", "OnJavaCB");
    control.InitSDKByAnd();
    control.LoginSDKByAnd();
    control.GetIsNotifyEnabled();
    control.GetCutDeviceByAnd("DeviceCB");
    control.GetDeviceBrandByAnd();
    // Pumps until the answers are in; they are not delivered inside the operations themselves.
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 5; }));
    const auto& a = answers;
    for (const auto& answer : a) EXPECT_TRUE(answer.onMainThread) << answer.text;
    EXPECT_EQ(a[0].method, "OnJavaCB");
    EXPECT_EQ(a[0].text, R"({"code":3,"msg":""})");
    // The login's msg is itself JSON inside a string, so it takes a second parse to reach the
    // token and the uid.
    const Json::Value login = Json::Parse(a[1].text);
    EXPECT_EQ(login.Find("code")->AsInt64(), 5);
    const Json::Value info = Json::Parse(login.Find("msg")->AsString());
    const std::string token = info.Find("accessToken")->AsString();
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(info.Find("uid")->AsString(), "dev-uid-1");
    EXPECT_EQ(info.Find("nickName")->AsString(), "Dev Player");
    EXPECT_EQ(a[2].text, R"({"code":15,"msg":"YES"})");
    // This operation names its own callback, so its answer goes to DeviceCB instead of the
    // control's OnJavaCB, and in a shape without code and msg.
    EXPECT_EQ(a[3].method, "DeviceCB");
    EXPECT_EQ(a[3].text,
              R"({"jsonString":"{\"udid\":\"dev-udid-1\",\"clientVersion\":\"1.0.0\"}"})");
    EXPECT_EQ(a[4].text, R"({"code":1,"msg":"hotboot-desktop"})");

    // The record shows the answers, the login's token hidden.
    EXPECT_EQ(record.Text().find(token), std::string::npos);
    std::vector<std::string> recorded;
    // The record mixes calls and answers; only the answers have the "answer" member.
    for (const auto& line : record.Lines())
        if (line.Find("answer")) recorded.push_back(line.Find("text")->AsString());
    ASSERT_EQ(recorded.size(), 5u);
    // The record keeps the order of the answers, so index 1 is the login again. Only the token is
    // replaced; the uid and the other answers stay readable.
    const Json::Value hidden = Json::Parse(Json::Parse(recorded[1]).Find("msg")->AsString());
    EXPECT_EQ(hidden.Find("accessToken")->AsString(), "(hidden)");
    EXPECT_EQ(hidden.Find("uid")->AsString(), "dev-uid-1");
    EXPECT_EQ(recorded[0], a[0].text);
}

// Each setControls replaces the controls before it: after never-answer, the next operation is
// answered again.
TEST_F(AndroidTest, TheDevActivitysControlsShapeItsAnswers) {
    auto& answers = receiver->answers;
    AndControl control("SDKMgr", "OnJavaCB");
    // Reads the answers when it is called, so it must be called after the wait.
    auto texts = [&] {
        std::vector<std::string> all;
        all.reserve(answers.size());
        for (const auto& answer : answers) all.push_back(answer.text);
        return all;
    };

    activity().CallVoid("setControls", "fail-init");
    control.InitSDKByAnd();
    activity().CallVoid("setControls", "never-answer");
    control.GetTTChannel();
    activity().CallVoid("setControls", "answer-twice");
    control.LogoutSDKByAnd();
    // The install call below is made without a delay, yet its answer, code 12, must come after
    // this late one, code 14: a slow answer holds back those behind it.
    activity().CallVoid("setControls", "answer-late=300");
    control.IsAppInstalledByAnd("com.x");
    activity().CallVoid("setControls", "");
    control.InstallApkByAnd("a.apk");
    // One answer from the failed init, none from never-answer, two from answer-twice, one late and
    // one plain make 5.
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 5; }));
    EXPECT_EQ(texts(),
              (std::vector<std::string>{R"({"code":4,"msg":"dev activity: init fails as asked"})",
                                        R"({"code":7,"msg":""})", R"({"code":7,"msg":""})",
                                        R"({"code":14,"msg":""})", R"({"code":12,"msg":"0"})"}));
    // The unanswered operation did reach Java; only its answer was held back.
    EXPECT_EQ(record.Calls("GetTTChannel").size(), 1u);

    try {
        // An unknown control is an error, so a misspelt one cannot quietly leave a test without
        // its effect.
        activity().CallVoid("setControls", "answer-soon");
        FAIL() << "no error";
    } catch (const Engine::JavaError& e) {
        EXPECT_NE(e.javaText().find("unknown controls [answer-soon]"), std::string::npos)
            << e.javaText();
    }
}

// Covers an activity made without a record or controls being passed to it, with both set through
// Java system properties.
TEST_F(AndroidTest, TheDevActivityTakesItsRecordAndControlsFromSystemProperties) {
    auto properties = Engine::JavaClass::Find("org.hotboot.test.sdk.SystemProperties")->New();
    const DevRecord fromProperty{W() / "from-property.record"};
    properties.CallVoid("set", "hotboot.dev.record", fromProperty.path.string());
    // Two controls in one value, separated by a comma; both must take effect.
    properties.CallVoid("set", "hotboot.dev.controls", "fail-init, answer-twice");
    const Engine::JavaObject made = Engine::JavaClass::Find("org.hotboot.dev.DevActivity")->New();
    // System properties belong to the whole process, so they are cleared before any other activity
    // is made. The activity must therefore have read them while it was constructed.
    properties.CallVoid("clear", "hotboot.dev.record");
    properties.CallVoid("clear", "hotboot.dev.controls");

    Engine::JavaPlayer::SetCurrentActivity(made);
    AndControl control("SDKMgr", "OnJavaCB");
    control.InitSDKByAnd();
    auto& answers = receiver->answers;
    // One init call gives two answers, both with the failure code 4, which shows the two controls
    // working together.
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1].text, R"({"code":4,"msg":"dev activity: init fails as asked"})");
    EXPECT_EQ(fromProperty.Calls("InitAnd").size(), 1u);
    // The session's own record stays empty, so the call went only to the file named by the
    // property.
    EXPECT_TRUE(record.Calls().empty());
}

}  // namespace
