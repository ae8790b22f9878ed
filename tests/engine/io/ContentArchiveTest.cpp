/*
 * Writes small archives to disk, opens them through the ContentArchives service and checks what
 * loads from them. An open or an asynchronous load finishes in a later frame, so the tests pump
 * frames until it is done before they look at the result. Good archives come from
 * WriteContentArchive; broken ones are built entry by entry, or by patching the bytes of the
 * finished zip. Failures show as a null result plus lines in the error log, which the table tests
 * clear before each case so that they can count them.
 */
#include "engine/authoring/ContentArchiveWriter.h"
#include "engine/io/ContentArchive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "tests/support/TestRuntime.h"

namespace {

using Engine::ArchiveObjectData;
using Engine::ArchiveObjectType;

// Its helpers return values, so they check with EXPECT: the ASSERT macros return from the function
// without a value and do not compile there. A failed helper therefore lets the test run on, and
// callers check the archive for null themselves.
class ContentArchiveTest : public Testing::RuntimeTest {
public:
    // The result is a finished open, not a successful one: for a bad file its archive is null. The
    // first check holds for a missing file too, so a caller always has time to attach a callback.
    std::shared_ptr<Engine::ArchiveOpen> OpenAndWait(const std::filesystem::path& file) {
        auto open = runtime().Service<Engine::ContentArchives>().Open(file.string());
        EXPECT_FALSE(open->IsDone()) << "an open never completes inside the call";
        EXPECT_TRUE(PumpUntil([&] { return open->IsDone(); }));
        return open;
    }

    // The archive the publish code writes for a small content folder.
    std::filesystem::path Published() {
        // One object of each kind the tests load, with the extra fields its kind needs. The text
        // holds a NUL, so its length of 6 is given explicitly, and the template has one component
        // and one inactive child for the parser to find.
        std::vector<ArchiveObjectData> objects(5);
        objects[0] = {.name = "Logic",
                      .type = ArchiveObjectType::TextAsset,
                      .bytes = std::string("MZ\0dll", 6)};
        objects[1] = {.name = "bg",
                      .type = ArchiveObjectType::Sprite,
                      .bytes = "png",
                      .width = 16,
                      .height = 8};
        objects[2] = {.name = "click",
                      .type = ArchiveObjectType::AudioClip,
                      .bytes = "wav",
                      .channels = 2,
                      .frequency = 44100,
                      .lengthSeconds = 0.5};
        objects[3] = {.name = "intro", .type = ArchiveObjectType::VideoClip, .bytes = "mp4"};
        objects[4] = {.name = "panel",
                      .type = ArchiveObjectType::SceneTemplate,
                      .bytes = R"({"name":"Panel","hideFlags":2,"components":[{"type":"Image",)"
                               R"("sprite":"bg"}],"children":[{"name":"Title","active":false}]})"};
        auto file = W() / "ui";
        EXPECT_EQ(Engine::WriteContentArchive(file, objects), std::nullopt);
        return file;
    }

    // An archive with this index text and these further entries.
    std::filesystem::path Crafted(const std::string& index,
                                  std::vector<Engine::ZipEntryData> entries = {}) {
        // The index goes in front, so the last entry a caller passes is also the last in the zip.
        // The tests that patch headers rely on this when they search from the end. Nothing here
        // compares the index with the entries, which is what lets a test make the two disagree.
        entries.insert(entries.begin(), {"index.json", index, true});
        auto file = W() / "crafted";
        EXPECT_EQ(Engine::WriteZipEntries(file, entries), std::nullopt);
        return file;
    }

