#pragma once
// LoadingUI: the loading screen of the boot, a component on the root of its own object tree in
// the first scene (the object survives scene loads). It is not a progress meter: each boot step
// it hears of raises a target (numStep, in tenths of the bar) and the bar creeps towards it a
// little every frame; the downloaded logic closes the gap with ActionMain.OnNetDataGetOver.
// When the bar has run to its end the screen raises ActionMain.OnLoadingOver and hides itself.
//
// During the update's download (the archive update stage's list, AssetBundleDownLoad::Bytes) the
// download's share of the bar (the three tenths its step adds) is not one jump: the target moves
// from where the step before left it to its end with the list's bytes. The screen also shows the
// bytes done of the total, the speed and the time left (DownloadMeter) in the optional text
// TextDownload; a template without that part shows nothing more and says nothing of it. Without
// a download to follow (no update stage, or a step raised without one) the step's target is the
// whole share at once.
//
// At CompareMd5Config the step handler first tells the guest identity beside it on its object
// (GuestIdentity.h, which the screen adds) and then moves the target. The screen also shows the
// forced-update dialog, whose button opens updateUrl + channel id + ".apk" with the platform's
// URL handler, and the error dialog: when a step of the update keeps failing
// (DownLoadManager::Failure) it says why in a player's words (FailureTexts.h), and its Retry
// hides it and has the step try again at once. The template's own ErrorGB is used when it has
// one; else the screen adds the built-in one. Likewise the question before a large update
// (DownLoadManager::Question, AskGB): it says how many MB the update fetches; Yes starts it, No
// starts nothing and the boot rests.
//
// Its texts are in the player's language (LoadingStrings.h): the language chosen for the run,
// else the device's (on Android the screen asks the SDK for it as it starts, and follows the
// answer), else the desktop's locale. Each text is the package's strings table's when it has
// the key, else the template's own (a restyled TextExplain's text is the base of the loading
// animation, a restyled button keeps its label), else the built-in one of the language.
//
// The tree comes from a scene template: P/LoadingUI.prefab.json when the package has one (a game
// restyles its screen there), else the built-in one (LoadingUITemplate.h). Its parts are found
// by the child paths below; a part that a restyled template leaves out is one error line at
// creation and then does nothing (a bar without a slider still counts, the dialog without its
// root shows nothing).
//
//   Downloader::LoadingUI* screen = Downloader::LoadingUI::Create(runtime.scene());
//   Downloader::LoadingScreenView now = screen->View();
//
// Its hub handlers stay subscribed for the life of the component, so later steps still move the
// target after the screen has hidden. Its three routines run on the component itself. Everything
// runs on the main thread: the handlers inside the raises, the routines in the frame's routine
// phase, the button actions inside the clicks.
#include <optional>
#include <string>
#include <string_view>

#include "boot/eGameStep.h"
#include "engine/core/Object.h"
#include "engine/core/Routine.h"
#include "engine/core/Subscription.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "loading/DownloadMeter.h"
#include "loading/FailureTexts.h"
#include "loading/LoadingScreenView.h"
#include "loading/LoadingStrings.h"

namespace Engine {
class AudioSource;
class Button;
class Scene;
class Slider;
class Text;
}  // namespace Engine

