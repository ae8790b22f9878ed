/*
 * Runs the first-run copy, which takes the packaged configuration, manifest and archives from P()
 * to W(), and checks the files, log lines, game step and stored flag it leaves. Each test prepares
 * or damages the folders or the flag, calls Initial() to build the facade, then starts LocalCopy()
 * and pumps frames until a step is recorded. The flag decides the path: with it set, the copy is
 * skipped and only the step follows. The last test asks just whether there is work to do, without
 * running the copy.
 */
#include <gtest/gtest.h>

#include <functional>
#include <semaphore>

#include "engine/io/Preferences.h"
#include "tests/pipeline/PipelineFixture.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

using Strings = std::vector<std::string>;

class AssetBundleCopyLocalTest : public Testing::PipelineTest {
public:
    // The default initialiser of `manifest` has run before this body, although the member is
    // declared further down, so the package can be written from it here.
    AssetBundleCopyLocalTest() {
        WriteFile(P() / "ServerConfig.json", R"({"version":"packaged"})");
        WriteFile(P() / "MD5" / "MD5Diff.json", manifest);
        // Each file ends in a NUL and a 0x01 byte, given with an explicit length of 2 because a
        // plain C string would stop at the NUL. A copy that treats the content as text would then
        // differ from its source.
        for (const char* name :
             {"a", "a.manifest", "b", "b.manifest", "AssetBundles", "AssetBundles.manifest"})
            WriteFile(P() / "AssetBundles" / name,
                      std::string("bytes of ") + name + std::string("\0\x01", 2));
    }
    // A failed ASSERT_TRUE returns from this helper only; the calling test goes on to its own
    // checks.
    void Copy() {
        Initial();
        Mgr().LocalCopy()->Run();
        ASSERT_TRUE(UntilSteps(1));
    }
    // Tests that the key is present, whatever its value.
    bool Flag() { return runtime().Service<Engine::Preferences>().HasKey("CopeFileSuccess"); }

    const std::string manifest =
        R"({"AssetsBundleMD5List":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})";
};

TEST_F(AssetBundleCopyLocalTest, CopiesInOrderThenRaisesTheStepBeforeStoringTheFlag) {
    // Much longer than the packaged a, so an overwrite without truncation would leave a tail of x
    // and fail the comparison below.
    WriteFile(W() / "AssetBundles" / "a", std::string(100000, 'x'));  // replaced, not appended to
    // Starts as true so that the check fails if the handler is never called.
    bool flagAtStep = true;
    const Engine::Subscription watchStep = Downloader::ActionMain::OnChangeGameStep.Subscribe(
        Downloader::HandlerId::Of(this, 7), [&](Downloader::eGameStep) { flagAtStep = Flag(); });
    Copy();
    EXPECT_EQ(steps, Strings{"GetServerConfig"});
    EXPECT_FALSE(flagAtStep) << "the step comes before the flag";
    EXPECT_TRUE(Flag());
    EXPECT_EQ(
        Mgr().LocalCopy()->StreamCopyFileArray(),
        (Strings{"a", "a.manifest", "b", "b.manifest", "AssetBundles", "AssetBundles.manifest"}));
    // The trailing space in the prefix picks the lines that carry a path and leaves out the
    // "AssetBunle:" ones. The name is what follows the last slash.
    Strings copied;
    for (auto& line : LinesWith("ReadWrite Stream AssetBunle "))
        copied.push_back(line.substr(line.rfind('/') + 1));
    EXPECT_EQ(copied, Mgr().LocalCopy()->StreamCopyFileArray());
    for (auto& name : Mgr().LocalCopy()->StreamCopyFileArray())
        EXPECT_EQ(ReadFile(W() / "AssetBundles" / name), ReadFile(P() / "AssetBundles" / name))
            << name;
    EXPECT_EQ(ReadFile(W() / "MD5" / "MD5Diff.json"), manifest);
    EXPECT_EQ(ReadFile(W() / "ServerConfig.json"), R"({"version":"packaged"})");
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_FALSE(std::filesystem::exists(W() / "AssetBundles" / "a.tmp")) << "no temp file is left";
}

// An archive's write runs on the background thread: while that thread is held, frames go on and
// the copy waits for it; once it is free, the copy completes.
TEST_F(AssetBundleCopyLocalTest, TheFramesDoNotWaitForAnArchivesWrite) {
    // Starts at zero, so the job queued next blocks the background thread until the release. The
    // checks before that release are EXPECTs, which do not return early and leave the thread held.
    std::binary_semaphore held{0};
    runtime().RunInBackground([&] { held.acquire(); });
    Initial();
    Mgr().LocalCopy()->Run();
    EXPECT_FALSE(PumpUntil([&] { return log.Contains("ReadWrite Stream AssetBunle:"); },
                           std::chrono::milliseconds(300)))
        << "no archive is reported copied while the background thread is held";
    EXPECT_TRUE(
        log.Contains("ReadWrite Stream AssetBunle " + (P() / "AssetBundles" / "a").string()))
        << "the frames went on: the first archive was read";
    EXPECT_TRUE(steps.empty());
    held.release();
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_TRUE(Flag());
    for (auto& name : Mgr().LocalCopy()->StreamCopyFileArray())
        EXPECT_EQ(ReadFile(W() / "AssetBundles" / name), ReadFile(P() / "AssetBundles" / name))
            << name;
}

