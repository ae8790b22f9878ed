/*
 * Turns a failure reason or a byte count into the words of the loading screen's dialogs. One
 * constant table pairs a reason with its key and its two texts: FailureText picks the text for the
 * language and passes it through WithMegabytes, while FailureKey gives the same row's key. AskText
 * builds the update question around the size that MegabytesText formats. Nothing here keeps state
 * between calls.
 */
#include "loading/FailureTexts.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace Downloader {
namespace {

// The views point at string literals, so they stay valid for the whole run and FailureKey can hand
// one out. A row is found by its reason, not by its place, so the order of the rows is free.
struct FailureRow {
    eFailReason reason;
    std::string_view key, chinese, english;
};

// "{MB}" stands for the megabytes to free. Chinese: 无法连接网络，请检查网络后重试 /
// 服务器暂时无法响应，请稍后重试 / 更新文件已损坏，请重试 / 存储空间不足，请至少清理 {MB} MB
// 后重试 / 无法写入游戏数据，请检查存储权限后重试.
constexpr std::array<FailureRow, 5> Rows{{
    {eFailReason::NoConnection, "error.noConnection",
     "\xE6\x97\xA0\xE6\xB3\x95\xE8\xBF\x9E\xE6\x8E\xA5\xE7\xBD\x91\xE7\xBB\x9C\xEF\xBC\x8C\xE8\xAF"
     "\xB7\xE6\xA3\x80\xE6\x9F\xA5\xE7\xBD\x91\xE7\xBB\x9C\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95",
     "No connection. Check your network and try again."},
    {eFailReason::ServerError, "error.serverError",
     "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8\xE6\x9A\x82\xE6\x97\xB6\xE6\x97\xA0\xE6\xB3\x95\xE5\x93"
     "\x8D\xE5\xBA\x94\xEF\xBC\x8C\xE8\xAF\xB7\xE7\xA8\x8D\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95",
     "The server answered with an error. Please try again later."},
    {eFailReason::Damaged, "error.damaged",
     "\xE6\x9B\xB4\xE6\x96\xB0\xE6\x96\x87\xE4\xBB\xB6\xE5\xB7\xB2\xE6\x8D\x9F\xE5\x9D\x8F\xEF\xBC"
     "\x8C\xE8\xAF\xB7\xE9\x87\x8D\xE8\xAF\x95",
     "The update arrived damaged. Please try again."},
    {eFailReason::NoSpace, "error.noSpace",
     "\xE5\xAD\x98\xE5\x82\xA8\xE7\xA9\xBA\xE9\x97\xB4\xE4\xB8\x8D\xE8\xB6\xB3\xEF\xBC\x8C\xE8\xAF"
     "\xB7\xE8\x87\xB3\xE5\xB0\x91\xE6\xB8\x85\xE7\x90\x86 {MB} MB \xE5\x90\x8E\xE9\x87\x8D\xE8\xAF"
     "\x95",
     "Not enough space. Free at least {MB} MB and try again."},
    {eFailReason::NotWritable, "error.notWritable",
     "\xE6\x97\xA0\xE6\xB3\x95\xE5\x86\x99\xE5\x85\xA5\xE6\xB8\xB8\xE6\x88\x8F\xE6\x95\xB0\xE6\x8D"
     "\xAE\xEF\xBC\x8C\xE8\xAF\xB7\xE6\xA3\x80\xE6\x9F\xA5\xE5\xAD\x98\xE5\x82\xA8\xE6\x9D\x83\xE9"
     "\x99\x90\xE5\x90\x8E\xE9\x87\x8D\xE8\xAF\x95",
     "The game's data folder cannot be written. Check the storage permission and try again."},
}};

}  // namespace

std::string WithMegabytes(std::string text, uint64_t bytesToFree) {
    // For 1,500,000 bytes the division gives 1 and the remainder adds 1, so the text says 2;
    // exactly 2,000,000 also says 2, and 0 is lifted to 1. Adding 999,999 before dividing could
    // overflow near the largest count, which this form cannot. A text without the placeholder
    // comes back unchanged.
    if (const size_t at = text.find("{MB}"); at != std::string::npos)
        // Whole megabytes, rounded up, and never "0": freeing that much is enough.
        text.replace(at, 4,
                     std::to_string(std::max<uint64_t>(
                         1, bytesToFree / 1000000 + (bytesToFree % 1000000 != 0))));
    return text;
}

std::string FailureText(eFailReason reason, eLanguage language, uint64_t bytesToFree) {
    // A reason without a row falls through to an empty string.
    for (const FailureRow& row : Rows)
        if (row.reason == reason)
            return WithMegabytes(
                std::string(language == eLanguage::English ? row.english : row.chinese),
                bytesToFree);
    return {};
}

std::string_view FailureKey(eFailReason reason) {
    for (const FailureRow& row : Rows)
        if (row.reason == reason) return row.key;
    return {};
}

// 本次更新需要下载 {MB}，是否现在下载？ / 下载 / 退出. The size in binary megabytes with one
// decimal, as the download line counts it, so the two agree.
std::string MegabytesText(uint64_t bytes) {
    // The largest 64-bit count prints as "17592186044416.0 MB", 19 characters and the terminator,
    // so the buffer always holds the whole text.
    char size[32];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return size;
}

std::string AskText(uint64_t bytes, eLanguage language) {
    const std::string size = MegabytesText(bytes);
    // A language value other than English gets the Chinese text, as in FailureText.
    if (language == eLanguage::English)
        return "This update downloads " + size + ". Download it now?";
    return "\xE6\x9C\xAC\xE6\xAC\xA1\xE6\x9B\xB4\xE6\x96\xB0\xE9\x9C\x80\xE8\xA6\x81\xE4\xB8"
           "\x8B\xE8\xBD\xBD " +
           size +
           "\xEF\xBC\x8C\xE6\x98\xAF\xE5\x90\xA6\xE7\x8E\xB0\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD"
           "\xBD\xEF\xBC\x9F";
}

}  // namespace Downloader
