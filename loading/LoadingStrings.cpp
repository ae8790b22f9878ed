#include "loading/LoadingStrings.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "engine/core/FileRead.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"

namespace Downloader {
namespace {

// The largest table read: far above any screen's texts, far below what would stall a frame.
constexpr uintmax_t TableLimit = uintmax_t{1} << 20;

struct BuiltInRow {
    std::string_view key, chinese, english;
};

constexpr std::array<BuiltInRow, 7> BuiltIn{{
    {StringKey::Loading, ChineseText::Loading, "Loading "},
    {StringKey::LoadingDot, ChineseText::LoadingDot, "."},
    {StringKey::Retry, ChineseText::Retry, "Retry"},
    {StringKey::Confirm, ChineseText::Confirm, "OK"},
    {StringKey::UpdateRequired, ChineseText::UpdateRequired,
     "A new version is out. Please update first."},
    {StringKey::AskYes, AskYesText(eLanguage::Chinese), AskYesText(eLanguage::English)},
    {StringKey::AskNo, AskNoText(eLanguage::Chinese), AskNoText(eLanguage::English)},
}};

constexpr std::array<eFailReason, 5> Reasons{eFailReason::NoConnection, eFailReason::ServerError,
                                             eFailReason::Damaged, eFailReason::NoSpace,
                                             eFailReason::NotWritable};

// The tags whose tables stand for `language`, most particular first.
std::vector<std::string> TableLanguages(const std::string& language) {
    std::vector<std::string> tags;
    for (std::string tag = language; !tag.empty();) {
        tags.push_back(tag);
        const size_t dash = tag.rfind('-');
        tag.resize(dash == std::string::npos ? 0 : dash);
    }
    const std::string last = BuiltInLanguageOf(language) == eLanguage::Chinese ? "zh" : "en";
    if (tags.empty() || tags.back() != last) tags.push_back(last);
    return tags;
}

}  // namespace

std::string StringsFileName(std::string_view language) { return std::string(language) + ".json"; }

std::string ChooseScreenLanguage(std::string_view chosen, std::string_view device,
                                 std::string_view locale) {
    for (std::string_view tag : {chosen, device, locale})
        if (!tag.empty()) return std::string(tag);
    return "";
}

eLanguage BuiltInLanguageOf(std::string_view language) {
    return language.empty() || language == "zh" || language.starts_with("zh-") ? eLanguage::Chinese
                                                                               : eLanguage::English;
}

const std::vector<std::string>& LoadingStrings::Keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> all;
        all.reserve(BuiltIn.size() + Reasons.size() + 1);
        for (const BuiltInRow& row : BuiltIn) all.emplace_back(row.key);
        all.emplace_back(StringKey::Ask);
        for (eFailReason reason : Reasons) all.emplace_back(FailureKey(reason));
        return all;
    }();
    return keys;
}

LoadingStrings LoadingStrings::Load(const std::string& packagePath, const std::string& language) {
    LoadingStrings strings(BuiltInLanguageOf(language));
    const std::filesystem::path folder = std::filesystem::path(packagePath) / StringsFolder;
    for (const std::string& tag : TableLanguages(language)) {
        const std::filesystem::path file = folder / StringsFileName(tag);
        std::error_code error;
        if (!std::filesystem::exists(file, error)) continue;
        auto damaged = [&](const std::string& why) {
            Engine::Log::Warn("LoadingUI: the strings table " + Engine::Quoted(file) + " " + why +
                              ", so the loading screen shows its built-in texts; write it as one "
                              "JSON object of keys to texts (docs/LoadingStrings.md)");
            return strings;
        };
        const uintmax_t size = std::filesystem::file_size(file, error);
        if (!error && size > TableLimit)
            return damaged("is larger than 1 MiB (" + std::to_string(size) + " bytes)");
        Engine::FileRead read = Engine::ReadWholeFile(file);
        if (!read) return damaged("cannot be read (" + read.failure().Describe() + ")");
        std::map<std::string, std::string, std::less<>> table;
        std::string unknown;
        try {
            const Engine::Json::Value root = Engine::Json::Parse(read.bytes());
            if (!root.IsObject()) return damaged("is no JSON object");
            for (const auto& member : root.Members()) {
                if (!member.value.IsString())
                    return damaged("gives " + Engine::Quoted(member.name) + " no text");
                if (!table.emplace(member.name, member.value.AsString()).second)
                    return damaged("names " + Engine::Quoted(member.name) + " twice");
                const auto& keys = Keys();
                if (std::find(keys.begin(), keys.end(), member.name) == keys.end())
                    unknown += (unknown.empty() ? "" : ", ") + Engine::Quoted(member.name);
            }
        } catch (const Engine::Json::DecodeError& decode) {
            return damaged(std::string("is no JSON (") + decode.what() + ")");
        }
        if (!unknown.empty())
            Engine::Log::Warn("LoadingUI: the strings table " + Engine::Quoted(file) +
                              " has keys the loading screen does not know: " + unknown +
                              "; its keys are in docs/LoadingStrings.md");
        strings._tableFile = file.string();
        strings._table = std::move(table);
        return strings;
    }
    return strings;
}

const std::string* LoadingStrings::FromTable(std::string_view key) const {
    const auto found = _table.find(key);
    return found == _table.end() ? nullptr : &found->second;
}

std::string LoadingStrings::Text(std::string_view key) const {
    if (const std::string* text = FromTable(key)) return *text;
    for (const BuiltInRow& row : BuiltIn)
        if (row.key == key)
            return std::string(_builtIn == eLanguage::English ? row.english : row.chinese);
    return "";
}

std::string LoadingStrings::Failure(eFailReason reason, uint64_t bytesToFree) const {
    if (const std::string* text = FromTable(FailureKey(reason)))
        return WithMegabytes(*text, bytesToFree);
    return FailureText(reason, _builtIn, bytesToFree);
}

std::string LoadingStrings::Ask(uint64_t bytes) const {
    const std::string* text = FromTable(StringKey::Ask);
    if (!text) return AskText(bytes, _builtIn);
    std::string question = *text;
    if (const size_t at = question.find("{size}"); at != std::string::npos)
        question.replace(at, std::string_view("{size}").size(), MegabytesText(bytes));
    return question;
}

}  // namespace Downloader