    // Takes the object records as JSON text already joined by commas and adds the wrapper with
    // format 1, so that a case spells out just the record it breaks.
    static std::string Index(const std::string& objects) {
        return R"({"format":1,"objects":[)" + objects + "]}";
    }
};

TEST_F(ContentArchiveTest, FindsObjectsByNameAndTypeAndSharesEachLoadedObject) {
    auto open = OpenAndWait(Published());
    ASSERT_NE(open->archive(), nullptr);
    Engine::ContentArchive& archive = *open->archive();

    auto logic = archive.Load<Engine::TextAsset>("Logic");
    ASSERT_NE(logic, nullptr);
    EXPECT_EQ(logic->bytes, std::string("MZ\0dll", 6));
    // Compares pointers, not contents: both loads must give the same object.
    EXPECT_EQ(archive.Load<Engine::TextAsset>("Logic"), logic) << "a second load is the cache";
    // A wrong type and a wrong case are plain misses. They return null without an error line,
    // which the check of the log further down confirms.
    EXPECT_EQ(archive.Load<Engine::Sprite>("Logic"), nullptr) << "wrong type";
    EXPECT_EQ(archive.Load<Engine::TextAsset>("logic"), nullptr) << "names are case-sensitive";

    auto sprite = archive.Load<Engine::Sprite>("bg");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->width, 16u);
    EXPECT_EQ(sprite->height, 8u);
    auto clip = archive.Load<Engine::AudioClip>("click");
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->channels, 2u);
    EXPECT_EQ(clip->frequency, 44100u);
    EXPECT_DOUBLE_EQ(clip->lengthSeconds, 0.5);
    ASSERT_NE(archive.Load<Engine::VideoClip>("intro"), nullptr);
    auto panel = archive.Load<Engine::SceneTemplate>("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->root.name, "Panel");
    EXPECT_EQ(panel->root.hideFlags, 2);
    ASSERT_EQ(panel->root.components.size(), 1u);
    EXPECT_EQ(panel->root.components[0].type, "Image");
    // The component's type is taken out into its own member; the remaining keys stay together in
    // fields as JSON.
    EXPECT_EQ(Engine::Json::Write(panel->root.components[0].fields), R"({"sprite":"bg"})");
    ASSERT_EQ(panel->root.children.size(), 1u);
    EXPECT_FALSE(panel->root.children[0].active);
    EXPECT_TRUE(log.Errors().empty());

    // Unload also ends access to objects that were already loaded: "Logic" and "bg" were both in
    // use above, and now load as null. It writes no error line either.
    archive.Unload();
    EXPECT_EQ(archive.Load<Engine::TextAsset>("Logic"), nullptr);
    EXPECT_EQ(archive.Load<Engine::Sprite>("bg"), nullptr);
    EXPECT_EQ(logic->bytes.size(), 6u) << "holders keep their objects after Unload";
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ContentArchiveTest, TheOpenCompletesOnTheMainThreadThroughTheFrame) {
    auto open = runtime().Service<Engine::ContentArchives>().Open(Published().string());
    std::thread::id completedOn;
    // Attaching the callback after Open is early enough, because the open cannot complete before
    // frames are pumped.
    open->OnComplete([&] { completedOn = std::this_thread::get_id(); });
    EXPECT_FALSE(open->IsDone());
    ASSERT_TRUE(PumpUntil([&] { return open->IsDone(); }));
    // The test body runs on the main thread. A default thread id equals no running thread, so this
    // also fails if the callback was never called.
    EXPECT_EQ(completedOn, std::this_thread::get_id());
    EXPECT_NE(open->archive(), nullptr);
}

