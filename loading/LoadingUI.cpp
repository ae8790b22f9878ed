#include "loading/LoadingUI.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "boot/ActionMain.h"
#include "boot/EnumText.h"
#include "boot/PlatformDefine.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/Scene.h"
#include "engine/scene/TemplateInstantiate.h"
#include "engine/ui/Button.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTemplateComponents.h"
#include "loading/GuestIdentity.h"
#include "loading/LoadingUITemplate.h"
#include "pipeline/AssetBundleMgr.h"
#include "pipeline/DownLoadManager.h"
#include "sdkbridge/SDKMgr.h"

namespace Downloader {

using Engine::Log;
using Platform::And::PlatformDefine;

namespace {

using Engine::Decimal;

// Null until the configuration stage exists and has its remote copy. A result that is not null
// also proves that ServerConfig() is not null, which is why FinishLoading and ForcedUpdateAddress
// use the stage without testing it again.
const AssetBundleServer* RemoteServerConfig() {
    const AssetBundleServerConfig* stage = AssetBundleMgr::Instance().ServerConfig();
    if (!stage || !stage->RemoteServerConfig()) return nullptr;
    return &*stage->RemoteServerConfig();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The bars

void LoadingUI::Bar::Bind(Engine::Slider* slider) {
    _slider = Engine::Handle<Engine::Slider>(slider);
}

// Without a slider the bar keeps its own number, so the routines that read a value back, add to it
// and compare it with 1 run the same on a template that lacks the slider.
float LoadingUI::Bar::value() const {
    if (const Engine::Slider* slider = _slider.Get()) return slider->value();
    return _standIn;
}

void LoadingUI::Bar::SetValue(float value) {
    if (Engine::Slider* slider = _slider.Get()) {
        slider->SetValue(value);
    } else if (!std::isnan(value)) {
        _standIn = std::clamp(value, 0.0f, 1.0f);
    }
}

float LoadingUI::AudioSourceVolume() const {
    // A missing source reads as silent, which also ends the AudioVolume loop at once.
    const Engine::AudioSource* source = _audioSource.Get();
    return source ? source->volume() : 0.0f;
}

void LoadingUI::SetAudioSourceVolume(float volume) {
    if (Engine::AudioSource* source = _audioSource.Get()) source->SetVolume(volume);
}

void LoadingUI::PlayAudioSource() {
    if (Engine::AudioSource* source = _audioSource.Get()) source->Play();
}

bool LoadingUI::soundPlaying() const {
    const Engine::AudioSource* source = _audioSource.Get();
    return source && source->isPlaying();
}

// ---------------------------------------------------------------------------------------------
// Creation

LoadingUI* LoadingUI::Create(Engine::Scene& scene) {
    // The component types must be registered before the template that names them is instantiated,
    // and the tree must stand before LoadingUI is added, because Awake looks its parts up by path
    // below its own object.
    Engine::RegisterUiTemplateComponents();
    const std::string& package = Engine::Runtime::Current().platform().PackagePath();
    Engine::GameObject* root = Engine::InstantiateTemplate(scene, LoadLoadingUITemplate(package));
    root->SetName("LoadingUI");
    return root->AddComponent<LoadingUI>();
}

namespace {

// The part at `path` of the screen's tree, or nullptr with one warning naming it: the screen goes
// on without that part.
Engine::GameObject* Part(Engine::GameObject& root, std::string_view path) {
    Engine::GameObject* part = root.FindChild(path);
    if (!part)
        Log::Warn("LoadingUI: the loading screen's template has no object " + Engine::Quoted(path) +
                  ", so that part of the screen does nothing; add it to " +
                  std::string(LoadingUITemplateFile) + " in the package folder");
    return part;
}

// The component T of the part at `path`, or nullptr with one warning naming both.
template <class T>
T* PartComponent(Engine::GameObject& root, std::string_view path, std::string_view typeName) {
    Engine::GameObject* part = Part(root, path);
    if (!part) return nullptr;
    T* component = part->GetComponent<T>();
    if (!component)
        Log::Warn("LoadingUI: the object " + Engine::Quoted(path) +
                  " of the loading screen's template has no " + std::string(typeName) +
                  ", so that part of the screen does nothing; give it a {\"type\":\"" +
                  std::string(typeName) + "\"} component in " + std::string(LoadingUITemplateFile) +
                  " in the package folder");
    return component;
}

template <class T>
Engine::Handle<T> HandleOf(T* object) {
    return Engine::Handle<T>(object);
}

}  // namespace

void LoadingUI::Awake() {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::GameObject& root = gameObject();
    root.scene().DontDestroyOnLoad(&root);

    ImageBgTF = HandleOf(Part(root, PathImageBg));
    ImageDJPM = HandleOf(Part(root, PathImageDJPM));
    LoadingGB = HandleOf(Part(root, PathImageDown));
    SetActive(LoadingGB, false);
    SetActive(ImageDJPM, false);

    forcedUpdateTF = HandleOf(Part(root, PathForcedUpdating));
    SetActive(forcedUpdateTF, false);
    btnFUSure = HandleOf(PartComponent<Engine::Button>(root, PathBtnFUSure, "Button"));
    textFUExplain = HandleOf(PartComponent<Engine::Text>(root, PathTextFUExplain, "Text"));

    // The template's own texts, before the screen sets any of its own.
    auto ownText = [&root](std::string_view path) {
        const Engine::GameObject* part = root.FindChild(path);
        const Engine::Text* label = part ? part->GetComponent<Engine::Text>() : nullptr;
        return label ? label->text() : std::string();
    };
    _ownExplain = ownText(PathTextExplain);
    _ownConfirm = ownText(PathBtnFUSure);

    // A restyled template from before the error dialog has none: the player still learns why
    // the update stands still.
    if (!root.FindChild(PathError))
        Engine::InstantiateTemplate(root.scene(), ErrorDialogTemplate(), &root);
    errorTF = HandleOf(Part(root, PathError));
    SetActive(errorTF, false);
    textError = HandleOf(PartComponent<Engine::Text>(root, PathTextError, "Text"));
    _ownRetry = ownText(PathBtnRetry);
    if (auto* button = PartComponent<Engine::Button>(root, PathBtnRetry, "Button"))
        _onRetry = button->onClick.AddListener(this, &LoadingUI::OnRetry);

    // The question before a large update, built in likewise.
    if (!root.FindChild(PathAsk))
        Engine::InstantiateTemplate(root.scene(), AskDialogTemplate(), &root);
    askTF = HandleOf(Part(root, PathAsk));
    SetActive(askTF, false);
    textAsk = HandleOf(PartComponent<Engine::Text>(root, PathTextAsk, "Text"));
    _ownAskYes = ownText(PathBtnAskYes);
    _ownAskNo = ownText(PathBtnAskNo);
    if (auto* button = PartComponent<Engine::Button>(root, PathBtnAskYes, "Button"))
        _onAskYes = button->onClick.AddListener(this, &LoadingUI::OnAskYes);
    if (auto* button = PartComponent<Engine::Button>(root, PathBtnAskNo, "Button"))
        _onAskNo = button->onClick.AddListener(this, &LoadingUI::OnAskNo);

    sliderLoading.Bind(PartComponent<Engine::Slider>(root, PathSliderLoading, "Slider"));
    sliderLoading.SetValue(0);
    sliderSmall.Bind(PartComponent<Engine::Slider>(root, PathSliderSmall, "Slider"));
    sliderSmall.SetValue(0);
    textSliderNum = HandleOf(PartComponent<Engine::Text>(root, PathTextSlider, "Text"));
    if (Engine::Text* text = textSliderNum.Get()) text->SetText("");
    textExplain = HandleOf(PartComponent<Engine::Text>(root, PathTextExplain, "Text"));
    // Optional: a template without it is not told of it.
    if (root.FindChild(PathTextDownload)) {
        _textDownload = HandleOf(PartComponent<Engine::Text>(root, PathTextDownload, "Text"));
        if (Engine::Text* text = _textDownload.Get()) text->SetText("");
    }
    ChooseTexts();

    if (auto* button = PartComponent<Engine::Button>(root, PathBtnBg, "Button"))
        _onBtnBg = button->onClick.AddListener(this, &LoadingUI::OnBtnBg);
    Engine::AudioSource* source = root.GetComponent<Engine::AudioSource>();
    _audioSource = HandleOf(source ? source : root.AddComponent<Engine::AudioSource>());

    ImageSLTSGB = HandleOf(Part(root, PathImageSLTSGB));
    SetActive(ImageSLTSGB, false);
    if (auto* button = PartComponent<Engine::Button>(root, PathBtnSLTS_Icon, "Button"))
        _onOpenSLTS = button->onClick.AddListener(this, &LoadingUI::OnOpenSLTS);
    if (auto* button = PartComponent<Engine::Button>(root, PathBtn_slts_bg_close, "Button"))
        _onCloseSLTSBg = button->onClick.AddListener(this, &LoadingUI::OnCloseSLTS);
    if (auto* button = PartComponent<Engine::Button>(root, PathBtn_slts_close, "Button"))
        _onCloseSLTS = button->onClick.AddListener(this, &LoadingUI::OnCloseSLTS);

    // The guest identity beside the screen, which the step handler tells of CompareMd5Config.
    GuestIdentity* guest = root.GetComponent<GuestIdentity>();
    _guestIdentity = HandleOf(guest ? guest : root.AddComponent<GuestIdentity>());

    // Nothing in the boot calls these two; the scene or the downloaded logic sends them by name.
    ExposeMessage("AudioPlayFinished", [this](const std::string&) { AudioPlayFinished(); });
    ExposeMessage("AudioVolume", [this](const std::string&) { StartRoutine(AudioVolume()); });
}

void LoadingUI::Start() {
    ENGINE_CHECK_MAIN_THREAD();
    _onChangeGameStep = ActionMain::OnChangeGameStep.Subscribe(this, &LoadingUI::OnChangeGameStep);
    _onForcedUpdating = ActionMain::OnForcedUpdating.Subscribe(this, &LoadingUI::OnForcedUpdating);
    _onNetDataGetOver = ActionMain::OnNetDataGetOver.Subscribe(this, &LoadingUI::OnNetDataGetOver);
    StartRoutine(changeSliderNum());
    StartRoutine(changeExplain());
    // The step size and the flag must be set before the routine starts: with smallMove false its
    // loop would end at the first test and the small bar would stand still.
    DrawSmallNum();
    smallMove = true;
    StartRoutine(changeSmallSliderNum());
    // A phone's language is the device's, followed when the device's answer to a language
    // query comes (the game's logic asks; the boot layer itself asks the device nothing). A
    // language chosen for the run stands whatever the device says.
}

// ---------------------------------------------------------------------------------------------
// Texts

void LoadingUI::ChooseTexts() {
    const Engine::Platform& platform = Engine::Runtime::Current().platform();
    const SDKMgr* sdk = SDKMgr::Instance();
    _deviceLanguage = sdk ? sdk->GetDeviceLanguage() : std::string();
    std::string device;
    if (!_deviceLanguage.empty()) {
        if (auto tag = Engine::NormalizeLanguageTag(_deviceLanguage))
            device = std::move(*tag);
        else
            Log::Warn("LoadingUI: the device gave its language as " +
                      Engine::Quoted(_deviceLanguage) +
                      ", which is no language tag (such as zh-TW or en), so the screen does not "
                      "follow it");
    }
    const std::string& locale = platform.LocaleLanguage();
    _language = ChooseScreenLanguage(platform.ChosenLanguage(), device, locale);
    _strings = LoadingStrings::Load(platform.PackagePath(), _language);
    const char* from = !platform.ChosenLanguage().empty() ? "chosen"
                       : !device.empty()                  ? "the device's"
                       : !locale.empty()                  ? "the locale's"
                                                          : "none known";
    Log::Info("LoadingUI: texts for the language " +
              (_language.empty() ? std::string("(none known)") : _language) + " (" + from + "): " +
              (_strings.tableFile().empty()
                   ? std::string(_strings.builtIn() == eLanguage::English ? "built-in English"
                                                                          : "built-in Chinese")
                   : Engine::Quoted(_strings.tableFile())));
    ApplyTexts();
}

std::string LoadingUI::LoadingText(int dots) const {
    const std::string* fromTable = _strings.FromTable(StringKey::Loading);
    std::string text = fromTable              ? *fromTable
                       : !_ownExplain.empty() ? _ownExplain
                                              : _strings.Text(StringKey::Loading);
    const std::string dot = _strings.Text(StringKey::LoadingDot);
    for (int i = 0; i < dots; ++i) text += dot;
    return text;
}

void LoadingUI::ApplyTexts() {
    auto label = [this](std::string_view path) -> Engine::Text* {
        Engine::GameObject* part = gameObject().FindChild(path);
        return part ? part->GetComponent<Engine::Text>() : nullptr;
    };
    auto set = [&](std::string_view path, std::string_view key, const std::string& own) {
        if (Engine::Text* text = label(path)) {
            const std::string* fromTable = _strings.FromTable(key);
            text->SetText(fromTable ? *fromTable : !own.empty() ? own : _strings.Text(key));
        }
    };
    set(PathBtnRetry, StringKey::Retry, _ownRetry);
    set(PathBtnFUSure, StringKey::Confirm, _ownConfirm);
    set(PathBtnAskYes, StringKey::AskYes, _ownAskYes);
    set(PathBtnAskNo, StringKey::AskNo, _ownAskNo);
    // The text before the animation's first change, as the dots stand now.
    if (Engine::Text* text = textExplain.Get(); text && isExplain)
        text->SetText(LoadingText(_dotsShown));
    if (_errorShown)
        if (Engine::Text* text = textError.Get())
            text->SetText(_strings.Failure(_errorShown->reason, _errorShown->bytesToFree));
    if (Engine::Text* text = textFUExplain.Get();
        text && IsActive(forcedUpdateTF) && !RemoteServerConfig())
        text->SetText(_strings.Text(StringKey::UpdateRequired));
}

// ---------------------------------------------------------------------------------------------
// Progress

void LoadingUI::OnChangeGameStep(eGameStep step) {
    ENGINE_CHECK_MAIN_THREAD();
    switch (step) {
        case eGameStep::CopyStreamFile:
        case eGameStep::GetServerConfig:
        case eGameStep::LoadAssetBundle:
        case eGameStep::AppDomainInital:
        case eGameStep::GamingLoop:
            speed = 0.05f;
            numStep += 1;
            break;
        case eGameStep::CompareMd5Config:
            // A failing identity step must not hold the bar back.
            try {
                if (GuestIdentity* guest = _guestIdentity.Get()) guest->GuestIdentityStep();
            } catch (const std::exception& error) {
                Log::Error(PlatformDefine::TAG_AND +
                           "LoadingUI: the guest identity step failed: " + error.what());
            }
            speed = 0.05f;
            numStep += 1;
            break;
        case eGameStep::DownLoadAssetBundle:
            speed = 0.01f;
            _downloadFrom = numStep;
            numStep += DownloadShare;
            break;
        default:
            break;
    }
    Log::Info("LoadingUI step " + ToLogText(step) + ", numStep:" + std::to_string(numStep));
}

// Sets the target to allStep however many steps were counted. The speed is left alone, so the bar
// covers the rest at the pace of the last step.
void LoadingUI::OnNetDataGetOver() { numStep = allStep; }

bool LoadingUI::FollowsDownload() const {
    // Any later step (or the logic's end) moves numStep on, and the share is the step's again.
    if (!_downloadFrom || numStep != *_downloadFrom + DownloadShare) return false;
    const AssetBundleDownLoad* stage = AssetBundleMgr::Instance().DownLoad();
    return stage && stage->Bytes().has_value();
}

float LoadingUI::Target() const {
    const float steps = static_cast<float>(numStep) * 0.1f;
    if (!FollowsDownload()) return steps;
    const ByteProgress bytes = *AssetBundleMgr::Instance().DownLoad()->Bytes();
    const double part =
        bytes.total > 0
            ? std::min(1.0, static_cast<double>(bytes.done) / static_cast<double>(bytes.total))
            : 0.0;
    return (static_cast<float>(*_downloadFrom) + static_cast<float>(DownloadShare * part)) * 0.1f;
}

void LoadingUI::DrawDownload() {
    const AssetBundleDownLoad* stage = AssetBundleMgr::Instance().DownLoad();
    const std::optional<ByteProgress> bytes = stage ? stage->Bytes() : std::nullopt;
    std::string line;
    if (bytes) {
        _downloadMeter.Sample(Engine::Runtime::Current().Now(), *bytes);
        line = _downloadMeter.Text();
    } else {
        _downloadMeter.Reset();
    }
    if (Engine::Text* text = _textDownload.Get(); text && text->text() != line)
        text->SetText(std::move(line));
}

void LoadingUI::SetSliderText() {
    // The cast cuts the fraction off and does not round: 0.155 is shown as 15%.
    if (Engine::Text* text = textSliderNum.Get())
        text->SetText(std::to_string(static_cast<int>(addStep * 100.0f)) + "%");
}

Engine::Routine LoadingUI::changeSliderNum() {
    while (numStep < allStep + 2) {
        DrawDownload();
        const float target = Target();
        if (addStep < target) addStep += speed;
        sliderLoading.SetValue(addStep);
        if (addStep > 0.08f && LoadingGB && !IsActive(LoadingGB)) SetActive(LoadingGB, true);
        SetSliderText();
        // A bar at rest would write the same two lines every frame; they come when it moves.
        const std::string percent = std::to_string(static_cast<int>(addStep * 100.0f)) + "%";
        if (percent != _tracedText || addStep != _tracedStep) {
            Log::Info("LoadingUI textSliderNum:" + percent);
            Log::Info("LoadingUI addStep:" + Decimal(addStep));
            _tracedText = percent;
            _tracedStep = addStep;
        }
        // Once a step's target is reached the bar stands until the next step raises it: said
        // once for each target, so that whoever watches the log (a person, a test of the
        // terminal) knows the screen has settled rather than guessing from a quiet spell.
        // While the bar follows the download's bytes it waits for them, not for a step.
        if (addStep < 1 && !(addStep < target) && !FollowsDownload() && _restTracedFor != numStep) {
            Log::Info("LoadingUI: the bar rests at " + percent +
                      " until the next step (numStep:" + std::to_string(numStep) + ")");
            _restTracedFor = numStep;
        }
        if (addStep >= 1) {
            co_await Engine::NextFrame{};
            sliderLoading.SetValue(addStep);
            SetSliderText();
            break;
        }
        if (sliderLoading.value() > 0.9f) {
            smallMove = false;
            sliderSmall.SetValue(1);
        }
        co_await Engine::NextFrame{};
    }
    FinishLoading();
}

void LoadingUI::FinishLoading() {
    Log::Info("LoadingUI changeSliderNum: the bar has run to its end, numStep:" +
              std::to_string(numStep));
    if (ActionMain::OnLoadingOver.HasSubscribers()) ActionMain::OnLoadingOver.Raise();
    if (const AssetBundleServer* remote = RemoteServerConfig()) {
        const auto& channel = AssetBundleMgr::Instance().ServerConfig()->GetChannelId();
        Log::Info(PlatformDefine::TAG_AND + TextOf(remote->updateUrl) + TextOf(channel) + ".apk");
    }
    isExplain = false;
    if (Engine::Text* text = _textDownload.Get()) text->SetText("");
    SetActive(ImageDJPM, true);
    SetActive(LoadingGB, false);
    SetActive(ImageBgTF, false);
    _over = true;
}

void LoadingUI::DrawSmallNum() {
    // The draw is in hundredths of the bar. A draw of 5 gives steps of 0.05, so a lap takes 20
    // steps, two frames apart, or about 40 frames.
    smallNum = static_cast<float>(Engine::Runtime::Current().platform().RandomRange(2, 8)) * 0.01f;
}

Engine::Routine LoadingUI::changeSmallSliderNum() {
    while (smallMove) {
        sliderSmall.SetValue(sliderSmall.value() + smallNum);
        if (sliderSmall.value() >= 1) {
            sliderSmall.SetValue(1);
            // Holds the full bar for three frames, so that it is seen full before it drops back to
            // 0.
            for (int frame = 0; frame < 3; ++frame) co_await Engine::NextFrame{};
            // The main bar is read after the wait, because it may have moved on meanwhile. A main
            // bar at exactly 0.9 already stops the small one here, while changeSliderNum waits
            // until it is past 0.9.
            if (addStep >= 1 || !(sliderLoading.value() < 0.9f)) {
                smallMove = false;
                sliderSmall.SetValue(1);
            } else {
                sliderSmall.SetValue(0);
                // Each lap draws a new step size, so the laps differ in length.
                DrawSmallNum();
                Log::Info("----------smallNum: " + Decimal(smallNum));
            }
        }
        for (int frame = 0; frame < 2; ++frame) co_await Engine::NextFrame{};
    }
}

Engine::Routine LoadingUI::changeExplain() {
    while (isExplain) {
        co_await Engine::WaitSeconds{0.5};
        if (!isExplain) break;  // the screen finished meanwhile: the text stays as it is
        if (Engine::Text* label = textExplain.Get()) label->SetText(LoadingText(numExplain));
        _dotsShown = numExplain;
        if (++numExplain == 6) numExplain = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Sound

void LoadingUI::AudioPlayFinished() {
    // The volume is restored first: after a fade by AudioVolume the source stands at silence, and
    // Play alone would not be heard.
    SetAudioSourceVolume(1);
    PlayAudioSource();
}

Engine::Routine LoadingUI::AudioVolume() {
    // Fades by 0.01 every second frame, so a source at full volume takes about 200 frames. The
    // volume is read back from the source each time, not kept in the routine.
    while (AudioSourceVolume() > 0) {
        co_await Engine::NextFrame{};
        co_await Engine::NextFrame{};
        SetAudioSourceVolume(AudioSourceVolume() - 0.01f);
    }
}

// ---------------------------------------------------------------------------------------------
// The panel

void LoadingUI::OnOpenSLTS() { SetActive(ImageSLTSGB, true); }
void LoadingUI::OnCloseSLTS() { SetActive(ImageSLTSGB, false); }

// ---------------------------------------------------------------------------------------------
// Forced update

std::optional<std::string> LoadingUI::ForcedUpdateAddress() {
    const AssetBundleServer* remote = RemoteServerConfig();
    // An absent updateUrl opens nothing either: the address would be a bare file name.
    if (!remote || TextOf(remote->updateUrl).empty()) return std::nullopt;
    const auto& channel = AssetBundleMgr::Instance().ServerConfig()->GetChannelId();
    // Plain joining again: an updateUrl ending in "game_" and a channel "7" give an address ending
    // in "game_7.apk".
    return *remote->updateUrl + TextOf(channel) + ".apk";
}

void LoadingUI::OnForcedUpdating() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!forcedUpdateTF) return;
    if (Engine::Text* text = textFUExplain.Get()) {
        const AssetBundleServer* remote = RemoteServerConfig();
        text->SetText(remote ? TextOf(remote->updateExplain)
                             : _strings.Text(StringKey::UpdateRequired));
    }
    SetActive(forcedUpdateTF, true);
    // One action for the dialog's life: showing it again does not make a click open the
    // address twice.
    if (Engine::Button* button = btnFUSure.Get(); button && !_fuSureAdded) {
        _onFUSure = button->onClick.AddListener(this, &LoadingUI::OnFUSure);
        _fuSureAdded = true;
    }
}

void LoadingUI::OnFUSure() {
    const std::optional<std::string> address = ForcedUpdateAddress();
    if (!address) return;
    Log::Info(PlatformDefine::TAG_AND + *address);
    // The server configuration gave the address: a web link only, never another scheme.
    Engine::Runtime::Current().platform().OpenURL(*address, Engine::UrlKind::Web);
}

// ---------------------------------------------------------------------------------------------
// The error dialog

void LoadingUI::Update() {
    if (const SDKMgr* sdk = SDKMgr::Instance(); sdk && sdk->GetDeviceLanguage() != _deviceLanguage)
        ChooseTexts();
    const DownLoadManager* manager = DownLoadManager::Existing();
    UpdateQuestion(manager);
    const std::optional<FailureNotice>* notice = manager ? &manager->Failure() : nullptr;
    if (notice && *notice) {
        if ((*notice)->serial == _errorSerial) return;
        _errorSerial = (*notice)->serial;
        _errorShown = **notice;
        const std::string text = _strings.Failure((*notice)->reason, (*notice)->bytesToFree);
        if (Engine::Text* label = textError.Get()) label->SetText(text);
        SetActive(errorTF, true);
        Log::Info("LoadingUI: the error dialog shows " + std::string(NameOf((*notice)->reason)));
        return;
    }
    if (_errorSerial == 0) return;
    _errorSerial = 0;
    _errorShown.reset();
    SetActive(errorTF, false);
}

void LoadingUI::OnRetry() {
    ENGINE_CHECK_MAIN_THREAD();
    _errorSerial = 0;
    _errorShown.reset();
    SetActive(errorTF, false);
    Log::Info("LoadingUI: Retry");
    DownLoadManager::Instance().RetryFailedNow();
}

// ---------------------------------------------------------------------------------------------
// The question before a large update

void LoadingUI::UpdateQuestion(const DownLoadManager* manager) {
    const std::optional<SizeQuestion> question = manager ? manager->Question() : std::nullopt;
    if (question) {
        if (question->serial == _askSerial) return;
        _askSerial = question->serial;
        if (Engine::Text* label = textAsk.Get()) label->SetText(_strings.Ask(question->bytes));
        SetActive(askTF, true);
        Log::Info("LoadingUI: the screen asks whether to fetch the update of " +
                  std::to_string(question->bytes) + " bytes");
        return;
    }
    if (_askSerial == 0) return;
    _askSerial = 0;
    SetActive(askTF, false);
}

void LoadingUI::OnAskYes() {
    ENGINE_CHECK_MAIN_THREAD();
    _askSerial = 0;
    SetActive(askTF, false);
    Log::Info("LoadingUI: Yes, the update is fetched");
    DownLoadManager::Instance().Answer(eAnswer::Yes);
}

void LoadingUI::OnAskNo() {
    ENGINE_CHECK_MAIN_THREAD();
    _askSerial = 0;
    SetActive(askTF, false);
    Log::Info("LoadingUI: No, the update is not fetched");
    DownLoadManager::Instance().Answer(eAnswer::No);
}

// ---------------------------------------------------------------------------------------------
// What the screen shows

void LoadingUI::SetActive(const Engine::Handle<Engine::GameObject>& object, bool active) {
    if (Engine::GameObject* go = object.Get()) go->SetActive(active);
}

bool LoadingUI::IsActive(const Engine::Handle<Engine::GameObject>& object) {
    // Reads the object's own switch, the one SetActive sets, whatever its parents' state; View()
    // asks for the whole hierarchy instead.
    const Engine::GameObject* go = object.Get();
    return go && go->activeSelf();
}

LoadingScreenView LoadingUI::View() const {
    ENGINE_CHECK_MAIN_THREAD();
    auto shows = [](const Engine::Handle<Engine::GameObject>& object) {
        const Engine::GameObject* go = object.Get();
        return go && go->activeInHierarchy();
    };
    auto textOf = [](const Engine::Handle<Engine::Text>& text) {
        const Engine::Text* label = text.Get();
        return label ? label->text() : std::string();
    };
    LoadingScreenView view;
    view.shown = shows(ImageBgTF);
    view.stripShown = shows(LoadingGB);
    view.mainBar = sliderLoading.value();
    view.smallBar = sliderSmall.value();
    view.percentText = textOf(textSliderNum);
    view.loadingText = textOf(textExplain);
    view.downloadText = textOf(_textDownload);
    view.panelOpen = shows(ImageSLTSGB);
    view.dialogShown = shows(forcedUpdateTF);
    view.dialogText = textOf(textFUExplain);
    if (view.dialogShown && _fuSureAdded) view.dialogAddress = ForcedUpdateAddress().value_or("");
    view.over = _over;
    view.errorShown = shows(errorTF);
    view.errorText = textOf(textError);
    if (Engine::GameObject* root = gameObject().FindChild(PathBtnRetry))
        if (const auto* label = root->GetComponent<Engine::Text>()) view.retryText = label->text();
    view.askShown = shows(askTF);
    view.askText = textOf(textAsk);
    for (auto [path, text] :
         {std::pair{PathBtnAskYes, &view.askYesText}, std::pair{PathBtnAskNo, &view.askNoText}})
        if (Engine::GameObject* button = gameObject().FindChild(path))
            if (const auto* label = button->GetComponent<Engine::Text>()) *text = label->text();
    return view;
}

}  // namespace Downloader
