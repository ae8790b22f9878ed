#include "engine/io/Preferences.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "tests/support/TestFiles.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test; the store lives in <folder>/W/preferences.json like in the runtime,
// and W does not exist until the store writes.
class PreferencesTest : public ::testing::Test {
protected:
    // Appends to the whole file name instead of replacing its extension, so preferences.json
    // becomes preferences.json.tmp in the same folder.
    static fs::path Sibling(const fs::path& file, std::string_view suffix) {
        return fs::path(file.string() + std::string(suffix));
    }

    // Members are initialised in the order they are declared: _dir refers into _temp and _file is
    // built from _dir, so these three must stay in this order.
    Testing::TempDir _temp;
    const fs::path& _dir = _temp.path();
    fs::path _file = _dir / "W" / "preferences.json";
    // Collects over the whole test, so a count of errors includes all earlier steps unless Clear()
    // is called in between.
    LogCapture _log;
};

TEST_F(PreferencesTest, ValuesOfEveryTypeSurviveAReopen) {
    // The NUL is added as a separate char because a std::string made from a literal ends at the
    // first NUL. The space after \x01 also ends that hex escape.
    const std::string exoticKey = std::string("k\"e\\y\n\t\x01 ключ 🔑 ") + '\0' + "end";
    const std::string exoticValue = std::string("\"quoted\" \\ \r\n é ✓ 𝄞 ") + '\0' + "</tail>";
    // Each value is hard for a text format in its own way. 0.1f and 1/3 need enough digits to come
    // back exactly, -0.0f must keep its sign, and infinity and NaN have no JSON number. 16777217
    // is 2^24 + 1, which a float cannot hold, so it is already rounded to 16777216 here.
    const std::vector<float> floats = {0.1f,
                                       -0.0f,
                                       1.0f / 3.0f,
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::min(),
                                       std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::lowest(),
                                       16777217.0f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN()};
    {
        // The inner block destroys this object before the file is opened again, so nothing below
        // can come from its memory.
        Preferences prefs(_file);
        prefs.SetInt("CopeFileSuccess", 1);
        prefs.SetInt("min", INT_MIN);
        prefs.SetInt("max", INT_MAX);
        prefs.SetString("PP_GenerateFid", "g-4711");
        prefs.SetString(exoticKey, exoticValue);
        prefs.SetString("", "");
        for (size_t i = 0; i < floats.size(); ++i)
            prefs.SetFloat("f" + std::to_string(i), floats[i]);
    }
    Preferences reopened(_file);
    EXPECT_EQ(reopened.GetInt("CopeFileSuccess"), 1);
    EXPECT_EQ(reopened.GetInt("min"), INT_MIN);
    EXPECT_EQ(reopened.GetInt("max"), INT_MAX);
    EXPECT_EQ(reopened.GetString("PP_GenerateFid"), "g-4711");
    EXPECT_EQ(reopened.GetString(exoticKey), exoticValue);
    EXPECT_TRUE(reopened.HasKey(""));
    EXPECT_EQ(reopened.GetString("", "default"), "");
    for (size_t i = 0; i < floats.size(); ++i) {
        SCOPED_TRACE("float " + std::to_string(i));
        // 42 is not among the stored floats, so an entry that was lost or changed its type fails
        // the comparison instead of passing by luck.
        const float value = reopened.GetFloat("f" + std::to_string(i), 42.0f);
        // NaN is unequal even to itself, so only its being NaN is checked. The others are compared
        // bit by bit, because == would take -0.0f for 0.0f.
        if (std::isnan(floats[i]))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(floats[i]));
    }
    EXPECT_TRUE(_log.Errors().empty());
    EXPECT_FALSE(fs::exists(Sibling(_file, ".tmp"))) << "no temp file stays behind";
}

