// Signed releases on the client: a package with release.pub reads the configuration and the
// manifests only with good signatures and refuses an older release; one without it reads as
// before and says so once.
#include "pipeline/ReleaseVerifier.h"

#include <gtest/gtest.h>

#include <functional>

#include "boot/TimerMgr.h"
#include "engine/authoring/Ed25519Signer.h"
#include "engine/core/Base64.h"
#include "engine/core/Ed25519Keys.h"
#include "engine/core/Sha256.h"
#include "pipeline/ExternalAssetBundleDownLoader.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/ReleaseKeys.h"

namespace {

using Downloader::TimerMgr;
using Testing::Manifest;
using Testing::ReadFile;
using Testing::WriteFile;
namespace fs = std::filesystem;

using Strings = std::vector<std::string>;

// It has the form of an MD5 digest, so a manifest entry can carry it. No archive is served for it,
// as these tests stop at the download step.
const std::string ArchiveDigest = "0123456789abcdef0123456789abcdef";

class ReleaseVerifierTest : public Testing::PipelineTest {
public:
    // The release v1 with release counter `counter`, its three files signed with `key`.
    // The configuration names the manifests by their SHA-256, as the publisher writes it.
    // `members` go into the configuration before the signed ones.
    void ServeSignedRelease(std::int64_t counter, const char* key = Testing::KeyAPrivate,
                            const std::string& digest = ArchiveDigest,
                            const std::string& members = "") {
        ServeSignedManifests(counter, Manifest({{"a", digest}}), Manifest({}), key, members);
    }
    // The same with the manifests' texts as given.
    void ServeSignedManifests(std::int64_t counter, const std::string& manifest,
                              const std::string& external, const char* key = Testing::KeyAPrivate,
                              const std::string& members = "") {
        ServeConfig(members + R"(,"releaseCounter":)" + std::to_string(counter) +
                    R"(,"md5DiffSha256":")" + Engine::Sha256Hex(manifest) +
                    R"(","externalMd5DiffSha256":")" + Engine::Sha256Hex(external) + "\"");
        ServeManifest(manifest);
        ServeExternalManifest(external);
        for (const std::string& file : SignedFiles()) Sign(file, key);
    }
    Strings SignedFiles() const {
        return {release.path() / "ServerConfig.json", release.path() / "v1/MD5/MD5Diff.json",
                release.path() / "v1/MD5/ExternalMD5Diff.json"};
    }
    using eReleaseFile = Downloader::ReleaseVerifier::eReleaseFile;
    // Signs `file` as the release file its name says, as the publisher does.
    static void Sign(const fs::path& file, const char* key) {
        const std::string name = file.filename().string();
        SignAs(file,
               name == "ServerConfig.json" ? eReleaseFile::ServerConfig
               : name == "MD5Diff.json"    ? eReleaseFile::Manifest
                                           : eReleaseFile::ExternalManifest,
               key);
    }
    static void SignAs(const fs::path& file, eReleaseFile role, const char* key) {
        SignMessage(file, Downloader::ReleaseVerifier::SignedMessage(role, ReadFile(file)), key);
    }
    // "<file>.sig": the signature of `message` under `key`.
    static void SignMessage(const fs::path& file, const std::string& message, const char* key) {
        auto signer = Engine::Ed25519Signer::FromPem(key);
        ASSERT_TRUE(signer) << signer.error();
        WriteFile(file.string() + ".sig", Engine::Base64Encode((*signer)->Sign(message)));
    }
    void PackageKeys(const std::string& pem) { WriteFile(P() / "release.pub", pem); }

    // A fresh facade reads the configuration; true when its step came.
    bool ReadConfig() {
        steps.clear();
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        return UntilSteps(1) && steps == Strings{"CompareMd5Config"};
    }
    // A fresh facade reads the configuration and refuses it: true when its error line came
    // and no step did (a refused read is retried 5 s of game time later, so waiting for a step
    // would only run out).
    bool ConfigRefused() {
        steps.clear();
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        if (!PumpUntil([&] { return !log.Errors().empty() || !steps.empty(); })) {
            ADD_FAILURE() << "the configuration was neither refused nor taken within 10 s";
            return false;
        }
        clock().Frames(3);
        return steps.empty();
    }
    // Then the manifests; true when the download step came.
    bool ReadManifests() {
        Mgr().Md5Config()->Run();
        return UntilSteps(2) && steps.back() == "DownLoadAssetBundle";
    }
    fs::path CounterFile() const { return W() / "ReleaseCounter"; }
    // The line W/ReleaseCounter keeps for `counter` accepted under `publicKey`, of the
    // configuration served now.
    std::string Kept(std::int64_t counter, const char* publicKey = Testing::KeyAPublic) const {
        return std::to_string(counter) + " " + KeyId(publicKey) + " " +
               Engine::Sha256Hex(ReadFile(release.path() / "ServerConfig.json")) + "\n";
    }
    static std::string KeyId(const char* publicKey) {
        return Engine::Ed25519Keys::FromPem(publicKey)->KeyId(0);
    }
};