namespace Downloader {

class DownLoadManager;
class GuestIdentity;

class LoadingUI final : public Engine::Component {
public:
    // The child paths of the screen's parts, under the component's own object.
    static constexpr std::string_view PathForcedUpdating = "ForcedUpdatingGB";
    static constexpr std::string_view PathBtnFUSure = "ForcedUpdatingGB/FUImg/BtnFUSure";
    static constexpr std::string_view PathTextFUExplain = "ForcedUpdatingGB/FUImg/TextFUExplain";
    static constexpr std::string_view PathError = "ErrorGB";
    static constexpr std::string_view PathTextError = "ErrorGB/ErrImg/TextError";
    static constexpr std::string_view PathBtnRetry = "ErrorGB/ErrImg/BtnRetry";
    static constexpr std::string_view PathAsk = "AskGB";
    static constexpr std::string_view PathTextAsk = "AskGB/AskImg/TextAsk";
    static constexpr std::string_view PathBtnAskYes = "AskGB/AskImg/BtnAskYes";
    static constexpr std::string_view PathBtnAskNo = "AskGB/AskImg/BtnAskNo";
    static constexpr std::string_view PathSliderLoading =
        "ImageBg/ImageDown/LoadingGB/SliderLoading";
    static constexpr std::string_view PathTextSlider = "ImageBg/ImageDown/LoadingGB/TextSlider";
    static constexpr std::string_view PathTextExplain = "ImageBg/ImageDown/LoadingGB/TextExplain";
    static constexpr std::string_view PathSliderSmall = "ImageBg/ImageDown/LoadingGB/SliderSmall";
    // Optional: the download's bytes, speed and time left while the update downloads.
    static constexpr std::string_view PathTextDownload = "ImageBg/ImageDown/LoadingGB/TextDownload";
    static constexpr std::string_view PathImageDJPM = "ImageBg/ImageDJPM";
    static constexpr std::string_view PathImageDown = "ImageBg/ImageDown";
    static constexpr std::string_view PathImageBg = "ImageBg";
    static constexpr std::string_view PathImageSLTSGB = "ImageBg/ImageSLTSGB";
    static constexpr std::string_view PathBtnBg = "ImageBg/BtnBg";
    static constexpr std::string_view PathBtnSLTS_Icon = "ImageBg/BtnSLTS_Icon";
    static constexpr std::string_view PathBtn_slts_bg_close =
        "ImageBg/ImageSLTSGB/Btn_slts_bg_close";
    static constexpr std::string_view PathBtn_slts_close = "ImageBg/ImageSLTSGB/Btn_slts_close";

    // The built-in Chinese texts: the dialog's when there is no remote configuration to explain
    // the update, the loading text before its dots ("正在加载初始化中 ") and one dot ("。").
    static constexpr std::string_view FallbackExplain = ChineseText::UpdateRequired;
    static constexpr std::string_view ExplainText = ChineseText::Loading;
    static constexpr std::string_view ExplainDot = ChineseText::LoadingDot;

    // Builds the screen's tree in `scene` from the package's template (or the built-in one),
    // names its root "LoadingUI" and adds the component to it. Never nullptr.
    static LoadingUI* Create(Engine::Scene& scene);

    // Binds the parts, hides the strip, the image, the dialog and the panel, adds the button
    // actions and the guest identity component.
    void Awake() override;
    // Subscribes to the step, forced-update and net-data events and starts the three routines.
    void Start() override;
    // Follows the device's language when it changes, and shows the error dialog when a failure
    // is to be shown, hides it when none is; the same for the question before a large update.
    void Update() override;

    // What the screen shows now (see LoadingScreenView.h).
    LoadingScreenView View() const;

    // The progress state, read-only (tests and diagnostics).
    struct Progress {
        float addStep;
        int numStep;
        float speed;
        float smallNum;
        bool smallMove;
        bool isExplain;
    };
    Progress progress() const { return {addStep, numStep, speed, smallNum, smallMove, isExplain}; }
    // The screen's sound: the audio source on its own object.
    float soundVolume() const { return AudioSourceVolume(); }
    bool soundPlaying() const;

private:
    // A slider of the tree, or a stand-in value with the slider's range (0..1) when the template
    // has none, so that the bar's arithmetic is the same either way.
    class Bar {
    public:
        void Bind(Engine::Slider* slider);
        float value() const;
        void SetValue(float value);

    private:
        Engine::Handle<Engine::Slider> _slider;
        float _standIn = 0;
    };

    // The screen's sound, the audio source on its own object (the screen adds one when its
    // template has none): what the scene put into it plays when AudioPlayFinished is sent.
    float AudioSourceVolume() const;
    void SetAudioSourceVolume(float volume);
    void PlayAudioSource();

    void OnChangeGameStep(eGameStep step);
    void OnForcedUpdating();
    void OnNetDataGetOver();

    Engine::Routine changeSliderNum();
    Engine::Routine changeSmallSliderNum();
    Engine::Routine changeExplain();
    Engine::Routine AudioVolume();
    void AudioPlayFinished();

    // The confirm action of the dialog, and the address it opens (nullopt: it does nothing).
    void OnFUSure();
    static std::optional<std::string> ForcedUpdateAddress();

    // The error dialog's Retry: hides the dialog, and the failing step tries again now.
    void OnRetry();

    // The question before a large update: shown while one waits, and its two answers (each hides
    // it and tells the download manager).
    void UpdateQuestion(const DownLoadManager* manager);
    void OnAskYes();
    void OnAskNo();