TEST_F(PreferencesTest, WritesTheDocumentedFormat) {
    Preferences prefs(_file);
    prefs.SetString("PP_GenerateFid", "g-4711");
    prefs.SetInt("CopeFileSuccess", 1);
    prefs.SetFloat("Volume", 0.75f);
    // The file is read while prefs is still alive, so the setters alone must have written it. The
    // keys come out sorted and not in the order they were set: PP_GenerateFid was set first but
    // stands second. 0.75 is exact in binary, which keeps its text short.
    EXPECT_EQ(Testing::ReadFile(_file),
              R"({"version":1,"entries":{"CopeFileSuccess":{"type":"int","value":1},)"
              R"("PP_GenerateFid":{"type":"string","value":"g-4711"},)"
              R"("Volume":{"type":"float","value":0.75}}})");
}

TEST_F(PreferencesTest, ReadsAHandWrittenFileInTheDocumentedShape) {
    Testing::WriteFile(_file, R"({
        "version": 1, "comment": "ignored",
        "entries": {
            "whole": {"type": "float", "value": 2},
            "nan": {"type": "float", "value": "NaN"},
            "down": {"type": "float", "value": "-Infinity"},
            "n": {"type": "int", "value": -7, "note": "ignored"},
            "s": {"type": "string", "value": "\u00e9\ud834\udd1e"}
        }
    })");
    Preferences prefs(_file);
    EXPECT_EQ(prefs.GetFloat("whole"), 2.0f);
    // Non-finite floats are stored as strings under the type float, and the spelling counts: "NaN"
    // loads here, while "nan" makes a file corrupt in a later test.
    EXPECT_TRUE(std::isnan(prefs.GetFloat("nan")));
    EXPECT_EQ(prefs.GetFloat("down"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(prefs.GetInt("n"), -7);
    EXPECT_EQ(prefs.GetString("s"), "é𝄞");
    EXPECT_TRUE(_log.Errors().empty());
}

TEST_F(PreferencesTest, AnotherTypeOrAMissingKeyGivesTheDefault) {
    Preferences prefs(_file);
    prefs.SetInt("int", 5);
    prefs.SetFloat("float", 1.5f);
    prefs.SetString("string", "12");

    // Types are not converted into each other: the int 5 is not widened to a float, and the string
    // "12" is not parsed as a number. Each default differs from the stored value, so a silent
    // conversion would show.
    EXPECT_EQ(prefs.GetFloat("int", 2.5f), 2.5f);
    EXPECT_EQ(prefs.GetString("int", "d"), "d");
    EXPECT_EQ(prefs.GetInt("float", 7), 7);
    EXPECT_EQ(prefs.GetString("float", "d"), "d");
    EXPECT_EQ(prefs.GetInt("string", 3), 3);
    EXPECT_EQ(prefs.GetFloat("string", 4.0f), 4.0f);
    // With no default given, a missing key reads as the zero value of the type asked for.
    EXPECT_EQ(prefs.GetInt("missing"), 0);
    EXPECT_EQ(prefs.GetFloat("missing"), 0.0f);
    EXPECT_EQ(prefs.GetString("missing"), "");

    // Setting another type replaces the value and its type, also on disk.
    prefs.SetString("int", "now a string");
    Preferences reopened(_file);
    // Getting 9 back shows that the file no longer holds an int under this key.
    EXPECT_EQ(reopened.GetInt("int", 9), 9);
    EXPECT_EQ(reopened.GetString("int"), "now a string");
}

TEST_F(PreferencesTest, HasKeyAndDeletionsSurviveAReopen) {
    {
        Preferences prefs(_file);
        prefs.SetInt("a", 1);
        prefs.SetFloat("b", 2.0f);
        prefs.SetString("c", "3");
        prefs.DeleteKey("b");
        // Deleting a key that was never set is allowed and logs no error, as the last check of
        // this test confirms.
        prefs.DeleteKey("never there");
    }
    {
        Preferences prefs(_file);
        EXPECT_TRUE(prefs.HasKey("a"));
        EXPECT_FALSE(prefs.HasKey("b"));
        EXPECT_TRUE(prefs.HasKey("c"));
        // The deletion must reach the disk by itself, since the next object knows only what the
        // file says.
        prefs.DeleteAll();
    }
    Preferences prefs(_file);
    EXPECT_FALSE(prefs.HasKey("a"));
    EXPECT_FALSE(prefs.HasKey("c"));
    EXPECT_TRUE(_log.Errors().empty());
}

TEST_F(PreferencesTest, AMissingFileOrFolderIsAnEmptyStoreSilently) {
    Preferences prefs(_file);
    EXPECT_FALSE(prefs.HasKey("PP_GenerateFid"));
    // Looks at Lines() and not just at Errors(), because a first start without a file is normal
    // and should leave the log empty.
    EXPECT_TRUE(_log.Lines().empty());
    EXPECT_FALSE(fs::exists(_file.parent_path())) << "reading alone creates nothing";
}

TEST_F(PreferencesTest, ACorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
    // A valid entry, used where the fault lies elsewhere in the file. If the store kept the
    // readable part of such a file, HasKey("a") would be true and the case would fail.
    const std::string entry = R"("a":{"type":"int","value":1})";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One fault is enough to reject the whole file. Some cases sit just past a limit: 2147483648
    // is INT_MAX + 1, and 1e39 is above the largest float, about 3.4e38. A repeated key is refused
    // even though both entries are equal. The literal after \x7f is split because the E of ELF
    // would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"garbage",
         "\x7f"
         "ELF not json at all"},
        {"empty file", ""},
        {"truncated", R"({"version":1,"entries":{)" + entry},
        {"invalid UTF-8",
         "{\"version\":1,\"entries\":{\"a\":{\"type\":\"string\",\"value\":\"\xff\"}}}"},
        {"array at the top", "[1,2]"},
        {"no version", R"({"entries":{)" + entry + "}}"},
        {"newer version", R"({"version":2,"entries":{)" + entry + "}}"},
        {"entries not an object", R"({"version":1,"entries":[]})"},
        {"entry not an object", R"({"version":1,"entries":{"a":1}})"},
        {"no type", R"({"version":1,"entries":{"a":{"value":1}}})"},
        {"unknown type", R"({"version":1,"entries":{"a":{"type":"bool","value":true}}})"},
        {"int as a string", R"({"version":1,"entries":{"a":{"type":"int","value":"1"}}})"},
        {"int with a fraction", R"({"version":1,"entries":{"a":{"type":"int","value":1.5}}})"},
        {"int too large", R"({"version":1,"entries":{"a":{"type":"int","value":2147483648}}})"},
        {"float too large", R"({"version":1,"entries":{"a":{"type":"float","value":1e39}}})"},
        {"float as a word", R"({"version":1,"entries":{"a":{"type":"float","value":"nan"}}})"},
        {"string as a number", R"({"version":1,"entries":{"a":{"type":"string","value":1}}})"},
        {"duplicate key", R"({"version":1,"entries":{)" + entry + "," + entry + "}}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the file moved aside is called .corrupt-1 every time.
        const fs::path file = _dir / c.name / "preferences.json";
        Testing::WriteFile(file, c.bytes);
        _log.Clear();

        Preferences prefs(file);
        EXPECT_FALSE(prefs.HasKey("a"));
        // ASSERT stops the test here when the count is wrong, because the next lines index the
        // first error.
        ASSERT_EQ(_log.Errors().size(), 1u);
        EXPECT_NE(_log.Errors()[0].find(file.string()), std::string::npos) << _log.Errors()[0];
        const fs::path aside = Sibling(file, ".corrupt-1");
        EXPECT_NE(_log.Errors()[0].find(aside.string()), std::string::npos) << _log.Errors()[0];
        EXPECT_EQ(Testing::ReadFile(aside), c.bytes) << "the original bytes are kept";
        EXPECT_FALSE(fs::exists(file));

        // The store works normally afterwards.
        prefs.SetInt("b", 2);
        // The temporary object loads the file anew, so this reads what SetInt wrote and not what
        // prefs remembers.
        EXPECT_EQ(Preferences(file).GetInt("b"), 2);
        // Still one line: neither the new write nor the reload found anything to complain about.
        EXPECT_EQ(_log.Errors().size(), 1u);
    }
}