// One W folder lasts through the whole test, so each read is judged against the counter the read
// before it left: 7, 7 again, 8, then 9.
TEST_F(ReleaseVerifierTest, ASignedReleaseIsReadThroughAndItsCounterKeptOnlyWhenHigher) {
    PackageChannel(base);
    PackageKeys(Testing::KeyAPublic);
    ServeSignedRelease(7);
    ASSERT_TRUE(ReadConfig()) << log.Errors().size();
    ASSERT_TRUE(ReadManifests());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    // The order matters as well: the configuration is verified first, since it names the version
    // and the digests by which the manifests are read.
    EXPECT_EQ(LinesWith("Release signature verified: "),
              (Strings{"Release signature verified: " + base + "/ServerConfig.json",
                       "Release signature verified: " + base + "/v1/MD5/MD5Diff.json",
                       "Release signature verified: " + base + "/v1/MD5/ExternalMD5Diff.json"}));
    EXPECT_EQ(LinesWith("Releases are verified against 1 key of ").size(), 1u);
    // W holds no manifest yet, so the served entry a has to be downloaded. AssetBundles is on the
    // list although the manifest does not name it.
    EXPECT_EQ(Mgr().Md5Config()->DownLoadFileArray(), (Strings{"a", "AssetBundles"}));
    EXPECT_EQ(ReadFile(CounterFile()), Kept(7));
    EXPECT_FALSE(log.Contains("not verified"));

    // The same release read again (the next boot) is accepted, and a newer one moves the
    // counter on.
    ASSERT_TRUE(ReadConfig());
    // An equal counter passes because the configuration has the same bytes as the accepted one;
    // the digest in the kept line tells the two situations apart.
    EXPECT_EQ(ReadFile(CounterFile()), Kept(7));
    ServeSignedRelease(8);
    ASSERT_TRUE(ReadConfig());
    EXPECT_EQ(ReadFile(CounterFile()), Kept(8));
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];

    // Digests written in upper case name the same manifests.
    ServeSignedRelease(9);
    const fs::path config = release.path() / "ServerConfig.json";
    std::string text = ReadFile(config);
    // Finds the place just after the opening quote of each digest and raises its 64 characters in
    // place. The digits stay as they are, so only the letters a to f change.
    for (const char* member : {"\"md5DiffSha256\":\"", "\"externalMd5DiffSha256\":\""}) {
        const size_t at = text.find(member) + std::string_view(member).size();
        for (size_t i = at; i < at + 64; ++i) text[i] = static_cast<char>(std::toupper(text[i]));
    }
    // The edit changed the configuration's bytes, so its old signature no longer fits and a new
    // one is needed. The manifests are untouched and keep theirs.
    WriteFile(config, text);
    Sign(config, Testing::KeyAPrivate);
    ASSERT_TRUE(ReadConfig());
    ASSERT_TRUE(ReadManifests());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
}

