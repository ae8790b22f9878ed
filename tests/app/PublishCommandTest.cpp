#include "app/PublishCommand.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <map>

#include "engine/authoring/Ed25519Signer.h"
#include "engine/core/Base64.h"
#include "engine/core/Ed25519Keys.h"
#include "engine/core/Json.h"
#include "engine/core/Md5.h"
#include "engine/core/Sha256.h"
#include "engine/io/ArchiveIndex.h"
#include "pipeline/MD5Diff.h"
#include "pipeline/ReleaseVerifier.h"
#include "tests/support/ReleaseKeys.h"
#include "tests/support/TestRuntime.h"

namespace {

using Testing::ReadFile;
using Testing::WriteFile;

namespace fs = std::filesystem;

std::string Png(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
    return bytes + "rest of the image";
}

std::string Wav(std::uint16_t channels, std::uint32_t rate, std::uint32_t dataBytes) {
    auto le = [](std::uint64_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
        return s;
    };
    return "RIFF" + le(36 + dataBytes, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) +
           le(channels, 2) + le(rate, 4) + le(std::uint64_t{rate} * channels * 2, 4) +
           le(std::uint64_t{channels} * 2, 2) + le(16, 2) + "data" + le(dataBytes, 4) +
           std::string(dataBytes, '\0');
}

// Every file under `root`, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return files;
}

std::map<std::string, std::string> Digests(const fs::path& manifest) {
    std::map<std::string, std::string> digests;
    auto read = Downloader::ReadManifest(ReadFile(manifest));
    EXPECT_TRUE(read) << manifest << ": " << read.error();
    if (!read) return digests;
    for (const auto& entry : read->AssetsBundleMD5List) digests[entry.key] = entry.value;
    return digests;
}