TEST_F(AssetBundleCopyLocalTest, WithTheFlagNothingIsCopiedAndTheStepComesAfterATenthOfASecond) {
    runtime().Service<Engine::Preferences>().SetInt("CopeFileSuccess", 1);
    // With W() gone, the two folders checked below can only come from this start.
    std::filesystem::remove_all(W());
    Initial();
    Mgr().LocalCopy()->Run();
    EXPECT_TRUE(std::filesystem::is_directory(W() / "MD5"));
    EXPECT_TRUE(std::filesystem::is_directory(W() / "AssetBundles"));
    // 0.075 s is still short of the tenth of a second; the next advance brings the total to 0.125
    // s, past it.
    clock().Seconds(0.075, 0.025);
    EXPECT_TRUE(steps.empty());
    clock().Seconds(0.05, 0.025);
    EXPECT_EQ(steps, Strings{"GetServerConfig"});
    EXPECT_TRUE(std::filesystem::is_empty(W() / "AssetBundles"));
    EXPECT_FALSE(log.Contains("ReadWrite Stream"));
}

TEST_F(AssetBundleCopyLocalTest, MissingOrBadSourcesAreLoggedAndTheSequenceGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        Strings errors;
        size_t archivesCopied;
    };
    // The full package gives six files: a, b and the set file, each with its companion. One
    // missing archive leaves five, while an absent or refused manifest leaves none, as no list of
    // names can be had from it.
    const Case cases[] = {
        {"no server configuration",
         [&] { std::filesystem::remove(P() / "ServerConfig.json"); },
         {"ReadWrite Stream ServerConfig error."},
         6},
        {"no manifest",
         [&] { std::filesystem::remove(P() / "MD5" / "MD5Diff.json"); },
         {"ReadWrite Stream MD5Config error."},
         0},
        {"a manifest naming a path",
         [&] {
             WriteFile(P() / "MD5" / "MD5Diff.json",
                       R"({"AssetsBundleMD5List":[{"key":"../../etc","value":"1"}]})");
         },
         {"ReadWrite Stream MD5Config error. "},
         0},
        {"one archive missing",
         [&] { std::filesystem::remove(P() / "AssetBundles" / "b"); },
         {"ReadWrite Stream AssetBunle error."},
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must look like a first start: a flag left from the previous case would skip
        // the copy, and a step left in the list would end the wait in Copy() at once.
        Downloader::AssetBundleMgr::DestroyInstance();
        runtime().Service<Engine::Preferences>().DeleteAll();
        std::filesystem::remove_all(W());
        steps.clear();
        log.Clear();
        c.damage();
        Copy();
        Strings errors;
        // Errors are cut to the length of the expected text, so details after it are ignored. An
        // additional error still fails, because the whole lists are compared.
        for (auto& e : log.Errors()) errors.push_back(e.substr(0, c.errors[0].size()));
        EXPECT_EQ(errors, c.errors);
        size_t copied = 0;
        for (auto& entry : std::filesystem::directory_iterator(W() / "AssetBundles"))
            copied += entry.is_regular_file();
        EXPECT_EQ(copied, c.archivesCopied);
        EXPECT_TRUE(Flag()) << "a lost source is not copied again later";
        // Restore the package for the next case.
        WriteFile(P() / "ServerConfig.json", R"({"version":"packaged"})");
        WriteFile(P() / "MD5" / "MD5Diff.json", manifest);
        WriteFile(P() / "AssetBundles" / "b", std::string("bytes of b") + std::string("\0\x01", 2));
    }
}

// Unlike a missing source, which still sets the flag, a failed write leaves it unset, so the next
// start can repeat the copy.
TEST_F(AssetBundleCopyLocalTest, ADestinationThatCannotBeWrittenLeavesTheFlagUnsetForTheNextStart) {
    std::filesystem::create_directories(W() / "AssetBundles" /
                                        "b");  // a folder where the file goes
    Copy();
    EXPECT_EQ(steps, Strings{"GetServerConfig"})
        << "the boot goes on; the download fetches what is missing";
    EXPECT_FALSE(Flag());
    EXPECT_TRUE(log.Contains("First-run copy: cannot write " + W().string() + "/AssetBundles/b"));
    EXPECT_TRUE(log.Contains("tried again at the next start"));
}

// The road enters at the copy only when the package holds a manifest and archives that no
// earlier start has copied.
TEST_F(AssetBundleCopyLocalTest, ThereIsWorkOnlyForAPackageWithAManifestAndArchivesNotYetCopied) {
    const struct {
        const char* name;
        std::function<void()> change;
        bool work;
    } cases[] = {
        {"a full package", [] {}, true},
        {"the copy was made",
         [&] { runtime().Service<Engine::Preferences>().SetInt("CopeFileSuccess", 1); }, false},
        {"an empty manifest", [&] { WriteFile(P() / "MD5" / "MD5Diff.json", ""); }, false},
        {"no manifest", [&] { std::filesystem::remove_all(P() / "MD5"); }, false},
        {"no archive",
         [&] {
             // Leaves the folder present but empty, which is a different case from the missing
             // folder below.
             std::filesystem::remove_all(P() / "AssetBundles");
             std::filesystem::create_directories(P() / "AssetBundles");
         },
         false},
        {"no archive folder", [&] { std::filesystem::remove_all(P() / "AssetBundles"); }, false},
    };
    // One facade serves all the cases, so HasWorkToDo() has to look at the flag and the package
    // afresh on each call.
    Initial();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(Mgr().LocalCopy()->HasWorkToDo(), c.work);
        // The full package again.
        runtime().Service<Engine::Preferences>().DeleteKey("CopeFileSuccess");
        WriteFile(P() / "MD5" / "MD5Diff.json", manifest);
        // Only a is put back, without its binary tail; that is enough here, since no case runs the
        // copy.
        WriteFile(P() / "AssetBundles" / "a", "bytes of a");
    }
}

}  // namespace