TEST_F(ContentArchiveTest, ABadFileGivesNoArchiveAndOneErrorLineNamingIt) {
    // This record and the entry below agree: "abc" is 3 bytes. The cases reuse them and change one
    // thing at a time, so that the expected error is the one that comes up.
    const std::string good = R"({"name":"a","type":"TextAsset","entry":"TextAsset/a","size":3})";
    const std::vector<Engine::ZipEntryData> entryA = {{"TextAsset/a", "abc", true}};
    // The file is made by a function, so each one is written just before its own open and after
    // the log has been cleared.
    struct Case {
        std::string label;
        std::function<std::filesystem::path()> make;
        std::string fragment;
    };
    // The case labelled "no index" does have an index.json; its text is "x", which is not JSON. In
    // "absent entry" the record is right but the zip holds nothing besides the index, and in
    // "duplicate name" the same good record is listed twice.
    const std::vector<Case> cases = {
        {"missing", [&] { return W() / "absent"; }, "does not exist"},
        {"not a zip",
         [&] {
             Testing::WriteFile(W() / "text", "just some text, no archive");
             return W() / "text";
         },
         "not a readable zip archive"},
        {"truncated",
         [&] {
             auto file = Published();
             const std::string bytes = Testing::ReadFile(file);
             Testing::WriteFile(file, bytes.substr(0, bytes.size() / 2));
             return file;
         },
         "not a readable zip archive"},
        {"no index", [&] { return Crafted("x", {}); }, "not a valid index"},
        {"index not an index", [&] { return Crafted(R"({"format":"one"})"); }, "not a valid index"},
        {"other format", [&] { return Crafted(R"({"format":2,"objects":[]})"); }, "format 2"},
        {"unknown type",
         [&] {
             return Crafted(Index(R"({"name":"a","type":"Mesh","entry":"TextAsset/a","size":3})"),
                            entryA);
         },
         "unknown type \"Mesh\""},
        {"escaping entry",
         [&] {
             return Crafted(Index(R"({"name":"a","type":"TextAsset","entry":"../a","size":3})"),
                            {{"../a", "abc", true}});
         },
         "leaves the archive"},
        {"absent entry", [&] { return Crafted(Index(good)); }, "no entry \"TextAsset/a\""},
        {"duplicate name", [&] { return Crafted(Index(good + "," + good), entryA); },
         "appears twice"},
        {"size lies",
         [&] {
             return Crafted(Index(R"({"name":"a","type":"TextAsset","entry":"TextAsset/a",)"
                                  R"("size":2})"),
                            entryA);
         },
         "the index says 2 bytes, the entry holds 3"},
        {"sprite without size",
         [&] {
             return Crafted(Index(R"({"name":"a","type":"Sprite","entry":"TextAsset/a","size":3})"),
                            entryA);
         },
         "width and a height"},
        {"zip bomb",
         [&] {
             // A stored entry of 4 bytes whose central directory claims 300 MB, as the index
             // does: refused before anything is allocated.
             auto file = Crafted(Index(R"({"name":"a","type":"TextAsset","entry":"TextAsset/a",)"
                                       R"("size":300000000})"),
                                 {{"TextAsset/a", "abcd", false}});
             // The index already claims 300000000 bytes. The central directory must claim the
             // same, or the open would fail on the difference between the two sizes instead.
             std::string bytes = Testing::ReadFile(file);
             const std::string central("PK\x01\x02", 4);
             size_t at = bytes.rfind(central);  // the last central header: TextAsset/a
             const std::uint32_t claimed = 300000000;
             // Offset 24 of a central header is the uncompressed size, stored with the low byte
             // first: 300000000 is 0x11E1A300 and is written as 00 A3 E1 11.
             for (size_t i = 0; i < 4; ++i)
                 bytes[at + 24 + i] = static_cast<char>(claimed >> (8 * i));
             Testing::WriteFile(file, bytes);
             return file;
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log.Clear();
        const auto file = c.make();
        auto open = OpenAndWait(file);
        EXPECT_EQ(open->archive(), nullptr);
        // Must be exactly one line; it also guards the lines below, which read the first element.
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(file.string()), std::string::npos) << log.Errors()[0];
        EXPECT_NE(log.Errors()[0].find(c.fragment), std::string::npos) << log.Errors()[0];
        // The caller gets the same text that went to the log, not a shorter version.
        EXPECT_EQ(open->Error(), log.Errors()[0]);
        // For the missing file there is nothing to remove; remove then returns false and does not
        // throw.
        std::filesystem::remove(file);
    }
}

TEST_F(ContentArchiveTest, ABadTemplateLoadsAsNothingWithOneErrorLine) {
    // The fragments show how far the message leads to the fault: the last template has "kind"
    // where "type" belongs, inside the first component of the first child, and the error gives
    // that path.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{", "template"},
        {R"({"children":[]})", "name: expected a string"},
        {R"({"name":"a","children":[{"name":"b","components":[{"kind":"x"}]}]})",
         "children[0].components[0].type"},
    };
    for (const auto& [json, fragment] : cases) {
        SCOPED_TRACE(json);
        log.Clear();
        auto file = W() / "t";
        ASSERT_EQ(
            Engine::WriteContentArchive(
                file, {{.name = "p", .type = ArchiveObjectType::SceneTemplate, .bytes = json}}),
            std::nullopt);
        auto open = OpenAndWait(file);
        // The open succeeds although the template is broken, because its JSON is parsed when the
        // object is loaded. The error line therefore belongs to the load.
        ASSERT_NE(open->archive(), nullptr);
        EXPECT_EQ(open->archive()->Load<Engine::SceneTemplate>("p"), nullptr);
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_NE(log.Errors()[0].find(fragment), std::string::npos) << log.Errors()[0];
        EXPECT_NE(log.Errors()[0].find(file.string()), std::string::npos);
    }
}