class PublishCommandTest : public ::testing::Test {
public:
    PublishCommandTest() {
        UseSource(temp.path() / "src");
        WriteFile(temp.path() / "ext" / "maps" / "m1.json", "{}");
        WriteFile(temp.path() / "config.json", R"({"serverUrl":"http://game/","custom":"kept"})");
    }
    // Writes the content folders of a small game under `root` and makes it SRC.
    void UseSource(const fs::path& root) {
        _src = root;
        WriteFile(Src() / "dll" / "Logic.dll", "MZ logic");
        WriteFile(Src() / "ui" / "bg.png", Png(16, 8));
        WriteFile(Src() / "ui" / "click.wav", Wav(2, 8000, 16000));
        WriteFile(Src() / "ui" / "panel.prefab.json", R"({"name":"Panel"})");
        WriteFile(Src() / "ui" / "intro.mp4", "video");
        WriteFile(Src() / "ui" / "notes.txt", "text");
    }
    const fs::path& Src() const { return _src; }

    App::PublishOptions Options(const fs::path& out, const std::string& version = "1.0") {
        App::PublishOptions options;
        options.source = Src();
        options.out = out;
        options.version = version;
        options.resurl = "http://127.0.0.1:1";
        return options;
    }

    Testing::TempDir temp;

private:
    fs::path _src;
};

TEST_F(PublishCommandTest, WritesTheReleaseAndThePackageLayout) {
    auto options = Options(temp.path() / "out");
    options.external = temp.path() / "ext";
    options.package = temp.path() / "P";
    options.config = temp.path() / "config.json";
    ASSERT_EQ(App::Publish(options), std::nullopt);

    const fs::path release = temp.path() / "out" / "1.0";
    std::vector<std::string> released;
    for (const auto& [name, bytes] : Tree(temp.path() / "out")) released.push_back(name);
    EXPECT_EQ(
        released,
        (std::vector<std::string>{
            "1.0/AssetBundles/AssetBundles", "1.0/AssetBundles/AssetBundles.manifest",
            "1.0/AssetBundles/dll", "1.0/AssetBundles/dll.manifest", "1.0/AssetBundles/maps",
            "1.0/AssetBundles/maps.manifest", "1.0/AssetBundles/ui", "1.0/AssetBundles/ui.manifest",
            "1.0/MD5/ExternalMD5Diff.json", "1.0/MD5/MD5Diff.json", "ServerConfig.json"}));
    const std::string dll = Engine::Md5::Of(ReadFile(release / "AssetBundles" / "dll"));
    const std::string ui = Engine::Md5::Of(ReadFile(release / "AssetBundles" / "ui"));
    const std::string maps = Engine::Md5::Of(ReadFile(release / "AssetBundles" / "maps"));
    // Each entry gives the archive's length beside its digest: the client's total before the
    // first byte.
    auto size = [&](const char* name) {
        return std::to_string(fs::file_size(release / "AssetBundles" / name));
    };
    EXPECT_EQ(ReadFile(release / "MD5" / "MD5Diff.json"),
              R"({"AssetsBundleMD5List":[{"key":"dll","value":")" + dll + R"(","size":)" +
                  size("dll") + R"(},{"key":"ui","value":")" + ui + R"(","size":)" + size("ui") +
                  "}]}");
    EXPECT_EQ(ReadFile(release / "MD5" / "ExternalMD5Diff.json"),
              R"({"AssetsBundleMD5List":[{"key":"maps","value":")" + maps + R"(","size":)" +
                  size("maps") + "}]}");
    EXPECT_EQ(
        ReadFile(release / "AssetBundles" / "ui.manifest"),
        R"({"name":"ui","md5":")" + ui + R"(","size":)" +
            std::to_string(fs::file_size(release / "AssetBundles" / "ui")) +
            R"(,"objects":[{"name":"bg","type":"Sprite"},{"name":"click","type":"AudioClip"},)"
            R"({"name":"intro","type":"VideoClip"},{"name":"notes","type":"TextAsset"},)"
            R"({"name":"panel","type":"SceneTemplate"}]})");
    EXPECT_EQ(ReadFile(temp.path() / "out" / "ServerConfig.json"),
              R"({"serverUrl":"http://game/","custom":"kept","version":"1.0",)"
              R"("resurl":"http://127.0.0.1:1"})");

    const fs::path package = temp.path() / "P";
    std::vector<std::string> packaged;
    for (const auto& [name, bytes] : Tree(package)) packaged.push_back(name);
    EXPECT_EQ(packaged, (std::vector<std::string>{
                            "AssetBundles/AssetBundles", "AssetBundles/AssetBundles.manifest",
                            "AssetBundles/dll", "AssetBundles/dll.manifest", "AssetBundles/ui",
                            "AssetBundles/ui.manifest", "MD5/MD5Diff.json", "ServerConfig.json",
                            "cdn_config.json"}))
        << "the external set is downloaded, never packaged";
    EXPECT_EQ(ReadFile(package / "AssetBundles" / "ui"), ReadFile(release / "AssetBundles" / "ui"));
    EXPECT_EQ(ReadFile(package / "MD5" / "MD5Diff.json"),
              ReadFile(release / "MD5" / "MD5Diff.json"));
    EXPECT_EQ(ReadFile(package / "cdn_config.json"),
              R"({"channelId":"desktop","cdnExtend":"","cdnUrl":"http://127.0.0.1:1"})");
}

// An assembly's debug symbols, as mcs -debug or a portable-PDB compiler writes them, become the
// text asset NAME.symbols beside the assembly's NAME; other files keep the ordinary rule.
TEST_F(PublishCommandTest, AnAssemblysSymbolsArePackedUnderANameThatSaysSo) {
    const struct {
        const char* file;
        const char* object;
    } cases[] = {
        {"Logic.dll.mdb", "Logic.symbols"},
        {"Logic.pdb", "Logic.symbols"},
        {"Tools.Extra.dll.mdb", "Tools.Extra.symbols"},
        {"notes.mdb", "notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        UseSource(temp.path() / "src" / c.file);
        WriteFile(Src() / "dll" / c.file, "symbol bytes");
        const fs::path out = temp.path() / "out" / c.file;
        ASSERT_EQ(App::Publish(Options(out)), std::nullopt);
        const std::string manifest = ReadFile(out / "1.0" / "AssetBundles" / "dll.manifest");
        EXPECT_NE(manifest.find(R"({"name":"Logic","type":"TextAsset"})"), std::string::npos)
            << manifest;
        EXPECT_NE(
            manifest.find(std::string(R"({"name":")") + c.object + R"(","type":"TextAsset"})"),
            std::string::npos)
            << manifest;
    }
}

TEST_F(PublishCommandTest, IsDeterministicAndAChangedFolderChangesOnlyItsDigest) {
    ASSERT_EQ(App::Publish(Options(temp.path() / "a")), std::nullopt);
    ASSERT_EQ(App::Publish(Options(temp.path() / "b")), std::nullopt);
    EXPECT_EQ(Tree(temp.path() / "a"), Tree(temp.path() / "b"));

    WriteFile(Src() / "ui" / "notes.txt", "changed text");
    ASSERT_EQ(App::Publish(Options(temp.path() / "a", "2.0")), std::nullopt);
    auto first = Digests(temp.path() / "a" / "1.0" / "MD5" / "MD5Diff.json");
    auto second = Digests(temp.path() / "a" / "2.0" / "MD5" / "MD5Diff.json");
    EXPECT_EQ(first["dll"], second["dll"]);
    EXPECT_NE(first["ui"], second["ui"]);
    EXPECT_EQ(ReadFile(temp.path() / "a" / "2.0" / "MD5" / "ExternalMD5Diff.json"),
              R"({"AssetsBundleMD5List":[]})");
}

TEST_F(PublishCommandTest, ContentErrorsNameTheFileAndWriteNothing) {
    struct Case {
        std::string label;
        std::function<void(App::PublishOptions&)> arrange;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"missing folder", [&](auto& o) { o.source = temp.path() / "nothing"; }, "does not exist"},
        {"unsafe folder name", [&](auto&) { fs::create_directories(Src() / "a\\b"); },
         "cannot be an archive name"},
        {"reserved folder name", [&](auto&) { fs::create_directories(Src() / "AssetBundles"); },
         "cannot be an archive name"},
        {"not a png", [&](auto&) { WriteFile(Src() / "ui" / "x.png", "GIF89a..........."); },
         "not a PNG image"},
        {"bad wav",
         [&](auto&) { WriteFile(Src() / "ui" / "x.wav", Wav(2, 8000, 16).substr(0, 40)); },
         "x.wav: not an audio clip that can be read"},
        {"bad template", [&](auto&) { WriteFile(Src() / "ui" / "x.prefab.json", R"({"name":1})"); },
         "not a valid scene template"},
        {"dangling link",
         [&](auto&) { fs::create_symlink(temp.path() / "gone", Src() / "ui" / "dangling.txt"); },
         "dangling.txt is a link to \"" + (temp.path() / "gone").string() +
             "\", which does not lead to a file"},
        {"folder name not UTF-8", [&](auto&) { fs::create_directories(Src() / "caf\xE9"); },
         ": the name \"caf\\xE9\" is not valid UTF-8"},
        {"control character in a name",
         [&](auto&) { fs::create_directories(Src() / "bad\x1B[31mname"); },
         ": the name \"bad\\x1B[31mname\" holds a control or format character; rename it"},
        {"format character in a name",
         [&](auto&) { fs::create_directories(Src() / "gpj.\u202Eexe"); },
         ": the name \"gpj.\\u{202E}exe\" holds a control or format character; rename it"},
        {"file name not UTF-8", [&](auto&) { WriteFile(Src() / "ui" / "\xFF\xFE.txt", "x"); },
         "/ui: the name \"\\xFF\\xFE.txt\" is not valid UTF-8"},
        {"larger than an object may be",
         [&](auto&) {
             WriteFile(Src() / "ui" / "huge.bin", "");
             fs::resize_file(Src() / "ui" / "huge.bin", Engine::MaxObjectBytes + 1);  // sparse
         },
         "huge.bin: 268435457 bytes, larger than the 268435456 bytes an archive object may hold"},
        {"sub-folder", [&](auto&) { fs::create_directories(Src() / "ui" / "deeper"); },
         "hold files only"},
        {"two files, one object", [&](auto&) { WriteFile(Src() / "ui" / "notes.md", "x"); },
         "also the TextAsset \"notes\""},
        {"two symbol files of one assembly",
         [&](auto&) {
             WriteFile(Src() / "dll" / "Logic.dll.mdb", "mdb");
             WriteFile(Src() / "dll" / "Logic.pdb", "pdb");
         },
         "also the TextAsset \"Logic.symbols\""},
        {"bad config",
         [&](auto& o) {
             WriteFile(temp.path() / "bad.json", R"({"version":3})");
             o.config = temp.path() / "bad.json";
         },
         "not a server configuration template"},
        {"unsafe version", [&](auto& o) { o.version = ".."; }, "--version"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        UseSource(temp.path() / ("src" + std::to_string(i)));
        const fs::path out = temp.path() / ("out" + std::to_string(i));
        auto options = Options(out);
        cases[i].arrange(options);
        auto error = App::Publish(options);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(cases[i].fragment), std::string::npos) << *error;
        EXPECT_FALSE(fs::exists(out)) << "nothing is written on a content error";
    }
}

// A base URL the client appends "/V/..." to: a trailing slash would make "//" requests.
TEST_F(PublishCommandTest, TheResurlLosesItsTrailingSlashWhereverItComesFrom) {
    auto options = Options(temp.path() / "out");
    options.resurl = "http://127.0.0.1:1/game//";
    options.package = temp.path() / "P";
    ASSERT_EQ(App::Publish(options), std::nullopt);
    EXPECT_EQ(ReadFile(temp.path() / "out" / "ServerConfig.json"),
              R"({"version":"1.0","resurl":"http://127.0.0.1:1/game"})");
    EXPECT_EQ(ReadFile(temp.path() / "P" / "cdn_config.json"),
              R"({"channelId":"desktop","cdnExtend":"","cdnUrl":"http://127.0.0.1:1/game"})");

    WriteFile(temp.path() / "slash.json", R"({"resurl":"https://cdn.example/"})");
    options.resurl.reset();
    options.config = temp.path() / "slash.json";
    ASSERT_EQ(App::Publish(options), std::nullopt);
    EXPECT_EQ(ReadFile(temp.path() / "out" / "ServerConfig.json"),
              R"({"resurl":"https://cdn.example","version":"1.0"})");

    WriteFile(temp.path() / "ftp.json", R"({"resurl":"ftp://cdn.example"})");
    options.config = temp.path() / "ftp.json";
    auto error = App::Publish(options);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("ftp.json: not an absolute http(s) URL"), std::string::npos) << *error;
}

// hotboot serve serves only files that others may read: a publisher with a strict umask still
// writes a release that can be served.
TEST_F(PublishCommandTest, TheReleaseIsReadableByAllWhateverTheUmask) {
    auto options = Options(temp.path() / "out");
    options.package = temp.path() / "P";
    const mode_t previous = ::umask(077);
    auto error = App::Publish(options);
    ::umask(previous);
    ASSERT_EQ(error, std::nullopt);
    for (const fs::path& root : {temp.path() / "out", temp.path() / "P"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            SCOPED_TRACE(entry.path().string());
            EXPECT_NE(entry.status().permissions() & fs::perms::others_read, fs::perms::none);
        }
    }
}

// Publishing into its own content would pack the release into the next one; publishing content
// that lies in a folder it replaces would delete it.
TEST_F(PublishCommandTest, FoldersThatWouldFeedOnEachOtherAreRefusedAndNothingIsTouched) {
    struct Case {
        std::string label;
        std::function<void(App::PublishOptions&)> arrange;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"out inside src", [&](auto& o) { o.out = Src() / "release"; },
         "the output folder " + (Src() / "release").string() + " is inside the content folder"},
        {"out is src", [&](auto& o) { o.out = Src(); }, "is inside the content folder"},
        {"out inside src, spelled apart", [&](auto& o) { o.out = Src() / "ui" / ".." / "out"; },
         "is inside the content folder"},
        {"package inside src", [&](auto& o) { o.package = Src() / "P"; }, "the --package folder"},
        {"out inside external",
         [&](auto& o) {
             o.external = temp.path() / "ext";
             o.out = temp.path() / "ext" / "out";
         },
         "is inside the --external folder"},
        {"src in a replaced folder",
         [&](auto& o) {
             UseSource(temp.path() / "rel" / "1.0" / "AssetBundles" / "src");
             o.source = Src();
             o.out = temp.path() / "rel";
         },
         "is inside the output folder"},
        {"src inside out", [&](auto& o) { o.out = temp.path(); }, "is inside the output folder"},
        {"src inside the package",
         [&](auto& o) {
             UseSource(temp.path() / "P" / "AssetBundles" / "src");
             o.source = Src();
             o.package = temp.path() / "P";
         },
         "is inside the --package folder"},
        {"package inside out", [&](auto& o) { o.package = temp.path() / "out" / "1.0" / "P"; },
         "overlap; give two separate folders"},
        {"a folder where the configuration goes",
         [&](auto& o) { fs::create_directories(o.out / "ServerConfig.json"); },
         "ServerConfig.json is a folder, where publishing writes a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto options = Options(temp.path() / "out");
        c.arrange(options);
        const auto before = Tree(temp.path());
        auto error = App::Publish(options);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.fragment), std::string::npos) << *error;
        EXPECT_EQ(Tree(temp.path()), before);
    }
}

TEST_F(PublishCommandTest, WarnsAboutLooseFilesAndAFolderWithoutArchivesButPublishes) {
    WriteFile(Src() / "README.md", "notes for the team");
    WriteFile(Src() / ".DS_Store", "hidden");
    fs::create_directories(temp.path() / "noext");
    auto options = Options(temp.path() / "out");
    options.external = temp.path() / "noext";
    std::vector<std::string> warnings;
    ASSERT_EQ(App::Publish(options, warnings), std::nullopt);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("README.md is not in a sub-folder, so it goes into no archive"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("noext has no sub-folders"), std::string::npos) << warnings[1];
    EXPECT_EQ(Digests(temp.path() / "out" / "1.0" / "MD5" / "MD5Diff.json").size(), 2u);
}

// A failure after the content was read (here: the package folder cannot be made) leaves the
// release that was published before exactly as it was, and nothing of the attempt behind.
TEST_F(PublishCommandTest, AFailureWhileWritingLeavesThePreviousReleaseWhole) {
    const fs::path out = temp.path() / "out";
    ASSERT_EQ(App::Publish(Options(out)), std::nullopt);
    const auto before = Tree(out);
    WriteFile(Src() / "ui" / "notes.txt", "changed");
    WriteFile(temp.path() / "blocked", "a file where a folder should be");
    auto options = Options(out);
    options.package = temp.path() / "blocked" / "P";
    auto error = App::Publish(options);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("blocked"), std::string::npos) << *error;
    EXPECT_EQ(Tree(out), before);
    for (const auto& entry : fs::directory_iterator(temp.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".out.publishing"))
            << entry.path();

    // A stage that a killed publish left behind (its process is gone) is cleared by the next.
    fs::create_directories(temp.path() / ".out.publishing-999999999-1" / "1.0");
    // The next publish replaces the release as a whole, and leaves no staging folder either,
    // also when OUT is spelled with a trailing separator.
    ASSERT_EQ(App::Publish(Options(out / "")), std::nullopt);
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    EXPECT_NE(Tree(out), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"blocked", "config.json", "ext", "out", "src"}));
}

// Only regular files and folders are content: a FIFO (which would hang a read) is skipped with a
// warning; a link that stays inside the content folder is followed and the warning says where it
// leads, and so is one that leads out of it with --follow-links.
TEST_F(PublishCommandTest, WhatIsNotARegularFileIsSkippedAndALinkSaysWhereItLeads) {
    ASSERT_EQ(::mkfifo((Src() / "ui" / "pipe.txt").c_str(), 0600), 0);
    fs::create_symlink(Src() / "ui" / "notes.txt", Src() / "ui" / "again.txt");
    WriteFile(temp.path() / "elsewhere" / "shared.txt", "shared text");
    fs::create_symlink(temp.path() / "elsewhere" / "shared.txt", Src() / "ui" / "shared.txt");
    fs::create_directory_symlink(temp.path() / "elsewhere", Src() / "linked");
    // A public key is no secret: it is published like any text.
    WriteFile(Src() / "ui" / "release.pub", Testing::KeyAPublic);
    std::vector<std::string> warnings;
    auto options = Options(temp.path() / "out");
    options.followLinks = true;
    ASSERT_EQ(App::Publish(options, warnings), std::nullopt);
    const std::string src = Src().string();
    const std::string elsewhere = fs::canonical(temp.path() / "elsewhere").string();
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  src + "/linked is a link to " + elsewhere + "; that is what is published",
                  src + "/ui/again.txt is a link to " + fs::canonical(Src()).string() +
                      "/ui/notes.txt; that is what is published",
                  src + "/ui/pipe.txt is a FIFO, not a regular file; it is skipped",
                  src + "/ui/shared.txt is a link to " + elsewhere +
                      "/shared.txt; that is what is published",
              }));
    const auto digests = Digests(temp.path() / "out" / "1.0" / "MD5" / "MD5Diff.json");
    EXPECT_EQ(digests.size(), 3u);
    EXPECT_TRUE(digests.count("linked"));

