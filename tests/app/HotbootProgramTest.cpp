// The hotboot program as a user meets it: its exit statuses for arguments it cannot act on, its
// versions, and a publish that a signal stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "BuildPaths.h"
#include "tests/support/ReleaseKeys.h"
#include "tests/support/TestFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Testing::ReadFile;
using Testing::WriteFile;

// The real program, started with `args`, its standard output and error going to files.
class Program {
public:
    Program(const fs::path& folder, const std::vector<std::string>& args)
        : _out(folder / "stdout"), _err(folder / "stderr") {
        const char* binary = std::getenv("HOTBOOT_BINARY");
        if (!binary) ADD_FAILURE() << "HOTBOOT_BINARY is not set (ctest sets it)";
        std::vector<std::string> all = {binary ? binary : "hotboot"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        argv.reserve(all.size() + 1);
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, _out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, _err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        EXPECT_EQ(posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (_pid > 0) Wait();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return _pid; }
    // The exit status, or minus the signal that ended it.
    int Wait() {
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    std::string Out() const { return ReadFile(_out); }
    std::string Err() const { return ReadFile(_err); }

private:
    fs::path _out, _err;
    pid_t _pid = -1;
};

// Every file under `root` by relative path, and the folders as "/".
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        tree[fs::relative(entry.path(), root).string()] =
            entry.is_regular_file() ? ReadFile(entry.path()) : "/";
    return tree;
}

class HotbootProgramTest : public ::testing::Test {
public:
    HotbootProgramTest() {
        WriteFile(Src() / "ui" / "notes.txt", "text");
        WriteFile(Src() / "dll" / "Logic.dll", "MZ logic");
        fs::create_directories(Run());
    }
    fs::path Src() const { return temp.path() / "src"; }
    fs::path Out() const { return temp.path() / "out"; }
    // Where a program's output goes: outside the folders a test compares.
    fs::path Run() const { return runs.path(); }

    Testing::TempDir temp, runs;
};

// Arguments that cannot be acted on exit 2 with every command, as the help says, with a line
// that says what is wrong; a content error exits 1 and help 0, for contrast. None changes a file.
TEST_F(HotbootProgramTest, ArgumentsThatCannotBeActedOnExit2WithEveryCommand) {
    const std::string src = Src().string(), out = Out().string();
    const std::string key = (temp.path() / "release.key").string();
    WriteFile(key, Testing::KeyAPrivate);
    WriteFile(temp.path() / "signed" / "ServerConfig.json",
              R"({"version":"1","resurl":"http://h"})");
    WriteFile(temp.path() / "signed" / "ServerConfig.json.sig", "signature");
    const std::string signedOut = (temp.path() / "signed").string();
    const std::vector<std::string> publish = {"publish", src, out, "--resurl", "http://h"};
    auto publishWith = [&](std::vector<std::string> more) {
        std::vector<std::string> args = publish;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string fragment;  // of standard error
    };
    const Case cases[] = {
        {{}, 2, "usage: hotboot <command>"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"--version", "extra"}, 2, "--version takes no arguments"},
        {{"run", "--frames", "0"}, 2, "--frames \"0\": expected a whole number >= 1"},
        {{"run", "--bogus"}, 2, "unknown option \"--bogus\""},
        {{"run", "--until"}, 2, "--until needs a value"},
        {{"run", "--activity", "x.Y"}, 2, "add --platform android"},
        {{"run", "--package", (temp.path() / "none").string(), "--data",
          (temp.path() / "none-W").string(), "--frames", "1"},
         2,
         "give --package the folder that hotboot publish --package wrote"},
        {{"serve"}, 2, "which folder?"},
        {{"serve", src, out}, 2, "one folder only"},
        {{"serve", src, "--port", "70000"}, 2, "expected a port number 0..65535"},
        {{"serve", src, "--fault", "nonsense"}, 2, "--fault"},
        {{"publish", src, out}, 2, "--version V is required"},
        {publishWith({"--version", "1", "--sign", key, "--unsigned"}), 2,
         "--unsigned and --sign say opposite things"},
        {publishWith({"--version", "1", "--release-counter", "0"}), 2, "--release-counter \"0\""},
        {publishWith({"--version", ".."}), 2, "cannot be a folder name"},
        {{"publish", (temp.path() / "none").string(), out, "--version", "1", "--resurl",
          "http://h"},
         2,
         "does not exist or is not a folder"},
        {{"publish", src, (Src() / "release").string(), "--version", "1", "--resurl", "http://h"},
         2,
         "is inside the content folder"},
        {publishWith({"--version", "1", "--sign", (temp.path() / "no.key").string()}), 2,
         "--sign " + (temp.path() / "no.key").string() + ": cannot read"},
        {publishWith({"--version", "1", "--config", (temp.path() / "no.json").string()}), 2,
         "--config " + (temp.path() / "no.json").string() + ": cannot read it"},
        {publishWith({"--version", "1", "--sign", key, "--package", (temp.path() / "P").string(),
                      "--package-keys", (temp.path() / "no.pub").string()}),
         2, "--package-keys"},
        {{"publish", src, signedOut, "--version", "2", "--resurl", "http://h"},
         2,
         "give --sign KEY to sign it, or --unsigned to drop signing on purpose"},
        {{"publish", "--help"}, 0, ""},
    };
    const auto before = Tree(temp.path());
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE("hotboot" + line);
        Program program(Run(), c.args);
        EXPECT_EQ(program.Wait(), c.status) << program.Err();
        EXPECT_NE(program.Err().find(c.fragment), std::string::npos) << program.Err();
        EXPECT_EQ(Tree(temp.path()), before) << "nothing is written";
    }
    // A content error is not an argument error.
    WriteFile(Src() / "ui" / "bg.png", "not a png");
    Program content(Run(), publishWith({"--version", "1"}));
    EXPECT_EQ(content.Wait(), 1) << content.Err();
    EXPECT_NE(content.Err().find("bg.png"), std::string::npos) << content.Err();
    EXPECT_FALSE(fs::exists(Out()));
}

// The versions: the program's, and the assembly version of the face it hosts, which is what the
// Hotboot.dll that games compile against carries.
TEST_F(HotbootProgramTest, VersionPrintsTheProgramsAndTheFacesVersions) {
    Program program(Run(), {"--version"});
    ASSERT_EQ(program.Wait(), 0) << program.Err();
    const std::string text = program.Out();
    const std::string head = "hotboot ";
    ASSERT_TRUE(text.starts_with(head)) << text;
    const std::string version = text.substr(head.size(), text.find('\n') - head.size());
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    // The face's four-part assembly version begins with the program's major.minor.
    const std::string faceHead = "managed face Hotboot.dll ";
    const size_t at = text.find(faceHead);
    ASSERT_NE(at, std::string::npos) << text;
    const std::string face = text.substr(
        at + faceHead.size(), text.find(' ', at + faceHead.size()) - at - faceHead.size());
    EXPECT_EQ(std::count(face.begin(), face.end(), '.'), 3) << face;
    EXPECT_TRUE(face.starts_with(version.substr(0, version.rfind('.')) + ".")) << face;
    // The built face carries it: its informational version attribute holds it as a serialised
    // string (prolog 01 00, the length, the characters).
    const std::string dll = ReadFile(fs::path(Testing::BuildPaths::ManagedDir) / "Hotboot.dll");
    const std::string attribute =
        std::string("\x01\x00", 2) + static_cast<char>(face.size()) + face;
    EXPECT_NE(dll.find(attribute), std::string::npos);
}

// A publish stopped by SIGINT while it writes its archives ends with exit status 130, removes
// what it staged and leaves the release it was to replace as it was.
TEST_F(HotbootProgramTest, ASignalDuringAPublishRemovesItsStageAndExits130) {
    Program first(Run(), {"publish", Src().string(), Out().string(), "--version", "1", "--resurl",
                          "http://h"});
    ASSERT_EQ(first.Wait(), 0) << first.Err();
    // Enough content that writing its archives takes a while: incompressible text, which the
    // archives deflate.
    std::uint64_t state = 88172645463325252ull;
    std::string noise(2 << 20, '\0');
    for (int archive = 0; archive < 12; ++archive) {
        for (char& c : noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            c = static_cast<char>(state);
        }
        WriteFile(Src() / ("big" + std::to_string(archive)) / "noise.bin", noise);
    }
    const auto before = Tree(temp.path());
    Program publish(Run(), {"publish", Src().string(), Out().string(), "--version", "2", "--resurl",
                            "http://h"});
    // The stage appears once the content has been read; the archives are written into it.
    auto staged = [&] {
        for (const auto& entry : fs::directory_iterator(temp.path()))
            if (entry.path().filename().string().starts_with(".out.publishing-")) return true;
        return false;
    };
    while (!staged()) {
        int status = 0;
        ASSERT_EQ(::waitpid(publish.pid(), &status, WNOHANG), 0) << "it ended before staging";
        ::sched_yield();
    }
    ASSERT_EQ(::kill(publish.pid(), SIGINT), 0);
    EXPECT_EQ(publish.Wait(), 130) << publish.Err();
    EXPECT_NE(publish.Err().find("interrupted before the release moved into place"),
              std::string::npos)
        << publish.Err();
    EXPECT_FALSE(staged());
    EXPECT_EQ(Tree(temp.path()), before);
}

}  // namespace
