#pragma once
// What the loading screen shows at one moment, read from its scene objects: for a renderer
// that draws the screen (the terminal of `hotboot run`) and for tests. A plain copy; reading it
// changes nothing. Take it on the main thread with LoadingUI::View().
#include <optional>
#include <string>

namespace Downloader {

struct LoadingScreenView {
    bool shown = false;       // the background is active: the screen is up
    bool stripShown = false;  // the bottom strip with both bars and both texts
    float mainBar = 0;        // the main bar's value, 0..1
    float smallBar = 0;       // the small activity bar's value, 0..1
    std::string percentText;  // under the main bar, "80%"
    std::string loadingText;  // the animated loading text
    // While the update downloads: "12.3 MB / 45.8 MB · 3.1 MB/s · 12 s left" (DownloadMeter);
    // empty otherwise, and always where the template has no TextDownload.
    std::string downloadText;
    bool panelOpen = false;    // the panel opened from the icon button
    bool dialogShown = false;  // the forced-update dialog
    std::string dialogText;
    // The address the dialog's button opens; empty while it opens nothing (no remote
    // configuration, or an empty updateUrl).
    std::string dialogAddress;
    bool over = false;        // the bar has run to its end and the screen has hidden itself
    bool errorShown = false;  // the error dialog: a step keeps failing
    std::string errorText;    // why, in the player's words
    std::string retryText;    // its button
    bool askShown = false;    // the question before a large update
    std::string askText;      // how many MB it fetches, and whether to fetch them now
    std::string askYesText;   // its buttons
    std::string askNoText;
};

}  // namespace Downloader
