// The loading screen during a real update: the archives come from the content server on
// loopback at a throttled rate, the frames run on the manual clock, and the screen's download
// line and main bar are read at every frame of the download.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "boot/TimerMgr.h"
#include "engine/core/Md5.h"
#include "loading/LoadingUITemplate.h"
#include "pipeline/DownLoadManager.h"
#include "pipeline/MD5Diff.h"
#include "tests/loading/LoadingFixture.h"

namespace {

using Downloader::ByteProgress;
using Downloader::LoadingUI;
using Testing::WriteFile;

// What one frame of the download showed.
struct Shown {
    std::string text;
    float bar = 0;
    ByteProgress bytes;
    int numStep = 0;
};

class LoadingDownloadTest : public Testing::LoadingTest {
public:
    void SetUp() override {
        auto& settings = Downloader::DownLoadManager::Instance().Settings;
        settings.fragmentSize = 4096;
        // One file after the other: b's answer comes only once a is done.
        settings.maxInFlight = 1;
    }
    void TearDown() override {
        LoadingTest::TearDown();
        Downloader::DownLoadManager::DestroyInstance();
    }

    // Release v1 with the archives a (large, throttled) and b, their companions and the set file;
    // its manifest gives the archives' sizes or not.
    void ServeRelease(bool sizes) {
        unsigned seed = 0;
        for (const char* name : {"a", "b", "AssetBundles"}) {
            served[name] = Testing::Bytes(name == std::string("a") ? 160000 : 20000, ++seed);
            served[std::string(name) + ".manifest"] = std::string("companion of ") + name;
        }
        for (auto& [name, bytes] : served)
            WriteFile(release.path() / "v1" / "AssetBundles" / name, bytes);
        Downloader::MD5Diff manifest;
        for (const char* name : {"a", "b"}) {
            manifest.AssetsBundleMD5List.push_back({name, Engine::Md5::Of(served[name])});
            if (sizes) manifest.AssetsBundleMD5List.back().size = served[name].size();
        }
        PackageChannel(base);
        ServeConfig();
        ServeManifest(Downloader::WriteManifest(manifest));
        ServeExternalManifest(Testing::Manifest({}));
        server.SetFaults({*App::ParseFault("/v1/AssetBundles/a:rate=120000")});
    }
    uint64_t ArchiveBytes() { return served["a"].size() + served["b"].size(); }
    uint64_t AllBytes() {
        uint64_t all = 0;
        for (auto& [name, bytes] : served) all += bytes.size();
        return all;
    }

    // Boots the pipeline with the screen up to the download, and reads the screen at every
    // frame from the download's start to the step after it.
    std::vector<Shown> Download() {
        Screen();
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        EXPECT_TRUE(UntilSteps(1));
        Mgr().Md5Config()->Run();
        EXPECT_TRUE(UntilSteps(2));
        EXPECT_EQ(steps.back(), "DownLoadAssetBundle");
        Mgr().DownLoad()->Run();
        std::vector<Shown> frames;
        EXPECT_TRUE(PumpUntil([&] {
            if (const auto bytes = Mgr().DownLoad()->Bytes())
                frames.push_back({View().downloadText, View().mainBar, *bytes, Progress().numStep});
            return steps.back() == "LoadAssetBundle";
        }));
        return frames;
    }