// Each hostile answer is refused with one line naming the file, nothing of it is used, and the
// read is tried again 5 s later, which takes the mended release.
TEST_F(ReleaseVerifierTest, HostileAnswersAreRefusedWithTheirLineAndChangeNothing) {
    struct Case {
        std::string name;
        std::function<void(ReleaseVerifierTest&)> spoil;
        bool manifestStage;   // the configuration reads well; a manifest is refused
        std::string path;     // of the refused file
        std::string problem;  // in its line
        // The refused manifest was named by the accepted configuration, so the mended one is of
        // another release: the retry reads the configuration again, then the manifest.
        bool mendedIsAnotherRelease = false;
    };
    const std::string cfg = "/ServerConfig.json";
    const std::string md5 = "/v1/MD5/MD5Diff.json";
    const std::string ext = "/v1/MD5/ExternalMD5Diff.json";
    auto append = [](const std::string& file, const std::string& text) {
        return [=](ReleaseVerifierTest& t) {
            WriteFile(t.release.path() / file.substr(1),
                      ReadFile(t.release.path() / file.substr(1)) + text);
        };
    };
    const Case cases[] = {
        {"tampered configuration",
         [](ReleaseVerifierTest& t) {
             const fs::path file = t.release.path() / "ServerConfig.json";
             std::string text = ReadFile(file);
             text.replace(text.find("\"42\""), 4, "\"43\"");
             WriteFile(file, text);
         },
         false, cfg, "/ServerConfig.json.sig does not match it under any key"},
        {"configuration with a blank more", append(cfg, " "), false, cfg, "does not match"},
        {"configuration without its signature",
         [](ReleaseVerifierTest& t) { fs::remove(t.release.path() / "ServerConfig.json.sig"); },
         false, cfg, "/ServerConfig.json.sig could not be read (the server answered HTTP/1.1 404"},
        {"configuration signed by another key",
         [](ReleaseVerifierTest& t) {
             Sign(t.release.path() / "ServerConfig.json", Testing::KeyBPrivate);
         },
         false, cfg, "does not match it under any key"},
        {"signature that is no base64 of 64 bytes",
         [](ReleaseVerifierTest& t) {
             WriteFile(t.release.path() / "ServerConfig.json.sig", "c2lnbmF0dXJl\n");
         },
         false, cfg, "is not the base64 text of a 64-byte Ed25519 signature"},
        {"replayed older configuration",
         [](ReleaseVerifierTest& t) { WriteFile(t.CounterFile(), t.Kept(9)); }, false, cfg,
         "its releaseCounter 7 is older than release 9, which this client has already accepted"},
        {"replayed older configuration signed with the other key of release.pub",
         [](ReleaseVerifierTest& t) {
             t.PackageKeys(std::string(Testing::KeyAPublic) + Testing::KeyBPublic);
             WriteFile(t.CounterFile(), t.Kept(9, Testing::KeyBPublic));
         },
         false, cfg,
         "its releaseCounter 7 is older than release 9, which this client has already accepted"},
        {"accepted counter with other bytes",
         [](ReleaseVerifierTest& t) {
             WriteFile(t.CounterFile(),
                       "7 " + KeyId(Testing::KeyAPublic) + " " + Engine::Sha256Hex("other") + "\n");
         },
         false, cfg,
         "its releaseCounter 7 is that of release 7, which this client has already accepted, "
         "but its bytes differ"},
        {"manifest digest that is not text",
         [](ReleaseVerifierTest& t) {
             t.ServeConfig(R"(,"releaseCounter":7,"md5DiffSha256":5)");
             Sign(t.release.path() / "ServerConfig.json", Testing::KeyAPrivate);
         },
         false, cfg, "its md5DiffSha256 \"5\" is not a SHA-256 digest (64 hex characters)"},
        {"external manifest digest that is too short",
         [](ReleaseVerifierTest& t) {
             t.ServeConfig(R"(,"releaseCounter":7,"externalMd5DiffSha256":"abc")");
             Sign(t.release.path() / "ServerConfig.json", Testing::KeyAPrivate);
         },
         false, cfg, "its externalMd5DiffSha256 \"abc\" is not a SHA-256 digest"},
        {"configuration older than the one the package shipped with",
         [](ReleaseVerifierTest& t) {
             WriteFile(t.P() / "ServerConfig.json", R"({"version":"v0","releaseCounter":9})");
         },
         false, cfg,
         "its releaseCounter 7 is older than release 9, which this package shipped with"},
        {"tampered manifest",
         [](ReleaseVerifierTest& t) {
             WriteFile(t.release.path() / "v1/MD5/MD5Diff.json",
                       Manifest({{"a", "ffffffffffffffffffffffffffffffff"}}));
         },
         true, md5, "/v1/MD5/MD5Diff.json.sig does not match it under any key"},
        {"manifest without its signature",
         [](ReleaseVerifierTest& t) { fs::remove(t.release.path() / "v1/MD5/MD5Diff.json.sig"); },
         true, md5, "/v1/MD5/MD5Diff.json.sig could not be read"},
        {"tampered external manifest", append(ext, "\n"), true, ext, "does not match"},
        {"manifest served as the configuration, with its signature",
         [](ReleaseVerifierTest& t) {
             for (const char* suffix : {"", ".sig"})
                 fs::copy_file(t.release.path() / ("v1/MD5/MD5Diff.json" + std::string(suffix)),
                               t.release.path() / ("ServerConfig.json" + std::string(suffix)),
                               fs::copy_options::overwrite_existing);
         },
         false, cfg,
         "does not match it under any key of the package's release.pub as the release's "
         "ServerConfig.json"},
        {"configuration signed in the form from before roles, over its bare bytes",
         [](ReleaseVerifierTest& t) {
             const fs::path file = t.release.path() / "ServerConfig.json";
             SignMessage(file, ReadFile(file), Testing::KeyAPrivate);
         },
         false, cfg, "signed with another key or in the form from before hotboot-release-v2"},
        {"configuration signed as a manifest",
         [](ReleaseVerifierTest& t) {
             SignAs(t.release.path() / "ServerConfig.json", eReleaseFile::Manifest,
                    Testing::KeyAPrivate);
         },
         false, cfg, "does not match"},
        {"configuration with a member twice, signed",
         [](ReleaseVerifierTest& t) {
             t.ServeConfig(R"(,"releaseCounter":7,"resurl":"http://127.0.0.1:9/elsewhere")");
             Sign(t.release.path() / "ServerConfig.json", Testing::KeyAPrivate);
         },
         false, cfg,
         "it has the member \"/resurl\" twice (this client would read the first, other readers "
         "the last)"},
        {"external manifest served as the manifest, to a configuration that names no digests",
         [](ReleaseVerifierTest& t) {
             t.ServeConfig(R"(,"releaseCounter":7)");
             Sign(t.release.path() / "ServerConfig.json", Testing::KeyAPrivate);
             for (const char* suffix : {"", ".sig"})
                 fs::copy_file(
                     t.release.path() / ("v1/MD5/ExternalMD5Diff.json" + std::string(suffix)),
                     t.release.path() / ("v1/MD5/MD5Diff.json" + std::string(suffix)),
                     fs::copy_options::overwrite_existing);
         },
         true, md5, "as the release's MD5Diff.json"},
        {"manifest with a member twice in an entry, signed",
         [](ReleaseVerifierTest& t) {
             t.ServeSignedManifests(7,
                                    R"({"AssetsBundleMD5List":[{"key":"a","value":")" +
                                        ArchiveDigest +
                                        R"(","value":"ffffffffffffffffffffffffffffffff"}]})",
                                    Manifest({}));
         },
         true, md5, "it has the member \"/AssetsBundleMD5List/0/value\" twice", true},
        {"external manifest with a member twice, signed",
         [](ReleaseVerifierTest& t) {
             t.ServeSignedManifests(7, Manifest({{"a", ArchiveDigest}}),
                                    R"({"AssetsBundleMD5List":[],"AssetsBundleMD5List":[)"
                                    R"({"key":"x","value":")" +
                                        ArchiveDigest + R"("}]})");
         },
         true, ext, "it has the member \"/AssetsBundleMD5List\" twice", true},
        {"manifest of another release, signed as it is",
         [](ReleaseVerifierTest& t) {
             const fs::path file = t.release.path() / "v1/MD5/MD5Diff.json";
             WriteFile(file, Manifest({{"a", "00000000000000000000000000000000"}}));
             Sign(file, Testing::KeyAPrivate);
         },
         true, md5,
         "it is not the manifest that the signed configuration names (its SHA-256 differs)"},
    };
    PackageChannel(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackageKeys(Testing::KeyAPublic);
        fs::remove_all(W());
        fs::create_directories(W());
        fs::remove(P() / "ServerConfig.json");
        ServeSignedRelease(7);
        c.spoil(*this);
        const std::string counterBefore =
            fs::exists(CounterFile()) ? ReadFile(CounterFile()) : "(none)";
        server.ClearRequests();
        log.Clear();
        const std::string prefix = c.path == cfg   ? "Get remote server config error."
                                   : c.path == md5 ? "Get remote md5 error. "
                                                   : "Get external remote md5 error. ";
        if (c.manifestStage) {
            ASSERT_TRUE(ReadConfig());
            Mgr().Md5Config()->Run();
        } else {
            steps.clear();
            Initial();
            TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        }
        ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
        clock().Frames(3);
        ASSERT_EQ(log.Errors().size(), 1u) << log.Errors()[1];
        const std::string line = log.Errors()[0];
        EXPECT_TRUE(line.starts_with(prefix + base + c.path + ": ")) << line;
        EXPECT_NE(line.find(c.problem), std::string::npos) << line;
        const bool rereads = c.problem.starts_with("it is not the manifest");
        EXPECT_TRUE(line.ends_with(rereads ? "; reading the configuration again and retrying in 5 s"
                                           : "; retrying in 5 s"))
            << line;

        // Nothing of it is used, and it is not said to be verified.
        EXPECT_EQ(steps, c.manifestStage ? Strings{"CompareMd5Config"} : Strings{});
        EXPECT_FALSE(log.Contains("Release signature verified: " + base + c.path)) << line;
        if (c.manifestStage) {
            EXPECT_FALSE(
                log.Contains(c.path == md5 ? "RemoteMD5Config:" : "ReadExternalRemoteMD5:{"));
            if (c.path == md5) {
                EXPECT_TRUE(Mgr().Md5Config()->ServerMD5DiffConfig().AssetsBundleMD5List.empty());
            }
        } else {
            EXPECT_FALSE(log.Contains("RemoteServerConfig:"));
            EXPECT_FALSE(Mgr().ServerConfig()->RemoteServerConfig());
            EXPECT_FALSE(Mgr().PathConfig()->RemoteAssetBundleConfig);
        }
        EXPECT_EQ(fs::exists(CounterFile()) ? ReadFile(CounterFile()) : "(none)",
                  c.manifestStage ? Kept(7) : counterBefore);
        EXPECT_FALSE(fs::exists(W() / "MD5" / "MD5Diff.json"));

        // Retried like a bad file: the mended release is taken.
        ServeSignedRelease(10);
        clock().Seconds(5);
        ASSERT_TRUE(UntilSteps(c.manifestStage ? 2 : 1));
        EXPECT_EQ(RequestsFor(c.path), c.mendedIsAnotherRelease ? 3u : 2u)
            << "the refused read and its retry";
        EXPECT_EQ(LinesWith("Release signature verified: " + base + c.path).size(), 1u);
        EXPECT_EQ(RequestsFor(cfg),
                  !c.manifestStage || rereads || c.mendedIsAnotherRelease ? 2u : 1u);
    }
}

