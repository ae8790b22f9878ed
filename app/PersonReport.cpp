/*
 * Tells a person at a terminal how the boot goes, one short line per event. Step events reach
 * OnChangeGameStep, which picks a phrase and lets Write add the time and the step's name; forced
 * updates and log lines go to the same writer without those columns. The download list and its
 * start time are kept when DownLoadAssetBundle is raised and used up at LoadAssetBundle, so the
 * reported size and duration depend on that order.
 */
#include "app/PersonReport.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "boot/ActionMain.h"
#include "boot/EnumText.h"
#include "engine/core/LogText.h"
#include "engine/runtime/Runtime.h"
#include "pipeline/AssetBundleMgr.h"

namespace App {

using Downloader::ActionMain;
using Downloader::eGameStep;

namespace {

// Holds its own copy of the writer and no pointer to the PersonReport, so it keeps working after
// the report is gone. Whatever the writer refers to must therefore live as long as this sink.
class PersonLogLines final : public Engine::LogSink {
public:
    explicit PersonLogLines(PersonReport::Writer write) : _write(std::move(write)) {}
    void Write(Engine::LogLevel level, std::string_view text) override {
        // The command's own lines ("hotboot run: ...") already say who speaks.
        if (text.starts_with("hotboot ")) {
            _write(std::string(text));
            return;
        }
        const char* label = level == Engine::LogLevel::Error  ? "error: "
                            : level == Engine::LogLevel::Warn ? "warning: "
                            : level == Engine::LogLevel::Info ? "info: "
                                                              : "debug: ";
        _write(label + std::string(text));
    }

private:
    PersonReport::Writer _write;
};

// 1023 gives "1023 bytes", 1536 gives "1.5 KiB" and 5242880 gives "5.0 MiB". MiB is the largest
// unit, so 2 GiB reads "2048.0 MiB".
std::string Size(std::uintmax_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%ju bytes", bytes);
    else if (bytes < std::uintmax_t{1024} * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
    return text;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// The time column and the download's duration both come from this clock, so they agree with each
// other.
double Now() { return Engine::Runtime::Current().time().RealtimeSinceStartup(); }

// "3 archives (audio, dll, ui) and the archive set": the list names the set file
// "AssetBundles" beside the archives whenever anything is to download.
std::string Archives(const std::vector<std::string>& names) {
    // The set file is announced apart and not counted: audio, AssetBundles, dll gives "2 archives
    // (audio, dll) and the archive set". An empty list gives "0 archives".
    std::string list;
    size_t count = 0;
    bool set = false;
    for (const std::string& name : names) {
        if (name == "AssetBundles") {
            set = true;
            continue;
        }
        list += (list.empty() ? "" : ", ") + name;
        ++count;
    }
    std::string text = std::to_string(count) + (count == 1 ? " archive" : " archives");
    if (count > 0) text += " (" + list + ")";
    return set ? text + " and the archive set" : text;
}

// The bytes of the listed archives and their ".manifest" companions now in W.
std::uintmax_t BytesOnDisk(const std::vector<std::string>& names) {
    const auto* path = Downloader::AssetBundleMgr::Instance().PathConfig();
    if (!path) return 0;
    std::uintmax_t total = 0;
    for (const std::string& name : names)
        for (const std::string& file : {name, name + ".manifest"}) {
            // The error_code overload keeps a missing file from throwing. On failure file_size
            // returns the largest possible value, so its result may be added only when error is
            // clear.
            std::error_code error;
            const auto size =
                std::filesystem::file_size(path->strLocalAssetBundlePath + "/" + file, error);
            if (!error) total += size;
        }
    return total;
}

}  // namespace

// The subscriptions hold this object's address, which is why the class cannot be copied.
PersonReport::PersonReport(Writer writer)
    : _write(std::move(writer)),
      _onStep(ActionMain::OnChangeGameStep.Subscribe(this, &PersonReport::OnChangeGameStep)),
      _onForcedUpdate(
          ActionMain::OnForcedUpdating.Subscribe(this, &PersonReport::OnForcedUpdating)) {}

PersonReport::~PersonReport() = default;

std::shared_ptr<Engine::LogSink> PersonReport::LogLines() const {
    return std::make_shared<PersonLogLines>(_write);
}

void PersonReport::Write(eGameStep step, const std::string& what) {
    // The columns take 33 characters with a step name of up to 20. snprintf cuts a very long name
    // instead of overrunning the buffer, and the message is appended outside it, so its length is
    // not limited.
    char line[64];
    std::snprintf(line, sizeof line, "%8.2f s  %-20s ", Now(), Downloader::ToLogText(step).c_str());
    // Archive names come from the remote manifest: the line is made as safe as a log line.
    _write(line + Engine::LogLine(what));
}

// A step without a case still gets its line, with the time and name but no text.
void PersonReport::OnChangeGameStep(eGameStep step) {
    std::string what;
    switch (step) {
        case eGameStep::CopyStreamFile:
            what = "copying the packaged content into the data folder";
            break;
        case eGameStep::GetServerConfig:
            what = "reading the server configuration";
            break;
        case eGameStep::CompareMd5Config:
            what = "comparing the local and the remote manifests";
            break;
        case eGameStep::DownLoadAssetBundle: {
            const auto* md5 = Downloader::AssetBundleMgr::Instance().Md5Config();
            // Copied, because the names are needed again at LoadAssetBundle to add up the file
            // sizes.
            _downloading = md5 ? md5->DownLoadFileArray() : std::vector<std::string>{};
            _downloadStart = Now();
            what = "downloading " + Archives(_downloading);
            break;
        }
        case eGameStep::LoadAssetBundle:
            if (_downloading.empty()) {
                what = "nothing to download; opening the archives";
            } else {
                what = "downloaded " + Size(BytesOnDisk(_downloading)) + " in " +
                       Seconds(Now() - _downloadStart) + "; opening the archives";
                // Emptied so that a later LoadAssetBundle without a download before it says
                // "nothing to download" and does not report this one again.
                _downloading.clear();
            }
            break;
        case eGameStep::AppDomainInital:
            what = "loading the game logic";
            break;
        case eGameStep::GamingLoop:
            what = "the game logic runs";
            break;
        default:
            what = "";
            break;
    }
    Write(step, what);
}

void PersonReport::OnForcedUpdating() {
    _write(
        "the server configuration asks for a new package (a forced update); the boot goes no "
        "further");
}

}  // namespace App