    // The panel's actions.
    void OnBtnBg() {}
    void OnOpenSLTS();
    void OnCloseSLTS();

    void SetSliderText();
    // The value the main bar creeps towards now: numStep tenths, or, while the download's share
    // follows the update's bytes, the part of that share the bytes have reached.
    float Target() const;
    // Whether Target() follows the update's bytes now.
    bool FollowsDownload() const;
    // Sets the download line from the update's bytes (empty when no update downloads).
    void DrawDownload();
    // The language from the chosen, the device's and the locale's, and the texts for it; then
    // every text the screen has set from them set again.
    void ChooseTexts();
    void ApplyTexts();
    // The loading text with `dots` dots.
    std::string LoadingText(int dots) const;
    // Draws smallNum: a whole number from 2 to 7, times 0.01.
    void DrawSmallNum();
    void FinishLoading();

    static void SetActive(const Engine::Handle<Engine::GameObject>& object, bool active);
    static bool IsActive(const Engine::Handle<Engine::GameObject>& object);

    // The tenths of the bar the download's step adds.
    static constexpr int DownloadShare = 3;

    // The fields of the screen, in the order the component declares them.
    Engine::Handle<Engine::GameObject> forcedUpdateTF;
    Engine::Handle<Engine::Button> btnFUSure;
    Engine::Handle<Engine::Text> textFUExplain;
    Bar sliderLoading;
    Engine::Handle<Engine::Text> textSliderNum;
    Engine::Handle<Engine::Text> textExplain;
    bool isExplain = true;
    int numExplain = 0;
    float addStep = 0;
    int numStep = 0;
    int allStep = 10;
    float speed = 0.05f;
    Engine::Handle<Engine::GameObject> ImageDJPM;
    Engine::Handle<Engine::GameObject> LoadingGB;  // the bottom strip "ImageBg/ImageDown"
    Engine::Handle<Engine::GameObject> ImageBgTF;
    Bar sliderSmall;
    bool smallMove = false;
    float smallNum = 0;
    Engine::Handle<Engine::GameObject> ImageSLTSGB;
    Engine::Handle<Engine::AudioSource> _audioSource;
    Engine::Handle<GuestIdentity> _guestIdentity;
    Engine::Handle<Engine::Text> _textDownload;  // none when the template has no TextDownload
    DownloadMeter _downloadMeter;
    // The target before the download's step added its share, while that share is the target's.
    std::optional<int> _downloadFrom;

    // The error dialog, and the notice it shows (0: none).
    Engine::Handle<Engine::GameObject> errorTF;
    Engine::Handle<Engine::Text> textError;
    LoadingStrings _strings;
    std::string _language;        // the tag the texts are for ("" none known)
    std::string _deviceLanguage;  // the device's answer the texts last followed
    // The template's own texts, which stand where the table has none: the loading text's base,
    // the labels of the two buttons ("" when it gave none: the screen's own is set).
    std::string _ownExplain, _ownRetry, _ownConfirm, _ownAskYes, _ownAskNo;
    int _dotsShown = 0;                        // the dots of the loading text as it stands
    std::optional<FailureNotice> _errorShown;  // the notice whose text the dialog shows
    uint64_t _errorSerial = 0;
    Engine::Subscription _onRetry;

    // The question before a large update, and the question it shows (0: none).
    Engine::Handle<Engine::GameObject> askTF;
    Engine::Handle<Engine::Text> textAsk;
    uint64_t _askSerial = 0;
    Engine::Subscription _onAskYes;
    Engine::Subscription _onAskNo;

    // Whether the main bar has run to its end and the screen hid itself.
    bool _over = false;
    // The last values the main bar's trace lines showed, so that a bar at rest writes none.
    std::string _tracedText;
    float _tracedStep = -1;
    int _restTracedFor = -1;  // the target whose rest the log has told of

    Engine::Subscription _onChangeGameStep;
    Engine::Subscription _onForcedUpdating;
    Engine::Subscription _onNetDataGetOver;
    Engine::Subscription _onBtnBg;
    Engine::Subscription _onOpenSLTS;
    Engine::Subscription _onCloseSLTSBg;
    Engine::Subscription _onCloseSLTS;
    // The confirm action, added once when the dialog is first shown.
    Engine::Subscription _onFUSure;
    bool _fuSureAdded = false;
};

}  // namespace Downloader