    // Without --follow-links the link inside still works.
    fs::remove(Src() / "linked");
    fs::remove(Src() / "ui" / "shared.txt");
    warnings.clear();
    options.followLinks = false;
    ASSERT_EQ(App::Publish(options, warnings), std::nullopt);
    EXPECT_EQ(warnings.size(), 2u);
}

// What must never reach a public archive or the signed configuration, however it is put into
// the content: the machine's live state behind a link, files outside the content folder, private
// keys (the --sign key by any name, a copy, any PEM private key), a template whose members say
// two things at once, and a --sign key where the release is served. A content error exits 1, a
// key in the wrong place 2, and neither changes a file.
TEST_F(PublishCommandTest, HostileInputIsRefusedAndNothingIsWritten) {
    const fs::path key = temp.path() / "keys" / "release.key";
    WriteFile(key, Testing::KeyAPrivate);
    WriteFile(temp.path() / "outside" / "secret.txt", "not content");
    const std::string pkcs8Block(Testing::KeyBPrivate);
    struct Case {
        std::string label;
        std::function<void(App::PublishOptions&)> arrange;
        std::string fragment;
        int exitStatus = 1;
    };
    const std::vector<Case> cases = {
        {"a link to a process's environment",
         [&](auto&) { fs::create_symlink("/proc/self/environ", Src() / "ui" / "env.txt"); },
         "env.txt is a link to /proc/"},
        {"a link to the kernel's state, even with --follow-links",
         [&](auto& o) {
             o.followLinks = true;
             fs::create_symlink("/proc/self/environ", Src() / "ui" / "env.txt");
         },
         ", in the system's /proc, /sys or /dev, which are never published"},
        {"a folder link into /proc, with --follow-links",
         [&](auto& o) {
             o.followLinks = true;
             fs::create_directory_symlink("/proc/self", Src() / "self");
         },
         "self is a link to /proc/"},
        {"a link to a device, with --follow-links",
         [&](auto& o) {
             o.followLinks = true;
             fs::create_symlink("/dev/zero", Src() / "ui" / "zero.bin");
         },
         "zero.bin is a link to /dev/zero"},
        {"a link to a file outside the content folder",
         [&](auto&) {
             fs::create_symlink(temp.path() / "outside" / "secret.txt", Src() / "ui" / "s.txt");
         },
         "s.txt is a link to " + fs::canonical(temp.path() / "outside").string() +
             "/secret.txt, outside the content folder"},
        {"a link to a folder outside the content folder",
         [&](auto&) { fs::create_directory_symlink(temp.path() / "outside", Src() / "out"); },
         "give --follow-links to publish what links lead to"},
        {"a link out of --external",
         [&](auto& o) {
             o.external = temp.path() / "ext";
             fs::create_symlink(temp.path() / "outside" / "secret.txt",
                                temp.path() / "ext" / "maps" / "s.json");
         },
         "s.json is a link to"},
        {"a link to the --sign key, with --follow-links",
         [&](auto& o) {
             o.followLinks = true;
             o.signKey = key;
             fs::create_symlink(key, Src() / "dll" / "key.txt");
         },
         "key.txt is the --sign key file"},
        {"a hard link to the --sign key",
         [&](auto& o) {
             o.signKey = key;
             fs::create_hard_link(key, Src() / "dll" / "key.bin");
         },
         "key.bin is the --sign key file"},
        {"the --sign key through a path that leads in",
         [&](auto& o) {
             fs::create_hard_link(key, Src() / "dll" / "key.bin");
             o.signKey = Src() / "ui" / ".." / "dll" / "key.bin";
         },
         "key.bin is the --sign key file"},
        {"a copy of the --sign key",
         [&](auto& o) {
             o.signKey = key;
             WriteFile(Src() / "dll" / "backup.key", Testing::KeyAPrivate);
         },
         "backup.key holds a PEM private key"},
        {"a private key in a text",
         [&](auto&) {
             WriteFile(Src() / "ui" / "notes.txt",
                       "deploy notes\r\n-----BEGIN RSA PRIVATE "
                       "KEY-----\r\nMIIE\r\n");
         },
         "notes.txt holds a PEM private key"},
        {"an OpenSSH key as an image's tail",
         [&](auto&) {
             WriteFile(Src() / "ui" / "bg.png",
                       Png(4, 4) + "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n");
         },
         "bg.png holds a PEM private key"},
        {"a private key across the reader's pieces",
         [&](auto&) {
             WriteFile(Src() / "dll" / "big.bin",
                       std::string((1u << 20) - 7, 'x') + pkcs8Block + "tail");
         },
         "big.bin holds a PEM private key"},
        {"a duplicate member of the template",
         [&](auto& o) {
             WriteFile(temp.path() / "dup.json",
                       R"({"resurl":"http://127.0.0.1:1","resurl":"http://evil.example"})");
             o.resurl.reset();
             o.config = temp.path() / "dup.json";
         },
         "dup.json: the member \"/resurl\" appears twice in one object"},
        {"a duplicate member deep in the template",
         [&](auto& o) {
             WriteFile(temp.path() / "dup.json",
                       R"({"limits":[{"retry":1},{"retry":2,"wait":1,"wait":9}]})");
             o.config = temp.path() / "dup.json";
         },
         "dup.json: the member \"/limits/1/wait\" appears twice"},
        {"the --sign key inside OUT",
         [&](auto& o) {
             WriteFile(o.out / "release.key", Testing::KeyAPrivate);
             o.signKey = o.out / "release.key";
         },
         "lies inside the output folder", 2},
        {"the --sign key inside P, before OUT and P were published",
         [&](auto& o) {
             o.package = temp.path() / "P";
             WriteFile(temp.path() / "P" / "keys" / "release.key", Testing::KeyAPrivate);
             o.signKey = temp.path() / "P" / "keys" / "release.key";
         },
         "lies inside the --package folder", 2},
        {"the --sign key named through a link that leads into OUT",
         [&](auto& o) {
             WriteFile(o.out / "release.key", Testing::KeyAPrivate);
             fs::create_symlink(o.out / "release.key", temp.path() / "alias.key");
             o.signKey = temp.path() / "alias.key";
         },
         "alias.key (the file " + fs::canonical(temp.path()).string(), 2},
        {"a link in OUT to the --sign key",
         [&](auto& o) {
             fs::create_directories(o.out);
             fs::create_symlink(key, o.out / "release.key");
             o.signKey = o.out / "release.key";
         },
         "lies inside the output folder", 2},
        {"the --sign key inside OUT, spelled apart",
         [&](auto& o) {
             WriteFile(o.out / "release.key", Testing::KeyAPrivate);
             o.signKey = o.out / "sub" / ".." / "release.key";
             o.out = o.out.parent_path() / "x" / ".." / o.out.filename();
         },
         "lies inside the output folder", 2},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        UseSource(temp.path() / ("src" + std::to_string(i)));
        auto options = Options(temp.path() / ("out" + std::to_string(i)));
        cases[i].arrange(options);
        const auto before = Tree(temp.path());
        auto error = App::Publish(options);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(cases[i].fragment), std::string::npos) << *error;
        EXPECT_EQ(App::RunPublish(options), cases[i].exitStatus);
        EXPECT_EQ(Tree(temp.path()), before) << "nothing is written";
    }
}

