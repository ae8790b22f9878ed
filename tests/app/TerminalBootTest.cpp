// The loading screen on a terminal, watched as a person watches it: the real binary boots a
// published release inside tmux, and the pane is captured while it downloads, while the bar
// waits for the logic, and when a forced update stops the boot. What the pane shows is compared
// with what the scene held (the loading screen's lines in the run's log). On a pseudo-terminal
// of its own, the run ends cleanly when its terminal closes or it is told to stop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include "BuildPaths.h"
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
                               Testing::BuildPaths::ManagedDir + "/Hotboot.dll' '" +
                               source.string() + "'")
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
    // Starts `hotboot run` on the android platform in a tmux pane of 100 x 40, with `args`.
    void Start(const std::string& args = "") {
        const std::string run =
            std::string(std::getenv("HOTBOOT_BINARY")) + " run --platform android --package '" +
            (dir.path() / "P").string() + "' --data '" + (dir.path() / "W").string() + "' --log '" +
            Log() + "' --seconds 60 " + args;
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
    // The percentage the loading screen's bar has come to rest at after the boot's step `step`,
    // as the run's log says it; empty when the log has not said so within 30 s.
    std::string RestAfter(const std::string& step) {
        const std::string stepLine = "LoadingUI step " + step + ",";
        const std::string rest = "LoadingUI: the bar rests at ";
        const std::string restEnd = " until the next step";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::string log = ReadFile(Log());
            const size_t stepAt = log.find(stepLine);
            const size_t at = stepAt == std::string::npos ? stepAt : log.find(rest, stepAt);
            const size_t end = at == std::string::npos ? at : log.find(restEnd, at);
            if (end != std::string::npos)
                return log.substr(at + rest.size(), end - at - rest.size());
            if (std::chrono::steady_clock::now() >= deadline) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling another process
        }
    }

    Testing::TempDir dir, content, release;
    App::ContentServer server;
    std::string base, session;
};