TEST_F(PreferencesTest, ASecondCorruptFileKeepsTheFirstCopy) {
    Testing::WriteFile(_file, "first garbage");
    { Preferences prefs(_file); }
    // The path is free again because the first object moved the bad file away when it loaded it.
    Testing::WriteFile(_file, "second garbage");
    { Preferences prefs(_file); }
    EXPECT_EQ(Testing::ReadFile(Sibling(_file, ".corrupt-1")), "first garbage");
    // The number goes up when a name is taken, so an earlier copy is never overwritten.
    EXPECT_EQ(Testing::ReadFile(Sibling(_file, ".corrupt-2")), "second garbage");
    EXPECT_EQ(_log.Errors().size(), 2u);
}

TEST_F(PreferencesTest, ALeftoverTempFileFromACrashIsIgnored) {
    const fs::path temp = Sibling(_file, ".tmp");
    // Crash before the first rename: only a half temp file exists.
    Testing::WriteFile(temp, R"({"version":1,"entries":{"a":{"type":"int","val)");
    {
        Preferences prefs(_file);
        EXPECT_FALSE(prefs.HasKey("a"));
        // This write has to get past the leftover file, which occupies the name that the store
        // uses for its own temp file.
        prefs.SetInt("a", 1);
    }
    // Crash during a later write: a complete file and a half temp file.
    Testing::WriteFile(temp, R"({"version":1,"entries":{"a":{"type":"int","value":2)");
    Preferences prefs(_file);
    // The temp file holds 2 for this key, so reading 1 proves that only the real file is loaded.
    EXPECT_EQ(prefs.GetInt("a"), 1);
    prefs.SetInt("b", 3);
    // The write reuses the temp name and then renames it over the real file, which also clears the
    // leftover away.
    EXPECT_FALSE(fs::exists(temp));
    Preferences reopened(_file);
    EXPECT_EQ(reopened.GetInt("a"), 1);
    EXPECT_EQ(reopened.GetInt("b"), 3);
    EXPECT_TRUE(_log.Errors().empty());
    EXPECT_FALSE(fs::exists(Sibling(_file, ".corrupt-1")));
}