TEST(PublishArgumentsTest, BadArgumentsAreRefusedWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {{"src", "out"}, "--version V is required"},
        {{"src", "--version", "1", "--resurl", "u"}, "expected the folders SRC and OUT"},
        {{"src", "out", "--version", "1"}, "give --resurl URL or --config FILE"},
        {{"src", "out", "--version"}, "--version needs a value"},
        {{"src", "out", "--version", "1", "--resurl", "u", "--zip"}, "unknown option \"--zip\""},
        {{"src", "out", "--version", "1", "--resurl", "u", "--sign"}, "--sign needs a value"},
        {{"src", "out", "--version", "1", "--resurl", "u", "--package", "P", "--package-keys", "k"},
         "--package-keys goes with --sign KEY and --package DIR"},
        {{"src", "out", "--version", "1", "--resurl", "u", "--follow-links=yes"},
         "unknown option \"--follow-links=yes\""},
    };
    for (const char* url : {"127.0.0.1:8080", "ftp://host", "http://", "http:///v", "http://h/a b",
                            "http://h/v?x=1", "http://h/v#top", "http://h//v"}) {
        SCOPED_TRACE(url);
        for (const char* option : {"--resurl", "--cdn-url"}) {
            auto parsed = App::ParsePublishArguments(
                {"src", "out", "--version", "1", "--config", "c.json", option, url});
            ASSERT_FALSE(parsed);
            EXPECT_NE(parsed.error().find(std::string(option) + " \"" + url +
                                          "\": not an absolute http(s) URL"),
                      std::string::npos)
                << parsed.error();
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        auto parsed = App::ParsePublishArguments(c.args);
        EXPECT_FALSE(parsed);
        EXPECT_NE(parsed.error().find(c.fragment), std::string::npos) << parsed.error();
    }
    for (const char* topic : {"usage: hotboot publish", "--follow-links", "PRIVATE KEY-----"})
        EXPECT_NE(App::PublishHelpText().find(topic), std::string::npos) << topic;
    auto ok = App::ParsePublishArguments({"src", "out", "--version", "7", "--config", "c.json",
                                          "--package", "P", "--resurl", "HTTPS://cdn:8443/g/"});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->version, "7");
    EXPECT_EQ(*ok->package, "P");
    EXPECT_EQ(*ok->resurl, "HTTPS://cdn:8443/g");
    EXPECT_FALSE(ok->followLinks);
    auto follow = App::ParsePublishArguments(
        {"src", "out", "--follow-links", "--version", "7", "--resurl", "http://h"});
    ASSERT_TRUE(follow) << follow.error();
    EXPECT_TRUE(follow->followLinks);
}

