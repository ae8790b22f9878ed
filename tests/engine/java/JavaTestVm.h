#pragma once
// The tests' Java VM: one per test process (a process cannot have a second), created on first use
// with -Xcheck:jni, and the bridge's jars (with the desktop's stand-ins) and the tests' jar on the
// class path. Everything the VM prints is kept: -Xcheck:jni reports misuse as printed warnings,
// and a test fails on any.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "engine/java/JavaClass.h"
#include "engine/java/JavaPlayer.h"
#include "engine/java/JavaVm.h"
#include "tests/support/TestRuntime.h"

namespace Testing {

struct JavaTestVm {
    static Engine::JavaVm& Get() {
        static Engine::JavaVm& vm = Engine::JavaVm::Create({
            .classPath = std::string(BuildPaths::AndroidJar) + ":" + BuildPaths::AndroidDesktopJar +
                         ":" + BuildPaths::JavaTestJar,
            .options = {"-Xcheck:jni", "-Xmx64m"},
            .output =
                [](std::string_view text) {
                    std::lock_guard lock(mutex());
                    output().emplace_back(text);
                },
        });
        return vm;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& output() {
        static std::vector<std::string> lines;
        return lines;
    }
    // What the VM printed since the last call, as one text.
    static std::string TakeOutput() {
        std::lock_guard lock(mutex());
        std::string all;
        for (const auto& piece : output()) all += piece;
        output().clear();
        return all;
    }
};

// A runtime test with the VM up, the player's natives registered and a fresh Probe (the tests'
// Java class, tests/engine/java/org/hotboot/test/Probe.java).
class JavaTest : public RuntimeTest {
public:
    JavaTest() {
        JavaTestVm::Get();
        Engine::JavaPlayer::RegisterNatives();
        probe = Engine::JavaClass::Find("org.hotboot.test.Probe")->New();
    }
    void TearDown() override {
        RuntimeTest::TearDown();
        const std::string printed = JavaTestVm::TakeOutput();
        EXPECT_TRUE(printed.empty()) << "the JVM printed:\n" << printed;
    }

    Engine::JavaObject probe;
};

}  // namespace Testing
