#pragma once
// The Android side's tests on a real JVM: the process's VM made by the first AndroidSession with
// -Xcheck:jni, the project's jars and the tests' own Java classes
// (tests/sdkbridge/org/hotboot/test/sdk), everything the VM prints kept (a test fails on any);
// the dev activity's record read back as JSON lines; a receiver for the answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "engine/core/Json.h"
#include "engine/core/Threads.h"
#include "engine/java/JavaClass.h"
#include "engine/java/JavaPlayer.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "sdkbridge/AndroidSession.h"
#include "tests/support/TestRuntime.h"

namespace Testing {

struct SdkTestVm {
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::string& Printed() {
        static std::string printed;
        return printed;
    }
    // What the VM printed since the last call.
    static std::string TakeOutput() {
        std::lock_guard lock(Mutex());
        return std::exchange(Printed(), {});
    }
    // The settings of every session of the tests: the first one makes the VM with them.
    static Platform::And::AndroidSessionSettings Settings(
        std::string activityClass = "org.hotboot.dev.DevActivity") {
        return {.activityClass = std::move(activityClass),
                .classPath = BuildPaths::SdkTestJar,
                .vmOptions = {"-Xcheck:jni", "-Xmx64m"},
                .vmOutput = [](std::string_view text) {
                    std::lock_guard lock(Mutex());
                    Printed() += text;
                }};
    }
};

// A dev activity's record file (one JSON object a line), read back.
struct DevRecord {
    std::filesystem::path path;

    std::string Text() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<Engine::Json::Value> Lines() const {
        std::vector<Engine::Json::Value> lines;
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(Engine::Json::Parse(line));
        return lines;
    }
    // The recorded calls ({"method", "args", "thread"}), in order.
    std::vector<Engine::Json::Value> Calls() const {
        std::vector<Engine::Json::Value> calls;
        for (auto& line : Lines())
            if (line.Find("method")) calls.push_back(std::move(line));
        return calls;
    }
    // The recorded calls of `method`.
    std::vector<Engine::Json::Value> Calls(std::string_view method) const {
        std::vector<Engine::Json::Value> calls;
        for (auto& call : Calls())
            if (call.Find("method")->AsString() == method) calls.push_back(std::move(call));
        return calls;
    }
};

// Receives the answers on the scene object "SDKMgr", as SDKMgr does.
struct AnswerReceiver : Engine::Component {
    struct Answer {
        std::string method;
        std::string text;
        bool onMainThread;
    };
    std::vector<Answer> answers;
    AnswerReceiver() {
        for (const char* method : {"OnJavaCB", "DeviceCB"})
            ExposeMessage(method, [this, method](const std::string& text) {
                answers.push_back({method, text, Engine::Threads::OnMainThread()});
            });
    }
};

// A runtime of `TestPlatform` with a dev activity as Player.currentActivity, recording to a file of
// the test's own.
template <Engine::RuntimePlatform TestPlatform>
class AndroidSessionTest : public RuntimeTest {
public:
    AndroidSessionTest() : RuntimeTest(TestPlatform) {
        session.emplace(runtime(), SdkTestVm::Settings());
        record = RecordOf(session->activity(), "activity");
        Engine::GameObject* sdkMgr = scene().CreateObject("SDKMgr");
        receiver = sdkMgr->AddComponent<AnswerReceiver>();
    }
    void TearDown() override {
        session.reset();
        RuntimeTest::TearDown();
        const std::string printed = SdkTestVm::TakeOutput();
        EXPECT_TRUE(printed.empty()) << "the JVM printed:\n" << printed;
    }

    const Engine::JavaObject& activity() const { return session->activity(); }

    // Another dev activity (not current), with a record file of its own.
    Engine::JavaObject NewDevActivity(DevRecord& itsRecord, const std::string& name) {
        Engine::JavaObject made = Engine::JavaClass::Find("org.hotboot.dev.DevActivity")->New();
        itsRecord = RecordOf(made, name);
        return made;
    }

    std::optional<Platform::And::AndroidSession> session;
    DevRecord record;
    // On the scene object "SDKMgr", to which the dev activity answers.
    AnswerReceiver* receiver = nullptr;

private:
    int _records = 0;
    DevRecord RecordOf(const Engine::JavaObject& devActivity, const std::string& name) {
        DevRecord made{W() / (name + "-" + std::to_string(++_records) + ".record")};
        devActivity.CallVoid("setRecordFile", made.path.string());
        return made;
    }
};

using AndroidTest = AndroidSessionTest<Engine::RuntimePlatform::Android>;
using DesktopTest = AndroidSessionTest<Engine::RuntimePlatform::Desktop>;

}  // namespace Testing