// A signed publish: the three files verify under the package's release.pub over their exact
// bytes, the configuration counts releases on from the one it replaces, and unsigned files stay
// as they were (no counter, no signatures).
TEST_F(PublishCommandTest, SigningAddsVerifyingSignaturesACounterAndThePackageKey) {
    using Downloader::ReleaseVerifier;
    using File = ReleaseVerifier::eReleaseFile;
    const fs::path out = temp.path() / "out";
    const fs::path key = temp.path() / "release.key";
    WriteFile(key, Testing::KeyAPrivate);
    auto options = Options(out);
    options.external = temp.path() / "ext";
    options.package = temp.path() / "P";
    options.signKey = key;
    const auto start = std::chrono::system_clock::now();
    ASSERT_EQ(App::Publish(options), std::nullopt);

    EXPECT_EQ(ReadFile(temp.path() / "P" / "release.pub"), Testing::KeyAPublic);
    auto keys = Engine::Ed25519Keys::FromPem(ReadFile(temp.path() / "P" / "release.pub"));
    ASSERT_TRUE(keys) << keys.error();
    // Each signature verifies its file as its role in the release, and as nothing else: not as
    // another file of the release, not over the bare bytes.
    const std::pair<const char*, File> files[] = {
        {"ServerConfig.json", File::ServerConfig},
        {"1.0/MD5/MD5Diff.json", File::Manifest},
        {"1.0/MD5/ExternalMD5Diff.json", File::ExternalManifest}};
    auto verifiesAs = [&](const fs::path& file, std::optional<File> role) {
        const std::string text = ReadFile(file.string() + ".sig");
        EXPECT_TRUE(text.ends_with("==\n")) << "base64 of 64 bytes, one line: " << text;
        auto signature = Engine::Base64Decode(text.substr(0, text.size() - 1));
        const std::string bytes = ReadFile(file);
        return signature &&
               keys->Verifies(role ? ReleaseVerifier::SignedMessage(*role, bytes) : bytes,
                              *signature);
    };
    auto verifies = [&](const fs::path& file) { return verifiesAs(file, File::ServerConfig); };
    for (const auto& [file, role] : files) {
        SCOPED_TRACE(file);
        for (const auto& [other, otherRole] : files)
            EXPECT_EQ(verifiesAs(out / file, otherRole), role == otherRole) << other;
        EXPECT_FALSE(verifiesAs(out / file, std::nullopt));
    }
    auto counterOf = [&] {
        return Engine::Json::Parse(ReadFile(out / "ServerConfig.json"))
            .Find("releaseCounter")
            ->AsInt64();
    };
    // The first signed publish into an empty OUT counts from the time.
    const auto seconds = [](auto time) {
        return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    };
    const Engine::Json::Value config = Engine::Json::Parse(ReadFile(out / "ServerConfig.json"));
    EXPECT_EQ(config.Find("md5DiffSha256")->AsString(),
              Engine::Sha256Hex(ReadFile(out / "1.0/MD5/MD5Diff.json")));
    EXPECT_EQ(config.Find("externalMd5DiffSha256")->AsString(),
              Engine::Sha256Hex(ReadFile(out / "1.0/MD5/ExternalMD5Diff.json")));
    const std::int64_t first = counterOf();
    EXPECT_GE(first, seconds(start));
    EXPECT_LE(first, seconds(std::chrono::system_clock::now()));

    // The next counts one on, also for an unchanged release; its manifest's signature is the
    // same (Ed25519 is deterministic), the configuration's is not.
    const std::string manifestSignature = ReadFile(out / "1.0/MD5/MD5Diff.json.sig");
    ASSERT_EQ(App::Publish(options), std::nullopt);
    EXPECT_EQ(counterOf(), first + 1);
    EXPECT_TRUE(verifies(out / "ServerConfig.json"));
    EXPECT_EQ(ReadFile(out / "1.0/MD5/MD5Diff.json.sig"), manifestSignature);

    // Unsigned again on purpose (--unsigned), from a template that is the signed configuration:
    // no counter and no manifest digests (they belong to the signed release), no signatures in
    // the new parts, and the package's keys go, with a word about each.
    WriteFile(temp.path() / "signed.json", ReadFile(out / "ServerConfig.json"));
    options.config = temp.path() / "signed.json";
    options.signKey.reset();
    options.unsignedRelease = true;
    options.version = "2.0";
    std::vector<std::string> warnings;
    ASSERT_EQ(App::Publish(options, warnings), std::nullopt);
    EXPECT_FALSE(fs::exists(temp.path() / "P" / "release.pub"));
    const Engine::Json::Value plain = Engine::Json::Parse(ReadFile(out / "ServerConfig.json"));
    for (const char* member : {"releaseCounter", "md5DiffSha256", "externalMd5DiffSha256"})
        EXPECT_EQ(plain.Find(member), nullptr) << member;
    EXPECT_EQ(plain.Find("version")->AsString(), "2.0");
    EXPECT_FALSE(fs::exists(out / "2.0/MD5/MD5Diff.json.sig"));
    EXPECT_FALSE(fs::exists(out / "ServerConfig.json.sig")) << "the old one would not match";
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("release.pub of an earlier signed publish is removed"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("ServerConfig.json.sig of an earlier signed release is removed"),
              std::string::npos)
        << warnings[1];
}