// A load is bounded by the object bound (ContentArchives::SetObjectLimit, from hotboot run
// --object-limit): an object past it, by its index size, loads as nothing, synchronously and
// asynchronously, with one error line naming the archive, the object, its size and the option;
// the others load. Among them a 256 MiB text asset deflated into an archive of about 261 KB,
// which passes the open's bomb check.
TEST_F(ContentArchiveTest, AnObjectPastTheObjectBoundLoadsAsNothingAndNamesTheOption) {
    // The big object comes from a file, so the test does not hold 256 MiB in memory. Growing an
    // empty file makes it read as zeros, which deflate to about a thousandth of their size.
    const std::filesystem::path zeros = W() / "zeros";
    Testing::WriteFile(zeros, "");
    std::filesystem::resize_file(zeros, 256u << 20);  // sparse
    auto file = W() / "bounded";
    ASSERT_EQ(Engine::WriteContentArchive(
                  file, {{.name = "at", .bytes = std::string(4096, 't')},
                         {.name = "past", .bytes = std::string(4097, 't')},
                         {.name = "bomb", .bytes = {}, .file = zeros, .fileSize = 256u << 20},
                         {.name = "atlas",
                          .type = ArchiveObjectType::Sprite,
                          .bytes = std::string(4097, 's'),
                          .width = 64,
                          .height = 64},
                         {.name = "music",
                          .type = ArchiveObjectType::AudioClip,
                          .bytes = std::string(5000, 'w'),
                          .channels = 2,
                          .frequency = 44100,
                          .lengthSeconds = 1},
                         {.name = "intro",
                          .type = ArchiveObjectType::VideoClip,
                          .bytes = std::string(4096, 'v')}}),
              std::nullopt);
    // The limit is 307200 bytes. It makes sure the bomb really is small on disk, so that the size
    // in the index is what the load has to go by.
    EXPECT_LT(std::filesystem::file_size(file), 300u << 10);
    auto archive = OpenAndWait(file)->archive();
    ASSERT_NE(archive, nullptr) << "the open does not refuse what a load may refuse";
    // Set after the open, which shows that the bound is applied by each load and not fixed when
    // the archive is opened.
    runtime().Service<Engine::ContentArchives>().SetObjectLimit(4096);

    struct Case {
        const char* name;
        ArchiveObjectType type;
        std::uint64_t size;
        bool loads;
    };
    // The bound is inclusive: 4096 bytes load and 4097 do not, whatever the type.
    const Case cases[] = {
        {"at", ArchiveObjectType::TextAsset, 4096, true},
        {"past", ArchiveObjectType::TextAsset, 4097, false},
        {"bomb", ArchiveObjectType::TextAsset, 256u << 20, false},
        {"atlas", ArchiveObjectType::Sprite, 4097, false},
        {"music", ArchiveObjectType::AudioClip, 5000, false},
        {"intro", ArchiveObjectType::VideoClip, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        // The asynchronous load goes first, so for an object that fits the synchronous one must
        // return the same pointer. For one that does not fit both give null, and each writes its
        // own line, hence two errors below.
        auto async = archive->LoadAsync(c.name, c.type);
        ASSERT_TRUE(PumpUntil([&] { return async->IsDone(); }));
        auto loaded = archive->Load(c.name, c.type);
        EXPECT_EQ(async->object(), loaded);
        if (c.loads) {
            ASSERT_NE(loaded, nullptr);
            EXPECT_TRUE(log.Errors().empty());
            continue;
        }
        EXPECT_EQ(loaded, nullptr);
        const std::vector<std::string> errors = log.Errors();
        ASSERT_EQ(errors.size(), 2u) << "one line for each load";
        const std::string& line = errors[0];
        for (const std::string& part :
             {file.string(), std::string(Engine::ToText(c.type)) + " \"" + c.name + "\"",
              "it is " + std::to_string(c.size) + " bytes, more than the bound of 4096 bytes",
              std::string("hotboot run --object-limit")})
            EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
        // That advice is for an archive whose sizes are wrong. Here the archive is fine and the
        // option is what needs changing, so the line must not send the reader to publish again.
        EXPECT_EQ(line.find("publish the archive again"), std::string::npos) << line;
        EXPECT_EQ(errors[1], line);
    }
    // A bound raised later takes the next load.
    runtime().Service<Engine::ContentArchives>().SetObjectLimit(8192);
    // The object has 4097 bytes and now fits. The earlier refusals must not have been remembered
    // as the result for this name.
    EXPECT_NE(archive->Load<Engine::TextAsset>("past"), nullptr);
}

// An entry whose zip headers and index claim fewer bytes than its deflate stream holds is
// refused once one byte past the claim has come out, not inflated to its end.
TEST_F(ContentArchiveTest, AnEntryThatHoldsMoreThanItsSizeSaysIsRefusedWhileInflating) {
    const std::uint32_t claimed = 100;
    // The entry really holds 1 MiB. With 100 bytes claimed in the index and in both headers, the
    // sizes agree with each other and stay under the bound of 4096, so the excess can be noticed
    // only while inflating.
    auto file = Crafted(Index(R"({"name":"a","type":"TextAsset","entry":"TextAsset/a","size":)" +
                              std::to_string(claimed) + "}"),
                        {{"TextAsset/a", std::string(1 << 20, 'a'), true}});
    std::string bytes = Testing::ReadFile(file);
    // Overwrites a four-byte size, low byte first: 100 becomes 64 00 00 00 in hex. The length of
    // the file does not change, so the offsets stored in the zip stay right.
    auto patch = [&](size_t at) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(claimed >> (8 * i));
    };
    // The uncompressed size is at offset 24 in a central header and at offset 22 in a local one.
    // Searching from the end finds this entry's headers, since it was written after index.json.
    patch(bytes.rfind(std::string("PK\x01\x02", 4)) + 24);  // TextAsset/a's central header
    patch(bytes.rfind(std::string("PK\x03\x04", 4)) + 22);  // and its local one
    Testing::WriteFile(file, bytes);
    auto archive = OpenAndWait(file)->archive();
    ASSERT_NE(archive, nullptr);
    runtime().Service<Engine::ContentArchives>().SetObjectLimit(4096);
    EXPECT_EQ(archive->Load<Engine::TextAsset>("a"), nullptr);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_NE(log.Errors()[0].find("TextAsset \"a\""), std::string::npos) << log.Errors()[0];
    EXPECT_NE(log.Errors()[0].find("longer than its index size of 100 bytes; publish the archive "
                                   "again"),
              std::string::npos)
        << log.Errors()[0];
}