TEST_F(TerminalBootTest, ThePaneShowsTheDownloadThenTheBarWaitingForTheLogic) {
    // One archive that takes about 2 s at the server's rate: some twenty drawings of the pane
    // (at most one each 100 ms) show the download, whatever the machine's load.
    std::string noise(size_t{200} * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    WriteFile(content.path() / "big" / "noise.bin", noise);
    ASSERT_NO_FATAL_FAILURE(Publish(R"({"serverUrl":")" + base + R"(/"})"));
    // An install whose package holds no manifest: the whole release comes down.
    std::filesystem::remove_all(dir.path() / "P" / "MD5");
    server.SetFaults({*App::ParseFault("/v1/AssetBundles/big:rate=100000")});
    ASSERT_NO_FATAL_FAILURE(Start());

    const std::string downloading = WaitFor([](const std::string& pane) {
        return pane.find("step: DownLoadAssetBundleWait") != std::string::npos &&
               pane.find("download: ") != std::string::npos;
    });
    EXPECT_NE(downloading.find("hotboot \xE2\x80\x94 loading screen"), std::string::npos);
    EXPECT_NE(downloading.find("\xE2\x96\x88"), std::string::npos) << "the bar is drawn";
    // The screen's own download line: bytes of the total, then the speed and the time left.
    const std::string line = WaitFor([](const std::string& pane) {
        return pane.find(" KB / ") != std::string::npos && pane.find(" left") != std::string::npos;
    });
    EXPECT_NE(line.find("KB/s \xC2\xB7 "), std::string::npos) << line;

    // The logic never raises OnNetDataGetOver: the bar rests where the steps put it.
    const std::string waiting = WaitFor([](const std::string& pane) {
        return pane.find("step: AppDomainInitalWait") != std::string::npos &&
               pane.find("GamingLoop") != std::string::npos;
    });
    // The run's log says when the bar has reached the rest that the last step gave it.
    const std::string rest = RestAfter("GamingLoop");
    ASSERT_FALSE(rest.empty()) << "the bar never came to rest after GamingLoop\n"
                               << ReadFile(Log());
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

// A strings table in the chosen language: the pane shows its loading text, and when the server
// keeps failing, its reason and its Retry; the device's language (the dev activity says en) does
// not stand over the choice.
TEST_F(TerminalBootTest, ThePaneShowsTheTextsOfTheChosenLanguage) {
    ASSERT_NO_FATAL_FAILURE(Publish(R"({"serverUrl":")" + base + R"(/"})"));
    WriteFile(dir.path() / "P" / "Strings" / "fr.json",
              R"({"loading":"Chargement ","retry":"R\u00e9essayer",
                  "error.serverError":"Le serveur r\u00e9pond mal."})");
    server.SetFaults({*App::ParseFault("/ServerConfig.json:status=500")});
    ASSERT_NO_FATAL_FAILURE(Start("--language fr"));
    const std::string loading = WaitFor(
        [](const std::string& pane) { return pane.find(" Chargement ") != std::string::npos; });
    EXPECT_EQ(loading.find("\xE6\xAD\xA3\xE5\x9C\xA8"), std::string::npos) << loading;
    // The third failure in a row shows the dialog: after 5 s, then a wait of 5 to 10 s.
    const std::string dialog = WaitFor([](const std::string& pane) {
        return pane.find("Le serveur r\u00e9pond mal.") != std::string::npos;
    });
    EXPECT_NE(dialog.find("[r] R\u00e9essayer"), std::string::npos) << dialog;
}

// `hotboot run` on a pseudo-terminal of its own, as the shell of a terminal window runs it: the
// pty is the controlling terminal of the run's session, so closing the terminal (its master)
// hangs the session up, as closing the window or killing its tmux session does.
class PtyRun {
public:
    // Starts the binary with `args` on a new pty of 100 x 40.
    explicit PtyRun(const std::vector<std::string>& args) {
        _master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_master < 0 || grantpt(_master) != 0 || unlockpt(_master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        const std::string slave = ptsname(_master);
        winsize size{};
        size.ws_row = 40;
        size.ws_col = 100;
        ioctl(_master, TIOCSWINSZ, &size);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        _pid = fork();
        if (_pid == 0) {
            // Only async-signal-safe calls until exec: the test process has threads.
            setsid();
            const int terminal = open(slave.c_str(), O_RDWR);
            if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(126);
            dup2(terminal, STDIN_FILENO);
            dup2(terminal, STDOUT_FILENO);
            dup2(terminal, STDERR_FILENO);
            if (terminal > STDERR_FILENO) close(terminal);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (_pid < 0) {
            ADD_FAILURE() << "fork failed: " << std::strerror(errno);
            return;
        }
        _exited = static_cast<int>(syscall(SYS_pidfd_open, _pid, 0));
        if (_exited < 0) ADD_FAILURE() << "pidfd_open failed: " << std::strerror(errno);
    }
    ~PtyRun() {
        if (_pid > 0 && !_status) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        if (_exited >= 0) close(_exited);
        CloseTerminal();
    }

    // What the run wrote to its terminal once it holds `text`; false when the run ended or
    // `seconds` passed first.
    bool WaitForOutput(const std::string& text, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (_output.find(text) == std::string::npos) {
            if (_master < 0 || !ReadOnce(deadline)) return false;
        }
        return true;
    }
    void CloseTerminal() {
        if (_master >= 0) close(_master);
        _master = -1;
    }
    // Types `keys` at the terminal.
    bool Type(std::string_view keys) {
        return _master >= 0 &&
               write(_master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    pid_t pid() const { return _pid; }
    const std::string& output() const { return _output; }

    // The run's wait status once it has exited, within `seconds`; none if it is still running
    // then (it is killed).
    std::optional<int> WaitForExit(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!_status) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            // The terminal is drained meanwhile, so that the run never waits to write to it.
            pollfd fds[2] = {{_exited, POLLIN, 0}, {_master, POLLIN, 0}};
            const int ready = poll(fds, _master >= 0 ? 2 : 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return std::nullopt;
            if (_master >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) Drain();
            if (fds[0].revents & POLLIN) {
                int status = 0;
                if (waitpid(_pid, &status, 0) == _pid) _status = status;
            }
        }
        return _status;
    }

private:
    // Reads what the terminal has within the deadline; false at its end or the deadline.
    bool ReadOnce(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{_master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        return Drain();
    }
    bool Drain() {
        char buffer[4096];
        const ssize_t got = read(_master, buffer, sizeof buffer);
        if (got <= 0) return false;  // EIO: the run's side of the terminal is closed
        _output.append(buffer, static_cast<size_t>(got));
        return true;
    }

    int _master = -1;
    pid_t _pid = -1;
    int _exited = -1;  // a pidfd: readable once the run has exited
    std::optional<int> _status;
    std::string _output;
};

// A closed terminal, SIGTERM and Ctrl-C end an android run alike while its frames run with the
// Java VM and the logic's runtime up: the run stops between two frames and exits as for Ctrl-C
// (130, the stop named), instead of the Java VM's handler calling exit() mid-frame.
TEST_F(TerminalBootTest, AClosedTerminalSigtermAndCtrlCEndAnAndroidRunCleanly) {
    ASSERT_NO_FATAL_FAILURE(Publish(R"({"serverUrl":")" + base + R"(/"})"));
    enum class Stop { CloseTerminal, Sigterm, CtrlC };
    struct Case {
        Stop stop;
        const char* told;  // what the run's last line says, on the terminal or in the log
    };
    for (const Case& c :
         {Case{Stop::CloseTerminal, nullptr}, Case{Stop::Sigterm, "hotboot run: terminated after"},
          Case{Stop::CtrlC, "hotboot run: interrupted after"}}) {
        SCOPED_TRACE(static_cast<int>(c.stop));
        std::filesystem::remove_all(dir.path() / "W");
        PtyRun run({std::getenv("HOTBOOT_BINARY"), "run", "--platform", "android", "--package",
                    (dir.path() / "P").string(), "--data", (dir.path() / "W").string(), "--log",
                    Log(), "--seconds", "60"});
        // The logic's step: the Java VM and the managed runtime both run, frame after frame.
        ASSERT_TRUE(run.WaitForOutput("step: AppDomainInitalWait", 60)) << run.output();
        switch (c.stop) {
            case Stop::CloseTerminal:
                run.CloseTerminal();
                break;
            case Stop::Sigterm:
                kill(run.pid(), SIGTERM);
                break;
            case Stop::CtrlC:
                ASSERT_TRUE(run.Type("\x03"));
                break;
        }
        const std::optional<int> status = run.WaitForExit(30);
        ASSERT_TRUE(status) << "the run did not end within 30 s\n" << ReadFile(Log());
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                        << ReadFile(Log());
        EXPECT_EQ(WEXITSTATUS(*status), 130) << ReadFile(Log());
        EXPECT_NE(ReadFile(Log()).find("hotboot run: stopped after"), std::string::npos);
        if (c.told) {
            EXPECT_NE(run.output().find(c.told), std::string::npos) << run.output();
        }
        // The terminal as it was: the main screen back, the cursor shown.
        if (c.stop != Stop::CloseTerminal) {
            EXPECT_NE(run.output().rfind("\x1b[?25h\x1b[?1049l"), std::string::npos);
        }
    }
}

}  // namespace