// The release is published again (same version, new manifests) after the client read the
// configuration, or a cache serves an older configuration than the manifests: the manifest is
// not the one the accepted configuration names, so the next attempt reads the configuration
// again and then the manifest, and the boot goes on with the newer release.
TEST_F(ReleaseVerifierTest, AManifestOfANewerReleaseHasTheConfigurationReadAgain) {
    const std::string md5 = "/v1/MD5/MD5Diff.json";
    const std::string ext = "/v1/MD5/ExternalMD5Diff.json";
    const std::string newer = "fedcba9876543210fedcba9876543210";
    PackageChannel(base);
    PackageKeys(Testing::KeyAPublic);
    // The two manifests are taken by different objects, so each has to send the client back to the
    // configuration.
    for (const std::string& changed : {md5, ext}) {
        SCOPED_TRACE(changed);
        // Drops the counter 8 kept by the first round, which would have release 7 refused in the
        // second.
        fs::remove_all(W());
        fs::create_directories(W());
        ServeSignedRelease(7);
        // From here the client holds the digests of release 7, while the folder changes underneath
        // it.
        ASSERT_TRUE(ReadConfig());
        // Published again: counter 8, and one manifest changes.
        if (changed == md5) {
            ServeSignedRelease(8, Testing::KeyAPrivate, newer);
        } else {
            // ServeSignedRelease writes an empty external manifest, so this release is put
            // together by hand. The main manifest keeps its bytes and passes; only the external
            // one differs from what the client expects.
            const std::string manifest = Manifest({{"a", ArchiveDigest}});
            const std::string external = Manifest({{"x", newer}});
            ServeConfig(R"(,"releaseCounter":8,"md5DiffSha256":")" + Engine::Sha256Hex(manifest) +
                        R"(","externalMd5DiffSha256":")" + Engine::Sha256Hex(external) + "\"");
            ServeManifest(manifest);
            ServeExternalManifest(external);
            for (const std::string& file : SignedFiles()) Sign(file, Testing::KeyAPrivate);
        }
        // While the new configuration's signature is not there yet, the read again is refused
        // with its own line, and the next attempt reads the configuration again too.
        const std::string signature = ReadFile(release.path() / "ServerConfig.json.sig");
        WriteFile(release.path() / "ServerConfig.json.sig", "c2lnbmF0dXJl\n");
        server.ClearRequests();
        log.Clear();
        Mgr().Md5Config()->Run();
        ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
        clock().Frames(3);
        ASSERT_EQ(log.Errors().size(), 1u) << log.Errors()[1];
        EXPECT_NE(log.Errors()[0].find(changed + ": it is not the manifest that the signed "
                                                 "configuration names"),
                  std::string::npos)
            << log.Errors()[0];
        EXPECT_TRUE(
            log.Errors()[0].ends_with("; reading the configuration again and retrying in 5 s"));
        // The second attempt begins with the configuration and stops at its signature, so the
        // second error names the configuration and not the manifest.
        clock().Seconds(5);
        ASSERT_TRUE(PumpUntil([&] { return log.Errors().size() >= 2; }));
        EXPECT_TRUE(log.Errors()[1].starts_with("Get remote server config error." + base +
                                                "/ServerConfig.json: its signature"))
            << log.Errors()[1];
        EXPECT_EQ(steps, Strings{"CompareMd5Config"});

        // The signature arrives: the configuration, then the manifest are taken.
        WriteFile(release.path() / "ServerConfig.json.sig", signature);
        // The refused configuration is retried after the same 5 s. Once it is accepted the
        // manifests are read against its digests.
        clock().Seconds(5);
        ASSERT_TRUE(UntilSteps(2));
        EXPECT_EQ(log.Errors().size(), 2u);
        EXPECT_EQ(steps.back(), "DownLoadAssetBundle");
        // The requests were cleared after the first ReadConfig, so these two are the read refused
        // for its signature and the one that succeeded.
        EXPECT_EQ(RequestsFor("/ServerConfig.json"), 2u);
        EXPECT_EQ(RequestsFor(changed), 2u) << "refused, then read after the configuration";
        if (changed == md5) {
            // The new content has to be in use, not just accepted: the main manifest shows it in
            // its entry, the external one in the list of files to download.
            EXPECT_EQ(Mgr().Md5Config()->ServerMD5DiffConfig().AssetsBundleMD5List.at(0).value,
                      newer);
        } else {
            EXPECT_EQ(Downloader::ExternalAssetBundleDownLoader::Instance().DownLoadFileArray(),
                      Strings{"x"});
        }
        EXPECT_EQ(ReadFile(CounterFile()), Kept(8));
    }
}

