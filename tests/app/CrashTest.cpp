// Kills the real client with SIGKILL at random moments of an update and starts it again, as a
// phone that runs out of battery would. After every kill, the local manifest must name no
// digest that its file does not have; and a run that is left alone must finish the update.
//
// HOTBOOT_CRASH_ROUNDS sets the number of kills (default 6; scripts/crash-loop.sh runs many).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <random>

#include "devserver/ContentServer.h"
#include "engine/core/Md5.h"
#include "pipeline/MD5Diff.h"
#include "tests/support/TestRuntime.h"

// Runs the client as a child process against an in-process content server and checks the files it
// leaves behind. The fixture first publishes a release and the client's package config, then slows
// the archive downloads. Each round spawns the client, watches the server's request list to choose
// the moment of the kill, reaps the process and compares the local manifest with the files. All
// rounds share one client directory, so each starts from what the last one left, and a final run
// without slowdown must bring the directory up to the release.
extern char** environ;

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

// A run is told to stop after 30 s (--seconds); one that outlives this is stuck, and is killed.
constexpr std::chrono::seconds ClientLimit{60};

class CrashTest : public ::testing::Test {
public:
    // The server must start before its base URL is read, because that URL is written into both
    // config files below.
    CrashTest() : server({.root = release.path()}) {
        if (auto error = server.Start()) ADD_FAILURE() << error->message;
        base = server.baseUrl();
        if (base.ends_with('/')) base.pop_back();
        WriteFile(client.path() / "P" / "cdn_config.json",
                  R"({"channelId":"c","cdnExtend":"","cdnUrl":")" + base + R"("})");
        WriteFile(release.path() / "ServerConfig.json",
                  R"({"version":"v1","resurl":")" + base + R"("})");
        WriteFile(release.path() / "v1" / "MD5" / "ExternalMD5Diff.json",
                  R"({"AssetsBundleMD5List":[]})");
        std::string manifest = R"({"AssetsBundleMD5List":[)";
        for (int i = 0; i < 6; ++i) {
            const std::string name = "ab" + std::to_string(i);
            std::string bytes(96 * 1024, '\0');
            // Seeding with the index gives each bundle different bytes that are the same in every
            // test run, so only the kill moments vary.
            std::mt19937 random(static_cast<unsigned>(i));
            for (char& c : bytes) c = static_cast<char>(random());
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
            WriteFile(release.path() / "v1" / "AssetBundles" / (name + ".manifest"), "of " + name);
            manifest += std::string(i ? "," : "") + R"({"key":")" + name + R"(","value":")" +
                        Engine::Md5::Of(bytes) + "\"}";
        }
        // These two files get no entry in the manifest, so ExpectManifestHonest never compares
        // their bytes.
        WriteFile(release.path() / "v1" / "AssetBundles" / "AssetBundles", "set");
        WriteFile(release.path() / "v1" / "AssetBundles" / "AssetBundles.manifest", "of set");
        remoteManifest = manifest + "]}";
        WriteFile(release.path() / "v1" / "MD5" / "MD5Diff.json", remoteManifest);
        // A slow link, so that kills land inside transfers as well as between them.
        App::Fault slow;
        slow.prefix = "/v1/AssetBundles/";
        slow.rate = 600 * 1024;
        server.SetFaults({slow});
    }

    pid_t Spawn(const std::string& logName) {
        const char* binary = std::getenv("HOTBOOT_BINARY");
        if (!binary) ADD_FAILURE() << "HOTBOOT_BINARY is not set (ctest sets it)";
        const std::string data = (client.path() / "W").string(),
                          package = (client.path() / "P").string();
        const std::string log = (client.path() / logName).string();
        std::vector<std::string> args = {binary ? binary : "hotboot",
                                         "run",
                                         "--data",
                                         data,
                                         "--package",
                                         package,
                                         "--log",
                                         log,
                                         "--start-at",
                                         "GetServerConfig",
                                         "--until",
                                         "LoadAssetBundle",
                                         "--seconds",
                                         "30",
                                         "--no-tty"};
        // The pointers refer to the strings in args, so args must not change or go away before
        // posix_spawn returns. The null entry ends the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only descriptor 2 is redirected; the client's messages are read back from the --log file
        // instead.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Every entry of the local manifest matches its file on disk.
    void ExpectManifestHonest(const std::string& when) {
        const auto path = client.path() / "W" / "MD5" / "MD5Diff.json";
        // A kill may come before the first manifest is written. With no manifest nothing is
        // claimed, so this passes.
        if (!std::filesystem::exists(path)) return;
        auto read = Downloader::ReadManifest(ReadFile(path));
        ASSERT_TRUE(read) << when << ": the local manifest is unreadable: " << read.error();
        // The check goes one way: a file without an entry, such as a half-finished download, is
        // allowed, but an entry whose file differs is not.
        for (auto& entry : read->AssetsBundleMD5List)
            EXPECT_EQ(Engine::Md5::Of(ReadFile(client.path() / "W" / "AssetBundles" / entry.key)),
                      entry.value)
                << when << ": the manifest vouches for " << entry.key << " but the file differs";
    }

    // Members are built in this order and destroyed in reverse, so the release directory exists
    // before the server takes its path and outlives the server.
    Testing::TempDir release, client;
    App::ContentServer server;
    std::string base, remoteManifest;
};

