// The loading screen on a terminal, watched as a person watches it: the real binary boots a
// published release inside tmux, and the pane is captured while it downloads, while the bar
// waits for the logic, and when a forced update stops the boot. What the pane shows is compared
// with what the scene held (the loading screen's lines in the run's log).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "app/PublishCommand.h"
#include "devserver/ContentServer.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

class TerminalBootTest : public ::testing::Test {
protected:
    TerminalBootTest() : server({.root = release.path()}) {
        if (auto error = server.Start()) ADD_FAILURE() << error->message;
        base = server.baseUrl();
        if (base.ends_with('/')) base.pop_back();
        session = "hotboot-test-" + std::to_string(getpid());
    }
    ~TerminalBootTest() override {
        std::system(("tmux kill-session -t " + session + " 2>/dev/null").c_str());
    }
    void SetUp() override {
        if (std::system("tmux -V >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
    }

    // Publishes the content folder as v1 with the configuration template `config`.
    void Publish(const std::string& config) {
        // A logic that never says its data has arrived: the bar rests short of its end.
        const std::filesystem::path source = dir.path() / "Logic.cs";
        WriteFile(source,
                  "namespace Logic { public static class LogicMain { public static void "
                  "LoginMainInitial() { Engine.Log.Info(\"waiting logic: entry\"); } } }");
        std::filesystem::create_directories(content.path() / "dll");
        ASSERT_EQ(std::system(("mcs -nologo -target:library -out:'" +
                               (content.path() / "dll" / "Logic.dll").string() + "' -r:'" +
                               HOTBOOT_MANAGED_DIR "/Hotboot.dll' '" + source.string() + "'")
                                  .c_str()),
                  0);
        WriteFile(dir.path() / "config.json", config);
        App::PublishOptions options;
        options.source = content.path();
        options.out = release.path();
        options.version = "v1";
        options.resurl = base;
        options.config = dir.path() / "config.json";
        options.package = dir.path() / "P";
        if (auto error = App::Publish(options)) FAIL() << *error;
    }
    // Starts `hotboot run` on the android platform in a tmux pane of 100 x 40.
    void Start() {
        const std::string run =
            std::string(std::getenv("HOTBOOT_BINARY")) + " run --platform android --package '" +
            (dir.path() / "P").string() + "' --data '" + (dir.path() / "W").string() + "' --log '" +
            Log() + "' --seconds 60";
        ASSERT_EQ(std::system(("tmux new-session -d -s " + session + " -x 100 -y 40 \"" + run +
                               "; sleep 60\"")
                                  .c_str()),
                  0);
    }
    std::string Pane() { return Capture("tmux capture-pane -p -t " + session); }
    // The pane once `shows` holds for it, within 30 s; the last capture otherwise.
    std::string WaitFor(const std::function<bool(const std::string&)>& shows) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        std::string pane;
        while (std::chrono::steady_clock::now() < deadline) {
            pane = Pane();
            if (shows(pane)) return pane;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling another process
        }
        ADD_FAILURE() << "the pane never showed what was waited for:\n" << pane;
        return pane;
    }
    std::string Log() const { return (dir.path() / "run.log").string(); }
    // The last value the loading screen's percentage text was given, as the log has it.
    std::string LastPercent() {
        const std::string log = ReadFile(Log());
        const std::string key = "LoadingUI textSliderNum:";
        const size_t at = log.rfind(key);
        if (at == std::string::npos) return "";
        return log.substr(at + key.size(), log.find('\n', at) - at - key.size());
    }

    Testing::TempDir dir, content, release;
    App::ContentServer server;
    std::string base, session;
};

TEST_F(TerminalBootTest, ThePaneShowsTheDownloadThenTheBarWaitingForTheLogic) {
    // One archive large enough to take a while at the server's rate.
    std::string noise(400 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    WriteFile(content.path() / "big" / "noise.bin", noise);
    ASSERT_NO_FATAL_FAILURE(Publish(R"({"serverUrl":")" + base + R"(/"})"));
    server.SetFaults({*App::ParseFault("/v1/AssetBundles/big:rate=100000")});
    ASSERT_NO_FATAL_FAILURE(Start());

    const std::string downloading = WaitFor([](const std::string& pane) {
        return pane.find("step: DownLoadAssetBundleWait") != std::string::npos &&
               pane.find("download: ") != std::string::npos;
    });
    EXPECT_NE(downloading.find("hotboot \xE2\x80\x94 loading screen"), std::string::npos);
    EXPECT_NE(downloading.find("\xE2\x96\x88"), std::string::npos) << "the bar is drawn";

    // The logic never raises OnNetDataGetOver: the bar rests where the steps put it.
    const std::string waiting = WaitFor([](const std::string& pane) {
        return pane.find("step: AppDomainInitalWait") != std::string::npos &&
               pane.find("GamingLoop") != std::string::npos;
    });
    // Let the bar reach its rest: the scene's text unchanged for a second once it is past 80 %.
    // A sanitizer build on a loaded machine can stall a second short of it (the process is not
    // scheduled, or the terminal takes its output slowly), so a pause below 80 is not the rest;
    // a bar that never gets there fails after 30 s.
    std::string rest = LastPercent();
    auto percent = [](const std::string& text) { return text.empty() ? -1 : std::stoi(text); };
    for (int same = 0, polls = 0; (same < 10 || percent(rest) < 80) && polls < 300; ++polls) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // polling another process
        const std::string now = LastPercent();
        same = now == rest ? same + 1 : 0;
        rest = now;
    }
    ASSERT_FALSE(rest.empty());
    EXPECT_GE(std::stoi(rest), 80);
    EXPECT_LT(std::stoi(rest), 90);
    const std::string settled = WaitFor(
        [&](const std::string& pane) { return pane.find("] " + rest) != std::string::npos; });
    EXPECT_NE(settled.find("] " + rest), std::string::npos) << rest << "\n" << settled;
    EXPECT_EQ(settled.find("the loading is over"), std::string::npos) << settled;
}

TEST_F(TerminalBootTest, AForcedUpdateShowsTheDialogWithItsTextAndAddress) {
    WriteFile(content.path() / "ui" / "title.txt", "Welcome");
    // This package's build (3) is on the list of builds that must update.
    ASSERT_NO_FATAL_FAILURE(
        Publish(R"({"serverUrl":")" + base + R"(/","updateList":"1,3","updateUrl":")" + base +
                R"(/apk/","updateExplain":"A new version is out: please update."})"));
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string dialog = WaitFor([](const std::string& pane) {
        return pane.find("forced update") != std::string::npos &&
               pane.find("opens ") != std::string::npos;
    });
    EXPECT_NE(dialog.find("A new version is out: please update."), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("opens " + base + "/apk/desktop.apk"), std::string::npos) << dialog;
    // Enter presses the dialog's button: the address shown is the one opened.
    ASSERT_EQ(std::system(("tmux send-keys -t " + session + " Enter").c_str()), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadFile(Log()).find("OpenURL: " + base + "/apk/desktop.apk") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling another process
    EXPECT_NE(ReadFile(Log()).find("OpenURL: " + base + "/apk/desktop.apk"), std::string::npos)
        << ReadFile(Log());
}

}  // namespace
