#pragma once
// The engine's preference store: small persistent values (int, float or string) under UTF-8
// keys, kept in one JSON file in W. The game keeps its guest identity and first-run flags here,
// so the store never leaves a half-written file and never destroys a file it cannot use.
//
// It is not a database or a settings schema: keys are free-form, values are small, and the
// whole store is rewritten on every change. Main thread only; no locking. An instance owns its
// file for its lifetime; two live instances on one file would overwrite each other's changes.
//
//   Engine::Preferences prefs(dataPath / "preferences.json");
//   prefs.SetString("PP_GenerateFid", fid);          // on disk when this returns
//   int firstRun = prefs.GetInt("CopeFileSuccess");  // 0 when unset
//
// File format: one compact JSON object, UTF-8, written by Engine::Json::Write:
//
//   {"version":1,"entries":{"CopeFileSuccess":{"type":"int","value":1},
//                           "PP_GenerateFid":{"type":"string","value":"g-4711"},
//                           "Volume":{"type":"float","value":0.75}}}
//
// - "version" is the integer 1.
// - "entries" holds one member per key, ordered by the keys' bytes. No object in the file has
//   two members of one name.
// - Every entry has "type" ("int", "float" or "string") and a "value" of that type:
//   an int is a JSON integer in the int32 range; a float is a JSON number written with enough
//   digits to read back the same float, or one of the strings "NaN", "Infinity", "-Infinity";
//   a string is a JSON string.
// - Other members (at the top level or in an entry) are ignored when reading.
//
// Writing: every change (Set*, DeleteKey, DeleteAll) writes the whole store to "<file>.tmp" in
// the same folder, fsyncs it, renames it over the file and fsyncs the folder, creating the folder
// first when it is missing. A crash at any moment leaves the old or the new complete file. A
// leftover "<file>.tmp" is never read; the next write replaces it. When a write fails (folder
// not writable, disk full) one error line names the file and the OS error; the change stays in
// memory for this session and is written with the next change that succeeds.
//
// Reading (in the constructor): a missing file or folder is an empty store, silently. A file that
// is not in the format above is moved aside to "<file>.corrupt-N" (the first N from 1 that is
// free, so earlier copies are kept), one error line names both, and the store starts empty. A
// file that exists but cannot be read (permissions, I/O error) is left alone: one error line,
// the store starts empty, and this session never replaces that file, so a value that could
// not be read is not lost by overwriting it.
//
// A key or string value that is not valid UTF-8 cannot be stored in the file; Set* refuses it
// with an error line and the store stays as it was.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace Engine {

class Runtime;

class Preferences {
public:
    // The runtime passes W / "preferences.json". Loads the file (see above); never throws for
    // file contents or I/O errors.
    explicit Preferences(std::filesystem::path file);
    // The runtime's store: "preferences.json" in W.
    explicit Preferences(Runtime& runtime);

    // The stored value, or defaultValue when the key is missing or holds another type.
    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0) const;
    std::string GetString(std::string_view key, std::string defaultValue = "") const;
    bool HasKey(std::string_view key) const;

    // Each stores in memory and then writes the file before returning (see above). Setting a
    // key replaces its value and its type.
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);
    void DeleteAll();

    const std::filesystem::path& file() const { return _file; }

private:
    using Value = std::variant<int, float, std::string>;

    void Load();
    void Store(std::string_view key, Value value);
    void Save();

    std::filesystem::path _file;
    std::map<std::string, Value, std::less<>> _values;
    // True while the file lacks a change because its write failed; then even a change that
    // leaves the values as they are is written.
    bool _fileBehind = false;
    // Set when the file must not be replaced in this session (it exists but could not be read
    // or moved aside); says why, for the error line of every refused write.
    std::string _saveBlocked;
};

}  // namespace Engine