// A newer release read again that lists the package's version for a forced update ends the boot
// there, as it would have at the configuration step.
TEST_F(ReleaseVerifierTest, ANewerReleaseReadAgainThatForcesAnUpdateEndsTheBootThere) {
    PackageChannel(base);
    PackageKeys(Testing::KeyAPublic);
    ServeSignedRelease(7);
    ASSERT_TRUE(ReadConfig());
    // The new digest makes the manifest differ from the one named by release 7, which sends the
    // client back to the configuration. There it meets the updateList.
    ServeSignedRelease(8, Testing::KeyAPrivate, "fedcba9876543210fedcba9876543210",
                       R"(,"updateList":"3")");
    server.ClearRequests();
    Mgr().Md5Config()->Run();
    ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
    clock().Seconds(5);
    ASSERT_TRUE(UntilSteps(2));
    // A further retry would fall due in this time, so the request count below shows that none was
    // left waiting.
    clock().Seconds(5);
    clock().Frames(3);
    EXPECT_EQ(steps, (Strings{"CompareMd5Config", "forced update"}));
    EXPECT_EQ(RequestsFor("/v1/MD5/MD5Diff.json"), 1u) << "no manifest is read after it";
    // The one error is the manifest's mismatch; the forced update itself is not logged as an
    // error.
    EXPECT_EQ(log.Errors().size(), 1u);
}