TEST_F(CrashTest, KillsAtRandomMomentsNeverLeaveALyingManifestAndTheUpdateConverges) {
    const char* env = std::getenv("HOTBOOT_CRASH_ROUNDS");
    // Zero, a negative number or text that is not a number all give one round.
    const int rounds = env ? std::max(1, std::atoi(env)) : 6;
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < rounds; ++round) {
        // The count must start from zero in each round; the previous client has already been
        // reaped here.
        server.ClearRequests();
        // Kill once the server has seen a random number of archive requests (1 to 14).
        const size_t killAfter = std::uniform_int_distribution<size_t>(1, 14)(random);
        const pid_t pid = Spawn("run-" + std::to_string(round) + ".log");
        int status = 0;
        bool exited = false;
        const auto giveUp = std::chrono::steady_clock::now() + ClientLimit;
        while (!exited) {
            size_t archiveRequests = 0;
            for (auto& r : server.Requests())
                archiveRequests += r.path.starts_with("/v1/AssetBundles/");
            if (archiveRequests >= killAfter) break;
            // With WNOHANG, waitpid returns 0 while the client runs and its pid once it has been
            // reaped. After that the pid may be reused, so exited guards the kill below.
            exited = waitpid(pid, &status, WNOHANG) == pid;
            if (exited) break;
            if (std::chrono::steady_clock::now() >= giveUp) {
                ADD_FAILURE() << "round " << round << ": the client neither exited nor asked for "
                              << killAfter << " archives within 60 s";
                break;
            }
            server.WaitForRequest(std::chrono::milliseconds(2));
        }
        if (!exited) {
            kill(pid, SIGKILL);
            // Waiting for the killed process ensures that it can no longer write while the
            // manifest and files are compared.
            waitpid(pid, &status, 0);
        }
        ExpectManifestHonest("after round " + std::to_string(round));
    }

    // Left alone, the client finishes the update.
    server.ClearFaults();
    const pid_t pid = Spawn("final.log");
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + ClientLimit;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the client left alone did not exit within 60 s\n"
                   << ReadFile(client.path() / "final.log");
        }
        server.WaitForRequest(std::chrono::milliseconds(10));  // polling another process
    }
    // WEXITSTATUS has meaning only after a normal exit, so WIFEXITED is tested first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << ReadFile(client.path() / "final.log");
    // This compares the whole text, so the local manifest must equal the published one byte for
    // byte. It says nothing about the bundles, which the next call checks.
    EXPECT_EQ(ReadFile(client.path() / "W" / "MD5" / "MD5Diff.json"), remoteManifest);
    ExpectManifestHonest("at the end");
}

}  // namespace