// A signed publish takes the counter of OUT's configuration only once the signing key verifies
// it: an unsigned edit of OUT (a counter near 2^63, which would be signed, then overflow) is
// refused with exit status 2 and what to do, unless --release-counter names the counter; no
// counter is signed that is more than a day ahead of the time.
TEST_F(PublishCommandTest, TheCounterOfOutIsTakenOnlyWhenItVerifiesAndNeverRunsAheadOfTheTime) {
    using Downloader::ReleaseVerifier;
    const fs::path out = temp.path() / "out";
    const fs::path config = out / "ServerConfig.json";
    const fs::path key = temp.path() / "release.key";
    WriteFile(key, Testing::KeyAPrivate);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    auto counterOf = [&] {
        return Engine::Json::Parse(ReadFile(config)).Find("releaseCounter")->AsInt64();
    };
    // OUT's configuration with `counter`, signed in the current form with `signingKey`.
    auto signedConfig = [&](std::int64_t counter, const char* signingKey) {
        const std::string text =
            R"({"version":"1.0","resurl":"http://127.0.0.1:1","releaseCounter":)" +
            std::to_string(counter) + "}";
        WriteFile(config, text);
        auto signer = Engine::Ed25519Signer::FromPem(signingKey);
        WriteFile(config.string() + ".sig",
                  Engine::Base64Encode((*signer)->Sign(ReleaseVerifier::SignedMessage(
                      ReleaseVerifier::eReleaseFile::ServerConfig, text))) +
                      "\n");
    };
    auto editCounter = [&](const std::string& counter) {
        std::string text = ReadFile(config);
        const size_t at = text.find("\"releaseCounter\":") + 17;
        text.replace(at, text.find_first_of(",}", at) - at, counter);
        WriteFile(config, text);
    };
    struct Case {
        std::string name;
        std::function<void()> spoil;             // on a release published with --sign
        std::optional<std::int64_t> counter;     // --release-counter
        std::optional<std::int64_t> signedWith;  // nullopt: refused, exit status 2
        std::string fragment;                    // of the refusal
    };
    const Case cases[] = {
        {"counter edited to 2^63 - 2 without signing", [&] { editCounter("9223372036854775806"); },
         std::nullopt, std::nullopt, "ServerConfig.json.sig does not verify under the --sign key"},
        {"counter edited to 2^63 - 1 without signing", [&] { editCounter("9223372036854775807"); },
         std::nullopt, std::nullopt, "does not verify"},
        {"signature removed beside a counter", [&] { fs::remove(config.string() + ".sig"); },
         std::nullopt, std::nullopt, "it has a releaseCounter but no signature"},
        {"signed with another key", [&] { signedConfig(now - 10, Testing::KeyBPrivate); },
         std::nullopt, std::nullopt, "does not verify"},
        {"signed in the form from before roles",
         [&] {
             auto signer = Engine::Ed25519Signer::FromPem(Testing::KeyAPrivate);
             WriteFile(config.string() + ".sig",
                       Engine::Base64Encode((*signer)->Sign(ReadFile(config))) + "\n");
         },
         std::nullopt, std::nullopt, "or in the form from before hotboot-release-v2"},
        {"signed counter of 2^63 - 1, which one more would overflow",
         [&] { signedConfig(Max, Testing::KeyAPrivate); }, std::nullopt, std::nullopt,
         "is more than a day ahead of the time"},
        {"signed counter far ahead of the time",
         [&] { signedConfig(now + 2 * App::MaxCounterLeadSeconds, Testing::KeyAPrivate); },
         std::nullopt, std::nullopt, "is more than a day ahead of the time"},
        {"a counter that does not verify, settled by --release-counter",
         [&] { editCounter("9223372036854775806"); }, now + 100, now + 100, ""},
        {"--release-counter 2^63 - 1", [] {}, Max, std::nullopt,
         "--release-counter 9223372036854775807 is too high"},
        {"--release-counter more than a day ahead", [] {}, now + App::MaxCounterLeadSeconds + 100,
         std::nullopt, "is too high"},
        {"--release-counter not above the verified counter",
         [&] { signedConfig(now - 10, Testing::KeyAPrivate); }, now - 10, std::nullopt,
         "is not above the releaseCounter"},
        {"a verified counter counts one on", [&] { signedConfig(now - 10, Testing::KeyAPrivate); },
         std::nullopt, now - 9, ""},
        {"an unsigned release without a counter counts from the time",
         [&] {
             WriteFile(config, R"({"version":"1.0","resurl":"http://127.0.0.1:1"})");
             fs::remove(config.string() + ".sig");
         },
         std::nullopt, now, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        auto options = Options(out);
        options.signKey = key;
        ASSERT_EQ(App::Publish(options), std::nullopt);
        c.spoil();
        const auto before = Tree(out);
        options.releaseCounter = c.counter;
        App::PublishReport report;
        auto error = App::Publish(options, report);
        if (!c.signedWith) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(report.counterRefused);
            EXPECT_NE(error->find(c.fragment), std::string::npos) << *error;
            EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
            EXPECT_EQ(Tree(out), before) << "nothing is written";
            EXPECT_EQ(report.releaseCounter, std::nullopt);
            continue;
        }
        ASSERT_EQ(error, std::nullopt) << *error;
        // The time may have moved on by a second or so since `now`.
        EXPECT_GE(counterOf(), *c.signedWith);
        EXPECT_LE(counterOf(), *c.signedWith + (c.signedWith == now ? 5 : 0));
        EXPECT_EQ(report.releaseCounter, counterOf());
    }

    // The command's exit status and what it prints.
    fs::remove_all(out);
    auto options = Options(out);
    options.signKey = key;
    ASSERT_EQ(App::Publish(options), std::nullopt);
    editCounter("9223372036854775807");
    testing::internal::CaptureStderr();
    EXPECT_EQ(App::RunPublish(options), 2);
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find("give --release-counter N"), std::string::npos) << refused;
    options.releaseCounter = now + 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(App::RunPublish(options), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "published 1.0 to " + (out / "1.0").string() +
                                                          ", signed with release counter " +
                                                          std::to_string(now + 7) + "\n");
}