// A counter served with a key that leaked blocks nothing once the package holds only the new
// key: the kept counter is ignored, and the package's own release is the floor.
TEST_F(ReleaseVerifierTest, ACounterKeptForAKeyThePackageNoLongerHoldsIsIgnored) {
    PackageChannel(base);
    PackageKeys(Testing::KeyAPublic);
    ServeConfig(R"(,"releaseCounter":9223372036854775807)");
    Sign(release.path() / "ServerConfig.json", Testing::KeyAPrivate);
    ASSERT_TRUE(ReadConfig());
    EXPECT_EQ(ReadFile(CounterFile()), Kept(9223372036854775807));
    ServeSignedRelease(8, Testing::KeyBPrivate);
    PackageKeys(std::string(Testing::KeyAPublic) + Testing::KeyBPublic);
    log.Clear();
    EXPECT_TRUE(ConfigRefused()) << "a package that still holds the leaked key keeps its counter";
    EXPECT_NE(log.Errors().at(0).find("its releaseCounter 8 is older than release "
                                      "9223372036854775807, which this client has already "
                                      "accepted"),
              std::string::npos)
        << log.Errors()[0];

    PackageKeys(Testing::KeyBPublic);
    WriteFile(P() / "ServerConfig.json", R"({"version":"v1","releaseCounter":9})");
    log.Clear();
    EXPECT_TRUE(ConfigRefused());
    EXPECT_EQ(LinesWith("was kept for a key that the package's release.pub no longer holds; it "
                        "is ignored, and the package's own release 9 is the floor")
                  .size(),
              1u);
    EXPECT_NE(log.Errors().at(0).find("its releaseCounter 8 is older than release 9, which this "
                                      "package shipped with"),
              std::string::npos)
        << log.Errors()[0];

    fs::remove(P() / "ServerConfig.json");
    log.Clear();
    ASSERT_TRUE(ReadConfig());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    EXPECT_EQ(ReadFile(CounterFile()), Kept(8, Testing::KeyBPublic));
}