// Asynchronous loads: a large object (incompressible, so that its read takes a while) and a
// small one.
class ContentArchiveAsyncTest : public ContentArchiveTest {
public:
    // A xorshift generator with a fixed start value: the bytes hardly compress, yet each call with
    // the same size gives the same ones. A test can therefore make the expected content again
    // instead of keeping a copy.
    static std::string Noise(size_t size) {
        std::string bytes(size, '\0');
        // Must not be zero: shifts and xors of zero stay zero, and every byte would be the same.
        std::uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x);
        }
        return bytes;
    }

    std::shared_ptr<Engine::ContentArchive> OpenLarge() {
        auto file = W() / "large";
        // The movie has 8 MiB, to make it likely that a test can act while it is still being read.
        // The template "bad" is broken JSON, which gets past the writer and the open and fails
        // when loaded.
        EXPECT_EQ(
            Engine::WriteContentArchive(
                file, {{.name = "movie",
                        .type = ArchiveObjectType::AudioClip,
                        .bytes = Noise(8 << 20),
                        .channels = 2,
                        .frequency = 48000,
                        .lengthSeconds = 40},
                       {.name = "note", .type = ArchiveObjectType::TextAsset, .bytes = "hi"},
                       {.name = "bad", .type = ArchiveObjectType::SceneTemplate, .bytes = "{"}}),
            std::nullopt);
        // The open itself is dropped here; the returned pointer alone keeps the archive for the
        // caller.
        return OpenAndWait(file)->archive();
    }

    // Runs frames until a load queued on the reader after everything asked so far has been
    // handed over: by then every earlier read has ended and reached the main thread.
    void UntilTheReaderIsIdle() {
        // Uses an archive of its own, because the one under test may have been unloaded or
        // released by now.
        auto archive = OpenAndWait(Published())->archive();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(archive, nullptr);
        auto marker = archive->LoadAsync<Engine::TextAsset>("Logic");
        ASSERT_TRUE(PumpUntil([&] { return marker->IsDone(); }));
    }
};