TEST_F(PublishCommandTest, ABadKeyIsOneErrorAndNothingIsWritten) {
    const fs::path key = temp.path() / "release.key";
    struct Case {
        std::optional<std::string> keyFile;  // nullopt: no such file
        std::string packageKeys;             // for --package-keys, when not empty
        std::string fragment;
    };
    const Case cases[] = {
        {std::nullopt, "", "cannot read"},
        {"", "", "holds no PRIVATE KEY block"},
        {Testing::KeyAPublic, "", "holds no PRIVATE KEY block"},
        {std::string(Testing::KeyAPrivate) + Testing::KeyBPrivate, "", "more than one"},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "", "does not decode"},
        {Testing::KeyAPrivate, Testing::KeyBPublic, "does not hold the public key of --sign"},
        {Testing::KeyAPrivate, Testing::RsaPublic, "is not an Ed25519 key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        fs::remove(key);
        if (c.keyFile) WriteFile(key, *c.keyFile);
        auto options = Options(temp.path() / "out");
        options.package = temp.path() / "P";
        options.signKey = key;
        if (!c.packageKeys.empty()) {
            WriteFile(temp.path() / "keys.pub", c.packageKeys);
            options.packageKeys = temp.path() / "keys.pub";
        }
        auto error = App::Publish(options);
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(c.fragment), std::string::npos) << *error;
        EXPECT_EQ(error->find('\n'), std::string::npos) << *error;
        EXPECT_FALSE(fs::exists(temp.path() / "out"));
        EXPECT_FALSE(fs::exists(temp.path() / "P"));
    }
    // Both keys, for a change of key: release.pub is that file.
    WriteFile(key, Testing::KeyAPrivate);
    const std::string both = std::string(Testing::KeyBPublic) + Testing::KeyAPublic;
    WriteFile(temp.path() / "keys.pub", both);
    auto options = Options(temp.path() / "out");
    options.package = temp.path() / "P";
    options.signKey = key;
    options.packageKeys = temp.path() / "keys.pub";
    ASSERT_EQ(App::Publish(options), std::nullopt);
    EXPECT_EQ(ReadFile(temp.path() / "P" / "release.pub"), both);
}

}  // namespace

namespace {

// The folders beside `folder` whose names start like a publish's staging folder.
std::vector<std::string> Stages(const fs::path& folder) {
    std::vector<std::string> stages;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".publishing-") != std::string::npos)
            stages.push_back(entry.path().filename().string());
    std::sort(stages.begin(), stages.end());
    return stages;
}

}  // namespace