    std::map<std::string, std::string> served;
};

// Whether the bar stayed within the part of the download's share its bytes had reached (plus
// the frame's one creep of 0.01), and rose inside that share before the end. The bar never goes
// back, while the bytes may (a file tried again starts its count anew, a total grows as answers
// announce their lengths): it is held to the furthest part reached so far.
void ExpectTheBarFollowsTheBytes(const std::vector<Shown>& frames) {
    bool roseBeforeTheEnd = false;
    double reached = 0;
    for (const Shown& frame : frames) {
        const int from = frame.numStep - 3;
        const double part =
            frame.bytes.total ? double(frame.bytes.done) / double(frame.bytes.total) : 0.0;
        reached = std::max(reached, part);
        EXPECT_LE(frame.bar, (from + 3 * reached) * 0.1 + 0.01 + 1e-5)
            << "done " << frame.bytes.done << " of " << frame.bytes.total;
        if (frame.bytes.done < frame.bytes.total * 3 / 4 &&
            frame.bar > static_cast<float>(from) * 0.1f + 0.05f)
            roseBeforeTheEnd = true;
    }
    EXPECT_TRUE(roseBeforeTheEnd) << "the bar waited for the end of the download";
}

TEST_F(LoadingDownloadTest, TheLineAndTheBarMoveWithTheBytesOfAManifestWithSizes) {
    ServeRelease(true);
    const std::vector<Shown> frames = Download();
    ASSERT_GT(frames.size(), 30u);

    // The total is known before the first byte: both archives, b not asked for yet.
    auto first = std::find_if(frames.begin(), frames.end(),
                              [](const Shown& f) { return f.bytes.total > 0; });
    ASSERT_NE(first, frames.end());
    EXPECT_GE(first->bytes.total, ArchiveBytes());
    EXPECT_LE(frames.back().bytes.total, AllBytes());

    std::set<std::string> texts;
    bool bytesOnly = false, withSpeed = false;
    for (const Shown& frame : frames) {
        if (frame.text.empty()) continue;
        texts.insert(frame.text);
        EXPECT_NE(frame.text.find(" / "), std::string::npos) << frame.text;
        const bool speed = frame.text.find("B/s") != std::string::npos;
        const bool left = frame.text.find(" left") != std::string::npos;
        EXPECT_TRUE(speed || !left) << "time left without a speed: " << frame.text;
        if (!speed) {
            EXPECT_FALSE(withSpeed) << "the speed went unknown again: " << frame.text;
        }
        bytesOnly = bytesOnly || !speed;
        withSpeed = withSpeed || (speed && left);
    }
    EXPECT_TRUE(bytesOnly) << "the first half second shows bytes only";
    EXPECT_TRUE(withSpeed) << "then the speed and the time left";
    EXPECT_GE(texts.size(), 5u) << "the line moves with the bytes";
    ExpectTheBarFollowsTheBytes(frames);

    // After the download the line is empty, and the next step's target is the design's.
    clock().Frame();
    EXPECT_EQ(View().downloadText, "");
    EXPECT_EQ(Progress().numStep, 5);
}

TEST_F(LoadingDownloadTest, AManifestWithoutSizesTotalsTheAnswersLengths) {
    ServeRelease(false);
    const std::vector<Shown> frames = Download();
    ASSERT_GT(frames.size(), 30u);
    auto first = std::find_if(frames.begin(), frames.end(),
                              [](const Shown& f) { return f.bytes.total > 0; });
    ASSERT_NE(first, frames.end());
    EXPECT_LT(first->bytes.total, ArchiveBytes()) << "b has not answered yet";
    // a has answered by the time its bytes arrive; the files after it come in fast.
    EXPECT_GE(frames.back().bytes.total, served["a"].size());
    EXPECT_LE(frames.back().bytes.total, AllBytes());
    size_t shown = 0;
    for (auto frame = first; frame != frames.end(); ++frame) {
        EXPECT_FALSE(frame->text.empty()) << "a total is known once a file has answered";
        shown += frame->text.find(" / ") != std::string::npos;
    }
    EXPECT_GT(shown, 0u);
    ExpectTheBarFollowsTheBytes(frames);
}

TEST_F(LoadingDownloadTest, ATemplateWithoutTheLineShowsNothingNewAndTheBarStillFollows) {
    std::string restyled(Downloader::DefaultLoadingUITemplate());
    const std::string line = R"(,
        {"name": "TextDownload", "components": [{"type": "Text"}]})";
    const size_t at = restyled.find(line);
    ASSERT_NE(at, std::string::npos);
    restyled.erase(at, line.size());
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile), restyled);
    ServeRelease(true);
    const std::vector<Shown> frames = Download();
    ASSERT_GT(frames.size(), 30u);
    for (const Shown& frame : frames) EXPECT_EQ(frame.text, "");
    EXPECT_FALSE(Screen().gameObject().FindChild(LoadingUI::PathTextDownload));
    EXPECT_FALSE(WarningWith("TextDownload")) << "an optional part is not asked for";
    EXPECT_EQ(log.Errors(), std::vector<std::string>{});
    ExpectTheBarFollowsTheBytes(frames);
}

}  // namespace