TEST_F(ContentArchiveAsyncTest, DeliversOnTheMainThreadInALaterFrameAndServesTheCacheAfter) {
    auto archive = OpenLarge();
    ASSERT_NE(archive, nullptr);
    auto load = archive->LoadAsync<Engine::AudioClip>("movie");
    std::thread::id completedOn;
    load->OnComplete([&] { completedOn = std::this_thread::get_id(); });
    EXPECT_FALSE(load->IsDone()) << "never inside the call";
    clock().Frame();
    ASSERT_TRUE(PumpUntil([&] { return load->IsDone(); }));
    EXPECT_EQ(completedOn, std::this_thread::get_id());
    auto clip = load->As<Engine::AudioClip>();
    ASSERT_NE(clip, nullptr);
    // Compares all 8 MiB with freshly made noise, so a read that was cut short or mixed up would
    // show.
    EXPECT_EQ(clip->bytes, Noise(8 << 20));
    EXPECT_EQ(clip->channels, 2u);
    EXPECT_EQ(load->As<Engine::TextAsset>(), nullptr) << "the wrong type gives nothing";
    EXPECT_EQ(archive->Load<Engine::AudioClip>("movie"), clip) << "the sync load hits the cache";

    // A caller can count on the same order whether the object is cached or not: the call returns
    // first, and completion follows in a later frame.
    auto again = archive->LoadAsync<Engine::AudioClip>("movie");
    EXPECT_FALSE(again->IsDone()) << "a cached object too comes in a later frame";
    ASSERT_TRUE(PumpUntil([&] { return again->IsDone(); }));
    EXPECT_EQ(again->object(), clip);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ContentArchiveAsyncTest, TheSameObjectAskedTwiceWhileReadingIsReadOnce) {
    auto archive = OpenLarge();
    ASSERT_NE(archive, nullptr);
    auto first = archive->LoadAsync<Engine::AudioClip>("movie");
    auto second = archive->LoadAsync<Engine::AudioClip>("movie");
    // A synchronous load meanwhile waits for the reader's read instead of making its own.
    auto now = archive->Load<Engine::AudioClip>("movie");
    ASSERT_NE(now, nullptr);
    // The synchronous load has the object already, but it does not complete the waiting loads from
    // inside its own call.
    EXPECT_FALSE(first->IsDone()) << "the async loads still complete in a later frame";
    ASSERT_TRUE(PumpUntil([&] { return first->IsDone() && second->IsDone(); }));
    // All three requests must give one pointer; a second read would have made another object.
    EXPECT_EQ(first->object(), now);
    EXPECT_EQ(second->object(), now);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(ContentArchiveAsyncTest, NothingToLoadCompletesEmptyAndABadEntryWritesOneErrorLine) {
    auto archive = OpenLarge();
    ASSERT_NE(archive, nullptr);
    struct Case {
        const char* name;
        ArchiveObjectType type;
        size_t errors;
    };
    // An unknown name and a wrong type are misses and stay silent, as in a synchronous load. The
    // broken template exists with the type asked for, so its failure is an error and gets one
    // line.
    for (const Case& c : {Case{"nothing", ArchiveObjectType::TextAsset, 0},
                          Case{"note", ArchiveObjectType::Sprite, 0},
                          Case{"bad", ArchiveObjectType::SceneTemplate, 1}}) {
        SCOPED_TRACE(c.name);
        log.Clear();
        auto load = archive->LoadAsync(c.name, c.type);
        EXPECT_FALSE(load->IsDone());
        ASSERT_TRUE(PumpUntil([&] { return load->IsDone(); }));
        EXPECT_EQ(load->object(), nullptr);
        ASSERT_EQ(log.Errors().size(), c.errors);
        if (c.errors) {
            EXPECT_NE(log.Errors()[0].find("\"bad\""), std::string::npos);
        }
    }
}

TEST_F(ContentArchiveAsyncTest, ALoadWhoseOwnerOrArchiveHasGoneMidReadDeliversNothing) {
    enum class Gone { Owner, Archive, Unloaded };
    // Each pass opens a new archive, so the movie is not cached and has to be read again.
    for (Gone gone : {Gone::Owner, Gone::Archive, Gone::Unloaded}) {
        SCOPED_TRACE(static_cast<int>(gone));
        auto archive = OpenLarge();
        ASSERT_NE(archive, nullptr);
        // Held by pointer so that the owner can be destroyed while the load that carries its id is
        // still running.
        auto owner = std::make_unique<Engine::OwnerGroup>();
        auto load = archive->LoadAsync<Engine::AudioClip>("movie", owner->id());
        bool called = false;
        load->OnComplete([&] { called = true; });
        switch (gone) {
            case Gone::Owner:
                owner.reset();
                break;
            case Gone::Archive:
                // Lets go of the test's only reference while the read is under way. The load
                // object is still held, and must stay unfinished rather than complete with
                // nothing.
                archive.reset();
                break;
            case Gone::Unloaded:
                archive->Unload();
                break;
        }
        // Without this wait the checks below would prove little, as a load is unfinished right
        // after the call in any case. Once the reader has passed this point, a delivery would have
        // happened.
        UntilTheReaderIsIdle();
        EXPECT_FALSE(load->IsDone());
        EXPECT_FALSE(called);
        if (gone == Gone::Owner) {
            EXPECT_NE(archive->Load<Engine::AudioClip>("movie"), nullptr)
                << "the object read for a gone owner is kept for the next one";
        }
        EXPECT_TRUE(log.Errors().empty());
    }
}

}  // namespace