// Clients that hold a signed release's key refuse an unsigned one and stop updating: an
// unsigned publish over what says it is signed (OUT's signature, a counter only a signed release
// has, a package with keys) is refused with exit status 2, the two ways on and nothing written;
// with --unsigned it goes ahead on purpose.
TEST_F(PublishCommandTest, AnUnsignedPublishOverASignedReleaseIsRefusedUnlessOnPurpose) {
    const fs::path key = temp.path() / "release.key";
    WriteFile(key, Testing::KeyAPrivate);
    struct Case {
        std::string label;
        std::function<void(const fs::path& out, const fs::path& package)> arrange;
        std::string found;  // empty: not refused
    };
    const Case cases[] = {
        {"OUT signed", [](auto&, auto&) {}, "ServerConfig.json is a signed release"},
        {"OUT's signature removed, its counter kept",
         [](const fs::path& out, auto&) { fs::remove(out / "ServerConfig.json.sig"); },
         "it has a releaseCounter"},
        {"only the package holds the keys",
         [&](const fs::path& out, auto&) {
             fs::remove(out / "ServerConfig.json.sig");
             WriteFile(out / "ServerConfig.json", R"({"version":"1.0","resurl":"http://h"})");
         },
         "holds release.pub, so it accepts only signed releases"},
        {"nothing signed",
         [&](const fs::path& out, const fs::path& package) {
             fs::remove(out / "ServerConfig.json.sig");
             WriteFile(out / "ServerConfig.json", R"({"version":"1.0","resurl":"http://h"})");
             fs::remove(package / "release.pub");
         },
         ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const fs::path root = temp.path() / ("case" + std::to_string(i));
        auto options = Options(root / "out");
        options.package = root / "P";
        options.signKey = key;
        ASSERT_EQ(App::Publish(options), std::nullopt);
        c.arrange(options.out, *options.package);
        options.signKey.reset();
        options.version = "2.0";
        const auto before = Tree(root);
        testing::internal::CaptureStderr();
        const int status = App::RunPublish(options);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.found.empty()) {
            EXPECT_EQ(status, 0) << said;
            continue;
        }
        EXPECT_EQ(status, 2);
        for (const std::string& fragment :
             {c.found, std::string("would refuse this unsigned one"), std::string("--sign KEY"),
              std::string("--unsigned to drop signing on purpose")})
            EXPECT_NE(said.find(fragment), std::string::npos) << fragment << " in " << said;
        EXPECT_EQ(Tree(root), before) << "nothing is written";
        EXPECT_EQ(Stages(root), std::vector<std::string>{});

        options.unsignedRelease = true;
        ASSERT_EQ(App::Publish(options), std::nullopt);
        EXPECT_FALSE(fs::exists(options.out / "ServerConfig.json.sig"));
        EXPECT_FALSE(fs::exists(root / "P" / "release.pub"))
            << "a package that keeps its keys would refuse its own release";
        EXPECT_EQ(
            Engine::Json::Parse(ReadFile(options.out / "ServerConfig.json")).Find("releaseCounter"),
            nullptr);
    }
}

// A publish that a stop signal ends, at whichever of its steps, removes what it staged and
// changes nothing of the release and the package it was to replace; one that is asked only once
// its parts move into place completes.
TEST_F(PublishCommandTest, AStopAtAnyStepRemovesTheStagesAndChangesNothing) {
    const fs::path out = temp.path() / "out";
    auto options = Options(out);
    options.package = temp.path() / "P";
    options.external = temp.path() / "ext";
    ASSERT_EQ(App::Publish(options), std::nullopt);
    WriteFile(Src() / "ui" / "notes.txt", "changed");
    WriteFile(Src() / "more" / "a.txt", "a third archive");
    const auto before = Tree(temp.path());
    // The stop signal arrives at the `stopAt`-th question; the publish asks a few times.
    int asked = 0;
    for (int stopAt = 1;; ++stopAt) {
        SCOPED_TRACE("stopped at question " + std::to_string(stopAt));
        asked = 0;
        App::PublishReport report;
        auto error = App::Publish(options, report, [&] { return ++asked == stopAt ? SIGTERM : 0; });
        if (asked < stopAt) {
            // Asked fewer times than that: the publish went through.
            ASSERT_EQ(error, std::nullopt) << *error;
            EXPECT_GE(stopAt, 5) << "asked between the content folders, archives and steps";
            break;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(report.interruptedBy, SIGTERM);
        EXPECT_NE(error->find("terminated before the release moved into place"), std::string::npos)
            << *error;
        EXPECT_EQ(Tree(temp.path()), before);
        EXPECT_EQ(Stages(temp.path()), std::vector<std::string>{});
    }
    EXPECT_NE(Tree(temp.path()), before);
    EXPECT_EQ(Stages(temp.path()), std::vector<std::string>{});
}

// A killed publish leaves its stage behind, unlocked; the next publish beside it removes such
// stages, and only those: what a running publish holds locked, and whatever is not a stage by
// its name and what it holds, stays.
TEST_F(PublishCommandTest, TheNextPublishRemovesOnlyTheStagesKilledPublishesLeft) {
    const fs::path out = temp.path() / "out";
    ASSERT_EQ(App::Publish(Options(out)), std::nullopt);
    const fs::path elsewhere = temp.path() / "elsewhere";
    WriteFile(elsewhere / "keep.txt", "not a stage");
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
        bool removed;
    };
    auto releaseStage = [](const fs::path& stage) {
        WriteFile(stage / "1.0" / "AssetBundles" / "ui", "archive");
        WriteFile(stage / "1.0" / "MD5.replaced" / "MD5Diff.json", "{}");
        WriteFile(stage / "ServerConfig.json", "{}");
        WriteFile(stage / "ServerConfig.json.sig", "sig");
    };
    auto packageStage = [](const fs::path& stage) {
        WriteFile(stage / "AssetBundles" / "ui", "archive");
        WriteFile(stage / "MD5" / "MD5Diff.json", "{}");
        WriteFile(stage / "cdn_config.json", "{}");
        WriteFile(stage / "release.pub", "key");
    };
    const Case cases[] = {
        {".out.publishing-4242-17", releaseStage, true},
        {".out.publishing-4243-1", packageStage, true},
        {".out.publishing-4244-2", [](const fs::path& s) { fs::create_directories(s); }, true},
        {".out.publishing-4245-3",
         [&](const fs::path& s) {
             releaseStage(s);
             WriteFile(s / "notes.txt", "a file no stage holds");
         },
         false},
        {".out.publishing-4246-4",
         [&](const fs::path& s) {
             releaseStage(s);
             fs::create_directory_symlink(elsewhere, s / "1.0" / "AssetBundles" / "link");
         },
         false},
        {".out.publishing-4247-5",
         [&](const fs::path& s) {
             fs::create_directories(s / "1.0");
             WriteFile(s / "1.0" / "other" / "x", "x");
         },
         false},
        {".out.publishing-4248-6",
         [&](const fs::path& s) { fs::create_directory_symlink(elsewhere, s); }, false},
        {".out.publishing-4249-7", [](const fs::path& s) { WriteFile(s, "a file"); }, false},
        {".out.publishing-new-4250-8", [](const fs::path& s) { fs::create_directories(s); }, false},
        {".out.publishing-4251-9x", [](const fs::path& s) { fs::create_directories(s); }, false},
        {".out.publishing-", [](const fs::path& s) { fs::create_directories(s); }, false},
        {".other.publishing-4252-1", releaseStage, false},
        {"out.publishing-4253-1", releaseStage, false},
    };
    for (const Case& c : cases) c.make(temp.path() / c.name);
    // A stage that a running publish holds: locked as a publish locks its own.
    const fs::path held = temp.path() / ".out.publishing-4254-1";
    releaseStage(held);
    const int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    ASSERT_EQ(App::Publish(Options(out)), std::nullopt);
    ::close(lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!fs::exists(fs::symlink_status(temp.path() / c.name)), c.removed);
    }
    EXPECT_TRUE(fs::exists(held / "ServerConfig.json")) << "a running publish's stage";
    EXPECT_EQ(ReadFile(elsewhere / "keep.txt"), "not a stage");
    // Once let go, it is an abandoned stage like the others.
    ASSERT_EQ(App::Publish(Options(out)), std::nullopt);
    EXPECT_FALSE(fs::exists(held));
}
