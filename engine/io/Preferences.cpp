/*
 * Keeps typed values under string keys in memory and mirrors the whole store to one JSON file.
 * Construction loads the file through Decode; after that the getters answer from the map alone,
 * and a change goes through Store or a delete to Save, which encodes the whole map and writes it
 * out. Two members carry failures between calls: _saveBlocked holds the reason why Save must not
 * touch the file, and _fileBehind records that memory holds a change the file lacks. Failed loads
 * and saves are logged, not reported to the caller.
 */
#include "engine/io/Preferences.h"

#include "engine/core/DurableFile.h"
#include "engine/core/FileRead.h"
#include "engine/core/LogText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/Threads.h"
#include "engine/core/Utf8.h"
#include "engine/runtime/Runtime.h"

namespace Engine {
namespace {

namespace fs = std::filesystem;

// Encode writes this number and Decode accepts no other. Decode's error text spells the number
// out, so the two change together.
constexpr int FormatVersion = 1;
constexpr int MaxAsideCopies = 9999;

// Why a file is not a preference file; the message goes into the error line.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- the file format -------------------------------------------------------------------------

using JsonValue = Json::Value;

// Stores the type name beside each value, because the number text alone would not say whether an
// entry such as 2 was an int or a float. An int 3 under "lives" becomes an entry with type "int"
// and value 3 inside "entries".
template <class Map>
std::string Encode(const Map& values) {
    JsonValue entries = JsonValue::Object();
    for (const auto& [key, value] : values) {
        JsonValue entry = JsonValue::Object();
        if (const int* i = std::get_if<int>(&value)) {
            entry.Add("type", JsonValue::String("int"));
            entry.Add("value", JsonValue::Number(*i));
        } else if (const float* f = std::get_if<float>(&value)) {
            entry.Add("type", JsonValue::String("float"));
            // JSON has no text for these; the writer's float text reads back exactly otherwise.
            if (std::isnan(*f))
                entry.Add("value", JsonValue::String("NaN"));
            else if (std::isinf(*f))
                entry.Add("value", JsonValue::String(*f > 0 ? "Infinity" : "-Infinity"));
            else
                entry.Add("value", JsonValue::Number(*f));
        } else {
            entry.Add("type", JsonValue::String("string"));
            entry.Add("value", JsonValue::String(std::get<std::string>(value)));
        }
        entries.Add(key, std::move(entry));
    }
    JsonValue root = JsonValue::Object();
    root.Add("version", JsonValue::Number(FormatVersion));
    root.Add("entries", std::move(entries));
    return Json::Write(root);
}

// Serves both int entries and the version number. 2147483648 passes AsInt64 but fails the range
// test, so it reaches the same throw as a string or a fraction, instead of being cut down to an
// int.
int DecodeInt(const JsonValue& value, const std::string& where) {
    if (value.IsNumber()) {
        try {
            const int64_t number = value.AsInt64();
            if (number >= std::numeric_limits<int>::min() &&
                number <= std::numeric_limits<int>::max())
                return static_cast<int>(number);
        } catch (const Json::DecodeError&) {
            // Not an exact integer, or beyond int64: reported below like any other misfit.
        }
    }
    throw FormatError(where + " is not an integer in the int range");
}

float DecodeFloat(const JsonValue& value, const std::string& where) {
    if (value.IsString()) {
        // The three spellings are the ones Encode writes and must match exactly, case included;
        // other strings fall through to the last throw.
        const std::string& special = value.AsString();
        if (special == "NaN") return std::numeric_limits<float>::quiet_NaN();
        if (special == "Infinity") return std::numeric_limits<float>::infinity();
        if (special == "-Infinity") return -std::numeric_limits<float>::infinity();
    } else if (value.IsNumber()) {
        // Straight from the text to float: going through double could round twice.
        const std::string& text = value.NumberText();
        float number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The end test demands that the whole text was consumed. A number such as 1e39 is valid
        // JSON but exceeds the float range, so from_chars reports an error and the entry is
        // refused rather than clamped.
        if (error == std::errc() && end == text.data() + text.size()) return number;
        throw FormatError(where + " is out of the float range");
    }
    throw FormatError(where + " is not a float");
}

// All or nothing: the first misfit throws, so the caller never gets a partly filled map. Members
// with names it does not look up are ignored.
template <class Map>
Map Decode(std::string_view text) {
    JsonValue root;
    try {
        root = Json::Parse(text);
    } catch (const Json::DecodeError& error) {
        // Load catches only FormatError, so parser errors are turned into that type here.
        throw FormatError(error.what());
    }
    if (!root.IsObject()) throw FormatError("the top level is not a JSON object");
    // Has to come before the lookups: with a repeated name it would be unclear which value counts,
    // and emplace below would silently keep the first.
    if (root.HasDuplicateMembers()) throw FormatError("an object has two members of one name");
    const JsonValue* version = root.Find("version");
    if (!version) throw FormatError("there is no \"version\"");
    // Tested before the entries are read, so a file with version 2 is refused whole and Load
    // treats it like a corrupt one.
    if (DecodeInt(*version, "\"version\"") != FormatVersion)
        throw FormatError("\"version\" is not 1");
    const JsonValue* entries = root.Find("entries");
    if (!entries || !entries->IsObject())
        throw FormatError("\"entries\" is missing or not an object");

    Map values;
    for (const auto& [key, entry] : entries->Members()) {
        const std::string where = "entry " + Quoted(key);
        if (!entry.IsObject()) throw FormatError(where + " is not an object");
        const JsonValue* type = entry.Find("type");
        const JsonValue* value = entry.Find("value");
        if (!type || !type->IsString()) throw FormatError(where + " has no \"type\" string");
        if (!value) throw FormatError(where + " has no \"value\"");
        const std::string& typeName = type->AsString();
        if (typeName == "int") {
            values.emplace(key, DecodeInt(*value, where));
        } else if (typeName == "float") {
            values.emplace(key, DecodeFloat(*value, where));
        } else if (typeName == "string") {
            if (!value->IsString()) throw FormatError(where + " is not a string");
            values.emplace(key, value->AsString());
        } else {
            throw FormatError(where + " has the unknown type " + Quoted(typeName));
        }
    }
    return values;
}

// ---- files -----------------------------------------------------------------------------------

// Renames `file` to the first free "<file>.corrupt-N"; never replaces an existing copy.
std::optional<fs::path> MoveAside(const fs::path& file, IoFailure& failure) {
    // With copies 1 and 2 present, the file becomes ".corrupt-3".
    for (int n = 1; n <= MaxAsideCopies; ++n) {
        const fs::path aside = WithSuffix(file, ".corrupt-" + std::to_string(n));
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
        // RENAME_NOREPLACE makes the test for an existing target and the rename one step, so no
        // copy can appear in between and be overwritten.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST) continue;
        // Any other error would not be cured by another number, so the search stops. EINVAL and
        // ENOSYS fall through to the plain rename below.
        if (errno != EINVAL && errno != ENOSYS) {
            failure = {"renaming it to " + Quoted(aside), errno};
            return std::nullopt;
        }
        // The file system cannot rename without replacing; check first instead (main thread
        // only, so nothing of ours races us).
#endif
        struct stat info {};
        // lstat does not follow links, so even a dangling symbolic link counts as a taken name. If
        // it fails for a reason other than absence, the rename is still tried and its error is the
        // one reported.
        if (::lstat(aside.c_str(), &info) == 0) continue;
        if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
        failure = {"renaming it to " + Quoted(aside), errno};
        return std::nullopt;
    }
    failure = {"finding a free name: \".corrupt-1\" to \".corrupt-" +
                   std::to_string(MaxAsideCopies) + "\" all exist",
               EEXIST};
    return std::nullopt;
}

}  // namespace

Preferences::Preferences(std::filesystem::path file) : _file(std::move(file)) {
    ENGINE_CHECK_MAIN_THREAD();
    Load();
}

// The runtime is needed only to form the path; no reference to it is passed on.
Preferences::Preferences(Runtime& runtime)
    : Preferences(std::filesystem::path(runtime.platform().DataPath()) / "preferences.json") {}

// Ends in one of four states. A missing file gives an empty store that may be saved, and a valid
// one fills the store. An unreadable file gives an empty store with saving blocked. A corrupt file
// gives an empty store, with saving blocked only if it could not be moved aside.
void Preferences::Load() {
    FileRead read = ReadWholeFile(_file, Links::Refuse);
    if (read.missing()) return;
    if (!read) {
        // Without this block the first change would replace a file that may still hold good values
        // with a nearly empty one. The text is a clause that Save puts after "because" in its
        // error line.
        _saveBlocked = "it could not be read at start-up";
        Log::Error("Preferences: cannot read " + Quoted(_file) + " (" + read.failure().Describe() +
                   "); starting with an empty store and leaving the file untouched. Make it a "
                   "readable file or move it away, then restart");
        return;
    }
    const std::string& bytes = read.bytes();
    try {
        // The assignment happens only once Decode has returned, so a throw puts nothing from the
        // file into the store.
        _values = Decode<decltype(_values)>(bytes);
        return;
    } catch (const FormatError& error) {
        _values.clear();
        IoFailure moveFailure;
        // Once the move succeeds the path is free, so _saveBlocked stays empty and the next Save
        // creates a fresh file.
        if (const std::optional<fs::path> aside = MoveAside(_file, moveFailure)) {
            Log::Error("Preferences: " + Quoted(_file) + " is not a valid preference file (" +
                       error.what() + "); moved it aside to " + Quoted(*aside) +
                       " and starting with an empty store. The old values can be recovered "
                       "from that copy");
        } else {
            _saveBlocked = "it is corrupt and could not be moved aside";
            Log::Error("Preferences: " + Quoted(_file) + " is not a valid preference file (" +
                       error.what() + ") and moving it aside failed (" + moveFailure.Describe() +
                       "); starting with an empty store and leaving the file untouched. Move it "
                       "away by hand, then restart");
        }
    }
}

int Preferences::GetInt(std::string_view key, int defaultValue) const {
    ENGINE_CHECK_MAIN_THREAD();
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    // There is no conversion between types: after SetFloat("x", 2), GetInt("x", 7) returns 7. The
    // other getters treat a mismatch the same way.
    const int* value = std::get_if<int>(&it->second);
    return value ? *value : defaultValue;
}

float Preferences::GetFloat(std::string_view key, float defaultValue) const {
    ENGINE_CHECK_MAIN_THREAD();
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    const float* value = std::get_if<float>(&it->second);
    return value ? *value : defaultValue;
}

std::string Preferences::GetString(std::string_view key, std::string defaultValue) const {
    ENGINE_CHECK_MAIN_THREAD();
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    const std::string* value = std::get_if<std::string>(&it->second);
    return value ? *value : defaultValue;
}

bool Preferences::HasKey(std::string_view key) const {
    ENGINE_CHECK_MAIN_THREAD();
    // Ignores the type, so this can be true while a getter for another type still returns its
    // default.
    return _values.contains(key);
}

void Preferences::SetInt(std::string_view key, int value) { Store(key, value); }

void Preferences::SetFloat(std::string_view key, float value) { Store(key, value); }

void Preferences::SetString(std::string_view key, std::string_view value) {
    Store(key, std::string(value));
}

// The single way in for the setters. Text is checked before anything changes, so a refused call
// leaves both the map and the file as they were.
void Preferences::Store(std::string_view key, Value value) {
    ENGINE_CHECK_MAIN_THREAD();
    // The JSON writer would turn bytes that are not UTF-8 into U+FFFD, silently changing the
    // stored text, so such text is refused.
    if (!IsValidUtf8(key)) {
        Log::Error("Preferences: not storing a key in " + Quoted(_file) +
                   ": the key is not valid UTF-8; use UTF-8 keys");
        return;
    }
    if (const std::string* text = std::get_if<std::string>(&value); text && !IsValidUtf8(*text)) {
        Log::Error("Preferences: not storing the value of " + Quoted(key) + " in " + Quoted(_file) +
                   ": it is not valid UTF-8; pass UTF-8 text");
        return;
    }
    // The index comparison below comes first, so int 1 replaced by float 1 counts as a change and
    // std::get is never asked for the wrong type. Storing -0 over 0 also counts, since their bits
    // differ though they compare equal.
    auto it = _values.find(key);
    if (it != _values.end()) {
        // Floats compare by bits so that NaN and -0 count as what they are.
        const bool same = it->second.index() == value.index() &&
                          (std::holds_alternative<float>(value)
                               ? std::bit_cast<uint32_t>(std::get<float>(it->second)) ==
                                     std::bit_cast<uint32_t>(std::get<float>(value))
                               : it->second == value);
        // An unchanged value normally costs no write. While the file is behind, setting the same
        // value again still goes on to Save and so retries the failed write.
        if (same && !_fileBehind) return;
        it->second = std::move(value);
    } else {
        _values.emplace(std::string(key), std::move(value));
    }
    Save();
}

void Preferences::DeleteKey(std::string_view key) {
    ENGINE_CHECK_MAIN_THREAD();
    auto it = _values.find(key);
    // Deleting an absent key does nothing unless an earlier change is still unsaved; then it
    // serves as another attempt to write.
    if (it == _values.end() && !_fileBehind) return;
    if (it != _values.end()) _values.erase(it);
    Save();
}

void Preferences::DeleteAll() {
    ENGINE_CHECK_MAIN_THREAD();
    // The same rule as in DeleteKey: an empty store is written again only when the file has fallen
    // behind.
    if (_values.empty() && !_fileBehind) return;
    _values.clear();
    Save();
}

// Writes the complete store, not the single change. On failure the map keeps the change and
// _fileBehind makes later calls try again.
void Preferences::Save() {
    if (!_saveBlocked.empty()) {
        // Nothing here lifts the block, so further changes in this session come back to this
        // branch and log again.
        _fileBehind = true;
        Log::Error("Preferences: not saving " + Quoted(_file) + " because " + _saveBlocked +
                   "; the change is kept in memory for this session only. Fix or move the file, "
                   "then restart");
        return;
    }
    std::string bytes;
    try {
        // The text is built completely in memory first, so a failure here leaves the file
        // untouched.
        bytes = Encode(_values);
    } catch (const std::exception& error) {
        _fileBehind = true;
        Log::Error("Preferences: cannot save " + Quoted(_file) + ": encoding failed (" +
                   error.what() + "); the change is kept in memory for this session only");
        return;
    }
    if (const std::optional<IoFailure> failure = WriteFileDurably(_file, bytes)) {
        _fileBehind = true;
        Log::Error("Preferences: cannot save " + Quoted(_file) + ": " + failure->Describe() +
                   ". The change is kept in memory for this session only; " +
                   WriteAdvice(failure->error, FolderOf(_file)));
        return;
    }
    // The whole map has just been written, so changes from earlier failed saves are now in the
    // file too: if saving "a" failed and saving "b" succeeds, both are stored.
    _fileBehind = false;
}

}  // namespace Engine