// A kept counter or a package configuration that cannot be read is said so in one line and sets
// no floor: the release is taken, and the counter is kept in its form from then on. A kept
// counter falls back to the package's own release (a warning); a package that cannot say its own
// refuses nothing as older (an error).
TEST_F(ReleaseVerifierTest, AnUnreadableCounterIsSaidSoAndSetsNoFloor) {
    struct Case {
        std::string name;
        fs::path file;  // under W or P
        std::string text;
        std::string line;
        Engine::LogLevel level = Engine::LogLevel::Warn;
        bool linked = false;  // the file is a link to a file outside W that holds `text`
    };
    Testing::TempDir outside;
    const Case cases[] = {
        // Read through a link, its target's text would be quoted in the line.
        {"counter that is a link", "W/ReleaseCounter", "outside secret\n",
         "ReleaseCounter is not used: cannot read " + CounterFile().string() +
             " (it is a symbolic link, which is not followed); the package's own release is the "
             "floor",
         Engine::LogLevel::Warn, true},
        {"counter of a client from before keys", "W/ReleaseCounter", "9\n",
         "ReleaseCounter is not lines of \"COUNTER KEY-ID SHA-256\" (\"9\\x0A\"); it starts "
         "again from the next configuration accepted"},
        {"counter line with a short key id", "W/ReleaseCounter",
         "9 abc " + Engine::Sha256Hex("x") + "\n", "is not lines of \"COUNTER KEY-ID SHA-256\""},
        {"package configuration with a text counter", "P/ServerConfig.json",
         R"({"version":"v1","releaseCounter":"9"})",
         "ServerConfig.json cannot be read (its releaseCounter \"\\\"9\\\"\" is not a whole "
         "number), so this package refuses no release as older than its own",
         Engine::LogLevel::Error},
    };
    PackageChannel(base);
    PackageKeys(Testing::KeyAPublic);
    ServeSignedRelease(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(W());
        fs::create_directories(W());
        fs::remove(P() / "ServerConfig.json");
        const fs::path file = (c.file.begin()->string() == "W" ? W() : P()) / c.file.filename();
        if (c.linked) {
            WriteFile(outside.path() / "target", c.text);
            fs::create_symlink(outside.path() / "target", file);
        } else {
            WriteFile(file, c.text);
        }
        log.Clear();
        ASSERT_TRUE(ReadConfig());
        std::vector<std::string> said;
        for (const auto& line : log.Lines())
            if (line.level >= Engine::LogLevel::Warn) said.push_back(line.text);
        ASSERT_EQ(said.size(), 1u);
        const std::vector<std::string> lines =
            c.level == Engine::LogLevel::Warn ? log.Warnings() : log.Errors();
        ASSERT_EQ(lines, said) << "at " << Engine::ToText(c.level);
        EXPECT_NE(said[0].find(c.line), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find("secret"), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find(outside.path().string()), std::string::npos);
        EXPECT_FALSE(fs::is_symlink(CounterFile())) << "the link is replaced by the counter";
        EXPECT_EQ(ReadFile(CounterFile()), Kept(7));
        if (c.linked) {
            EXPECT_EQ(ReadFile(outside.path() / "target"), c.text);
        }
    }
}

TEST_F(ReleaseVerifierTest, AnUnsignedPackageReadsAsBeforeAndSaysSoOnce) {
    PackageChannel(base);
    // No release.pub is packaged and nothing is signed, so this also shows that a configuration
    // without a counter or digests is taken.
    ServeConfig();
    ServeManifest(Manifest({{"a", ArchiveDigest}}));
    ServeExternalManifest(Manifest({}));
    ASSERT_TRUE(ReadConfig());
    ASSERT_TRUE(ReadManifests());
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    // One line for the configuration and both manifests together, not one for each file.
    EXPECT_EQ(LinesWith("Releases are not verified").size(), 1u);
    // Without keys the client does not even ask for signatures, so a server that has none gets no
    // failing requests.
    for (const auto& request : server.Requests())
        EXPECT_FALSE(request.path.ends_with(".sig")) << request.path;
    // An unverified release must not leave a counter that a later package with keys would be
    // measured against.
    EXPECT_FALSE(fs::exists(CounterFile()));
}

// The keys read ahead (while the boot waits for the platform) are the ones the first check
// uses: it reads nothing of them again. A read ahead that no check uses ends with its facade,
// and one without release.pub reads nothing and leaves the first check to say so.
TEST_F(ReleaseVerifierTest, KeysReadAheadServeTheFirstCheckAndEndWithTheirFacade) {
    PackageChannel(base);
    PackageKeys(Testing::KeyAPublic);
    ServeSignedRelease(7);
    Initial();
    Mgr().Releases()->ReadAhead();
    EXPECT_TRUE(server.Requests().empty()) << "the keys are the package's, not the server's";
    ASSERT_TRUE(PumpUntil([&] { return Mgr().Releases()->Verifies(); }));
    EXPECT_EQ(LinesWith("Releases are verified against 1 key of ").size(), 1u);
    fs::remove(P() / "release.pub");  // what the first check uses was read before it
    steps.clear();
    TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
    ASSERT_TRUE(UntilSteps(1));
    EXPECT_EQ(steps, Strings{"CompareMd5Config"});
    EXPECT_EQ(LinesWith("Releases are verified against ").size(), 1u) << "read once";
    EXPECT_EQ(LinesWith("Release signature verified: "),
              Strings{"Release signature verified: " + base + "/ServerConfig.json"});

    // A new facade while the read ahead is under way: the old read ends unfinished and says
    // nothing; the new one reads on its own.
    PackageKeys(Testing::KeyAPublic);
    Initial();
    Mgr().Releases()->ReadAhead();
    Initial();
    clock().Frames(3);
    Mgr().Releases()->ReadAhead();
    ASSERT_TRUE(PumpUntil([&] { return Mgr().Releases()->Verifies(); }));
    EXPECT_EQ(LinesWith("Releases are verified against ").size(), 2u);

    // Without release.pub nothing is read ahead and nothing said until the first check.
    fs::remove(P() / "release.pub");
    Initial();
    Mgr().Releases()->ReadAhead();
    clock().Frames(3);
    EXPECT_TRUE(LinesWith("Releases are not verified").empty());
    ServeConfig();
    ASSERT_TRUE(ReadConfig());
    EXPECT_EQ(LinesWith("Releases are not verified").size(), 1u);
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];

    // One read ahead is left under way when the test ends: the runtime ends it.
    PackageKeys(Testing::KeyAPublic);
    Initial();
    Mgr().Releases()->ReadAhead();
}

