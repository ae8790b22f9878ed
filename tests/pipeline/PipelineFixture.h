#pragma once
// A pipeline test's world: a fresh runtime (manual clock, temporary W and P), a release folder
// served by the real content server on a loopback port, a packaged channel file that points the
// client at it, the facade initialised, and a watcher of the step and forced-update events.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "boot/ActionMain.h"
#include "boot/EnumText.h"
#include "boot/TimerMgr.h"
#include "devserver/ContentServer.h"
#include "net/NetControl.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"
#include "tests/support/TestRuntime.h"

namespace Testing {

// A manifest's text listing `entries` (key, value) in order.
inline std::string Manifest(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text = R"({"AssetsBundleMD5List":[)";
    for (size_t i = 0; i < entries.size(); ++i)
        text += std::string(i ? "," : "") + R"({"key":")" + entries[i].first + R"(","value":")" +
                entries[i].second + "\"}";
    return text + "]}";
}

// Binary content that no status text, stale file or other file of a test can pass for.
inline std::string Bytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint32_t state = 2166136261u ^ seed;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class PipelineTest : public RuntimeTest {
public:
    PipelineTest() : server({.root = release.path()}) {
        auto error = server.Start();
        if (error) ADD_FAILURE() << error->message;
        base = server.baseUrl();
        if (base.ends_with('/')) base.pop_back();
        Keep(Downloader::ActionMain::OnChangeGameStep.Subscribe(
            Downloader::HandlerId::Of(this, 1),
            [this](Downloader::eGameStep step) { steps.push_back(Downloader::ToLogText(step)); }));
        Keep(Downloader::ActionMain::OnForcedUpdating.Subscribe(
            Downloader::HandlerId::Of(this, 2), [this] { steps.push_back("forced update"); }));
    }

    void TearDown() override {
        RuntimeTest::TearDown();  // routines end before the stages they run on
        Downloader::AssetBundleMgr::DestroyInstance();
        Downloader::ExternalAssetBundleDownLoader::DestroyInstance();
        Downloader::NetControl::DestroyInstance();
    }

    // The release side: ServerConfig.json at the root, manifests under the version.
    void ServeConfig(const std::string& extraMembers = "", const std::string& version = "v1") {
        WriteFile(release.path() / "ServerConfig.json",
                  R"({"version":")" + version + R"(","resurl":")" + base + R"(","serverUrl":")" +
                      base + R"(/api/","productId":"42")" + extraMembers + "}");
    }
    void ServeManifest(const std::string& text, const std::string& version = "v1") {
        WriteFile(release.path() / version / "MD5" / "MD5Diff.json", text);
    }
    void ServeExternalManifest(const std::string& text, const std::string& version = "v1") {
        WriteFile(release.path() / version / "MD5" / "ExternalMD5Diff.json", text);
    }
    void PackageChannel(const std::string& cdnUrl) {
        WriteFile(P() / "cdn_config.json",
                  R"({"channelId":"ch7","cdnExtend":"x","cdnUrl":")" + cdnUrl + R"("})");
    }
    // The facade as the boot driver sets it up before its first frame.
    void Initial() { Downloader::AssetBundleMgr::Instance().Initial(); }
    Downloader::AssetBundleMgr& Mgr() { return Downloader::AssetBundleMgr::Instance(); }

    // Runs frames until a step or the forced update was raised, within `limit` of real time.
    bool UntilSteps(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return PumpUntil([&] { return steps.size() >= count; }, limit);
    }
    // A boot that has nothing to download, run up to the logic's step: the server and W hold
    // `manifest` and the external `external`, the configuration and the manifests are read and
    // the archives opened, and AppDomainInital has been raised.
    void BootToTheLogicStep(const std::string& manifest, const std::string& external) {
        PackageChannel(base);
        ServeConfig();
        ServeManifest(manifest);
        ServeExternalManifest(external);
        WriteFile(W() / "MD5" / "MD5Diff.json", manifest);
        WriteFile(W() / "MD5" / "ExternalMD5Diff.json", external);
        Initial();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(UntilSteps(1));
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(UntilSteps(2));
        Mgr().ABLoader()->Run();
        ASSERT_TRUE(UntilSteps(3));
        ASSERT_EQ(steps.back(), "AppDomainInital");
    }
    // Infos and errors in order, those containing `fragment`.
    std::vector<std::string> LinesWith(const std::string& fragment) const {
        std::vector<std::string> out;
        for (auto& line : log.Lines())
            if (line.text.find(fragment) != std::string::npos) out.push_back(line.text);
        return out;
    }
    // The server answers `status` (with a short text body) for paths under `prefix`, for the
    // first `times` requests or, with 0, always.
    static App::Fault StatusFault(std::string prefix, int status, int times = 0) {
        App::Fault fault;
        fault.prefix = std::move(prefix);
        fault.status = status;
        if (times > 0) fault.times = times;
        return fault;
    }
    size_t RequestsFor(const std::string& path) const {
        size_t n = 0;
        for (auto& r : server.Requests()) n += r.path == path;
        return n;
    }

    TempDir release;
    App::ContentServer server;
    std::string base;
    std::vector<std::string> steps;
};

}  // namespace Testing