TEST_F(PreferencesTest, AFolderThatCannotBeCreatedKeepsValuesInMemory) {
    // A regular file stands where a parent folder is needed, so creating the folders fails with
    // ENOTDIR whatever the user's rights are.
    Testing::WriteFile(_dir / "not-a-folder", "a regular file");
    const fs::path file = _dir / "not-a-folder" / "W" / "preferences.json";
    Preferences prefs(file);
    // Loading from below a regular file counts as a missing file, so the trouble is reported only
    // when something is to be written.
    EXPECT_TRUE(_log.Lines().empty());

    prefs.SetString("PP_GenerateFid", "g-4711");
    prefs.SetInt("CopeFileSuccess", 1);
    EXPECT_EQ(prefs.GetString("PP_GenerateFid"), "g-4711");
    EXPECT_EQ(prefs.GetInt("CopeFileSuccess"), 1);
    const std::vector<std::string> errors = _log.Errors();
    // Two setters give two lines: a first failure neither stops later attempts nor silences their
    // reports.
    ASSERT_EQ(errors.size(), 2u) << "one line per failed write";
    const std::string& line = errors[0];
    EXPECT_NE(line.find(file.string()), std::string::npos) << line;
    EXPECT_NE(line.find(std::strerror(ENOTDIR)), std::string::npos) << line;
    EXPECT_NE(line.find("writable"), std::string::npos) << line;
}

TEST_F(PreferencesTest, AFailedWriteLeavesTheOldFileAndIsCaughtUpLater) {
    {
        Preferences prefs(_file);
        prefs.SetInt("a", 1);
    }
    // A folder where the temp file goes makes the write fail, also for root.
    const fs::path blocker = Sibling(_file, ".tmp");
    // The inner folder makes the blocker non-empty, so neither opening it as a file nor a plain
    // remove gets it out of the way.
    fs::create_directories(blocker / "inside");

    Preferences prefs(_file);
    prefs.SetInt("a", 2);
    EXPECT_EQ(prefs.GetInt("a"), 2);
    ASSERT_EQ(_log.Errors().size(), 1u);
    EXPECT_NE(_log.Errors()[0].find(_file.string()), std::string::npos);
    // At this point memory holds 2 and the disk holds 1. The fresh object reads the disk.
    EXPECT_EQ(Preferences(_file).GetInt("a"), 1) << "the old complete file is still there";

    // Once writing works again, the same value is written although it did not change.
    fs::remove_all(blocker);
    prefs.SetInt("a", 2);
    EXPECT_EQ(Preferences(_file).GetInt("a"), 2);
    EXPECT_EQ(_log.Errors().size(), 1u);
}