TEST_F(ReleaseVerifierTest, TwoKeysInReleasePubAcceptAReleaseSignedWithEither) {
    PackageChannel(base);
    PackageKeys(std::string(Testing::KeyAPublic) + Testing::KeyBPublic);
    for (const char* key : {Testing::KeyAPrivate, Testing::KeyBPrivate}) {
        // The second round has the same counter 7. The signature is outside the configuration, so
        // its bytes and digest are the same as before and the repeated counter is accepted under
        // the other key.
        ServeSignedRelease(7, key);
        ASSERT_TRUE(ReadConfig());
        ASSERT_TRUE(ReadManifests());
    }
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    // Each ReadConfig sets the client up again and logs the keys once more, so two rounds give two
    // lines.
    EXPECT_EQ(LinesWith("Releases are verified against 2 keys of ").size(), 2u);
}

TEST_F(ReleaseVerifierTest, AReleasePubWithoutAUsableKeyRefusesEveryReadAndIsNeverTakenForNone) {
    PackageChannel(base);
    ServeSignedRelease(7);
    // These two texts are markers for the loop, not contents of a key file.
    const std::string folder = "(a folder)";
    const std::string brokenLink = "(a link that leads nowhere)";
    // An RSA key, empty text and a private key are all files without a usable public key. The
    // presence of release.pub decides that releases are verified, so a bad file has to stop the
    // read and not switch the verification off.
    for (const std::string& pem : {std::string(Testing::RsaPublic), std::string(""),
                                   std::string(Testing::KeyAPrivate), folder, brokenLink}) {
        SCOPED_TRACE(pem);
        // remove_all also clears the folder of an earlier round, and it removes a link itself, not
        // what it points to.
        fs::remove_all(P() / "release.pub");
        if (pem == folder) {
            fs::create_directories(P() / "release.pub");
        } else if (pem == brokenLink) {
            // A check that follows links would report that nothing exists here, so this link must
            // not pass for a package without a key file.
            fs::create_symlink(P() / "nowhere.pub", P() / "release.pub");
        } else {
            PackageKeys(pem);
        }
        log.Clear();
        // The read is started by hand because no step is expected; the error line is what shows
        // that the attempt is over.
        steps.clear();
        Initial();
        TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        ASSERT_TRUE(PumpUntil([&] { return !log.Errors().empty(); }));
        const std::string line = log.Errors()[0];
        EXPECT_NE(line.find("the package's release key file " + (P() / "release.pub").string() +
                            " cannot be used ("),
                  std::string::npos)
            << line;
        // The line of an unsigned package must not appear: the client refuses the read here and
        // does not fall back to reading unverified.
        EXPECT_FALSE(log.Contains("not verified"));
        EXPECT_FALSE(Mgr().ServerConfig()->RemoteServerConfig());
        clock().Frames(3);
        EXPECT_TRUE(steps.empty());
    }
}

TEST(ReleaseCounterTest, TheCounterIsAWholeNumberMemberOrAbsent) {
    using Downloader::ReleaseVerifier;
    struct Case {
        std::string text;
        std::optional<std::int64_t> counter;  // nullopt: refused
    };
    // A missing or null counter, and a text that is no object, count as 0. A counter that is
    // present has to be written as a whole number from 0 to 9223372036854775807: one more is
    // refused instead of wrapping round, and 1e3 is refused for its form although its value is
    // whole.
    const Case cases[] = {
        {R"({"version":"v1"})", 0},
        {R"({"releaseCounter":null})", 0},
        {R"({"releaseCounter":0})", 0},
        {R"({"releaseCounter":1798171516})", 1798171516},
        {R"({"releaseCounter":"5"})", std::nullopt},
        {R"({"releaseCounter":-1})", std::nullopt},
        {R"({"releaseCounter":1.5})", std::nullopt},
        {R"({"releaseCounter":1e3})", std::nullopt},
        {R"({"releaseCounter":999999999999999999})", 999999999999999999},
        {R"({"releaseCounter":9223372036854775807})", 9223372036854775807},
        {R"({"releaseCounter":9223372036854775808})", std::nullopt},
        {R"({"releaseCounter":99999999999999999999})", std::nullopt},
        {"[1]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto counter = ReleaseVerifier::ReleaseCounterOf(c.text);
        // A refusal becomes nullopt, so refusals and values go through one comparison and an
        // accepted 0 stays different from a refusal.
        EXPECT_EQ(counter ? std::optional(*counter) : std::nullopt, c.counter);
    }
}

}  // namespace