TEST_F(PreferencesTest, AnUnwritableFolderKeepsValuesInMemory) {
    // Root bypasses permission bits, so the write below would succeed and the test would fail.
    if (::geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions do not stop writes";
    {
        Preferences prefs(_file);
        prefs.SetInt("a", 1);
    }
    // Without the write bit the existing file can still be read, but no temp file can be created
    // next to it, which gives EACCES.
    fs::permissions(_file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    Preferences prefs(_file);
    prefs.SetInt("a", 2);
    EXPECT_EQ(prefs.GetInt("a"), 2);
    ASSERT_EQ(_log.Errors().size(), 1u);
    EXPECT_NE(_log.Errors()[0].find(std::strerror(EACCES)), std::string::npos);
    EXPECT_EQ(Preferences(_file).GetInt("a"), 1);
}

TEST_F(PreferencesTest, AFileThatCannotBeReadIsNeverReplaced) {
    // A FIFO cannot be read as a file (and must not block the start-up); it stands for any
    // file that exists but cannot be read, also when running as root. A link planted in W is
    // not followed: what it leads to is neither read, nor said, nor written.
    const fs::path outside = _file.parent_path().parent_path() / "outside-prefs.json";
    const std::string theirs = R"({"version":1,"entries":{"a":{"type":"int","value":7}}})";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a FIFO");
        fs::remove_all(_file.parent_path());
        fs::create_directories(_file.parent_path());
        _log.Clear();
        if (link) {
            std::ofstream(outside) << theirs;
            fs::create_symlink(outside, _file);
        } else {
            ASSERT_EQ(::mkfifo(_file.c_str(), 0600), 0);
        }
        Preferences prefs(_file);
        ASSERT_EQ(_log.Errors().size(), 1u);
        EXPECT_NE(_log.Errors()[0].find(_file.string()), std::string::npos);
        EXPECT_EQ(_log.Errors()[0].find(outside.string()), std::string::npos) << _log.Errors()[0];
        EXPECT_EQ(prefs.GetInt("a"), 0);

        prefs.SetInt("a", 1);
        EXPECT_EQ(prefs.GetInt("a"), 1);
        EXPECT_EQ(_log.Errors().size(), 2u);
        EXPECT_EQ(fs::is_symlink(_file), link) << "the unreadable file is left where it was";
        EXPECT_EQ(fs::is_fifo(fs::symlink_status(_file)), !link);
        EXPECT_FALSE(fs::exists(Sibling(_file, ".corrupt-1")));
        if (link) {
            std::ifstream in(outside);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
        }
    }
}

TEST_F(PreferencesTest, RefusesTextThatIsNotUtf8) {
    Preferences prefs(_file);
    prefs.SetInt("kept", 1);
    // In order: a byte that UTF-8 never uses, a lead byte without its continuation, an overlong
    // form of the slash, the surrogate U+D800, and U+110000, one past the last code point.
    const std::vector<std::string> bad = {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80",
                                          "\xf4\x90\x80\x80"};
    for (const std::string& text : bad) {
        // PrintToString escapes the bytes, so the trace stays readable although the text is not
        // valid UTF-8.
        SCOPED_TRACE(::testing::PrintToString(text));
        _log.Clear();
        prefs.SetString("value", text);
        prefs.SetInt(text, 1);
        // One line for the bad value and one for the bad key.
        EXPECT_EQ(_log.Errors().size(), 2u);
        EXPECT_FALSE(prefs.HasKey("value"));
        EXPECT_FALSE(prefs.HasKey(text));
    }
    Preferences reopened(_file);
    // The refused calls must leave the file loadable, with the earlier entry intact.
    EXPECT_EQ(reopened.GetInt("kept"), 1);
    EXPECT_FALSE(reopened.HasKey("value"));
}

}  // namespace
}  // namespace Engine
