/*
 * Carries out the sound commands raised on ActionAudio by moving audio items between three places:
 * the single music field, the list of running effects and the pool of parked ones. Commands arrive
 * only after Initial has subscribed the handlers; the play handlers lead to the longer PlayAudio,
 * which takes a parked item or has NewAudioItem make one from an archive clip. Update later moves
 * finished effects from the running list to the pool. The two switches decide whether a sound
 * starts audible, and each change of them is stored at once.
 */
#include "audio/AudioMgr.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "boot/ActionAudio.h"
#include "engine/audio/AudioListener.h"
#include "engine/core/Log.h"
#include "engine/core/LogText.h"
#include "engine/core/Threads.h"
#include "engine/io/Preferences.h"
#include "engine/runtime/Runtime.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"
#include "pipeline/AssetBundleMgr.h"

namespace Downloader {

namespace {

// The archive of PlayAudio without an archive name.
const std::string DefaultAudioBundle = "audio";

using Engine::Decimal;

std::string ItemText(const AudioItem& item) {
    return "item " + std::to_string(item.ObjId()) + " " + Engine::Quoted(item.StrAudionName());
}

Engine::Preferences& Prefs() { return Engine::Runtime::Current().Service<Engine::Preferences>(); }

}  // namespace

AudioMgr& AudioMgr::Instance() {
    ENGINE_CHECK_MAIN_THREAD();
    // A manager already being destroyed counts as gone, although its handle may still resolve; a
    // new "AudioRoot" is then built below.
    if (AudioMgr* mgr = _instance.Get(); mgr && !mgr->destroying()) return *mgr;
    Engine::Scene& scene = Engine::Runtime::Current().scene();
    Engine::GameObject* root = scene.CreateObject("AudioRoot");
    root->AddComponent<Engine::AudioListener>();
    AudioMgr* mgr = root->AddComponent<AudioMgr>();
    _instance = Engine::Handle<AudioMgr>(mgr);
    scene.DontDestroyOnLoad(root);
    return *mgr;
}

void AudioMgr::Initial() {
    ENGINE_CHECK_MAIN_THREAD();
    std::vector<Engine::Subscription> subscriptions;
    subscriptions.push_back(
        ActionAudio::OnPlaySoundBundle.Subscribe(this, &AudioMgr::OnPlaySoundBundle));
    subscriptions.push_back(ActionAudio::OnPlaySound.Subscribe(this, &AudioMgr::OnPlaySound));
    subscriptions.push_back(ActionAudio::OnSoundBkState.Subscribe(this, &AudioMgr::OnSoundBkState));
    subscriptions.push_back(
        ActionAudio::OnSoundEffectState.Subscribe(this, &AudioMgr::OnSoundEffectState));
    subscriptions.push_back(ActionAudio::OnPauseSound.Subscribe(this, &AudioMgr::OnPauseSound));
    subscriptions.push_back(
        ActionAudio::OnChangeSoundVolume.Subscribe(this, &AudioMgr::OnChangeSoundVolume));
    subscriptions.push_back(ActionAudio::OnUnPauseSound.Subscribe(this, &AudioMgr::OnUnPauseSound));
    subscriptions.push_back(ActionAudio::OnStopSound.Subscribe(this, &AudioMgr::OnStopSound));
    _subscriptions = std::move(subscriptions);  // the previous call's, if any, end here
    ReadSwitch(_strSoundBkKey, _bSoundBkState);
    ReadSwitch(_strSoundEffectKey, _bSoundEffectState);
}

void AudioMgr::ReadSwitch(const std::string& key, bool& state) {
    Engine::Preferences& prefs = Prefs();
    // An absent key leaves `state` as it is, which at the first Initial is the field's default,
    // on.
    if (prefs.HasKey(key)) state = prefs.GetInt(key) == 1;
}

void AudioMgr::OnDestroy() {
    ENGINE_CHECK_MAIN_THREAD();
    // The handlers are bound to this object, so they must stop here: a later raise would otherwise
    // reach a destroyed manager.
    _subscriptions.clear();
}

void AudioMgr::OnPlaySound(const std::string& strAudionName, int audioType, float fVolum,
                           bool bLoop) {
    // The number is not checked here; PlayAudio treats every value other than Bgm as an effect.
    PlayAudio(strAudionName, static_cast<eAudioType>(audioType), fVolum, bLoop);
}

void AudioMgr::OnPlaySoundBundle(const std::string& bundleName, const std::string& strAudionName,
                                 int audioType, float fVolum, bool bLoop) {
    PlayAudio(bundleName, strAudionName, static_cast<eAudioType>(audioType), fVolum, bLoop);
}

void AudioMgr::OnSoundBkState(bool b) {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::Log::Info(std::string("AudioMgr.OnSoundBkState: music ") + (b ? "on" : "off"));
    _bSoundBkState = b;
    // Switching off only silences the music, which keeps running, so switching on again is heard
    // from wherever it has got to. The requested volume is not remembered: music started at 0.4
    // comes back at 1.
    if (_bgmAudioItem) _bgmAudioItem->SetVolume(b ? 1.0f : 0.0f);
    Prefs().SetInt(_strSoundBkKey, b ? 1 : 0);
}

void AudioMgr::OnSoundEffectState(bool b) {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::Log::Info(std::string("AudioMgr.OnSoundEffectState: effects ") + (b ? "on" : "off"));
    // Effects already running keep their volume; the switch counts from the next PlayAudio on.
    _bSoundEffectState = b;
    Prefs().SetInt(_strSoundEffectKey, b ? 1 : 0);
}

void AudioMgr::OnPauseSound() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_bgmAudioItem) return;
    Engine::Log::Info("AudioMgr.OnPauseSound: music " + ItemText(*_bgmAudioItem));
    _bgmAudioItem->Pause();
}

void AudioMgr::OnUnPauseSound() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_bgmAudioItem) return;
    Engine::Log::Info("AudioMgr.OnUnPauseSound: music " + ItemText(*_bgmAudioItem));
    _bgmAudioItem->UnPause();
}

void AudioMgr::OnStopSound() {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_bgmAudioItem) return;
    Engine::Log::Info("AudioMgr.OnStopSound: music " + ItemText(*_bgmAudioItem));
    // The item stays in the music field after the stop, so the next music request still destroys
    // it and its source.
    _bgmAudioItem->Stop();
}

void AudioMgr::OnChangeSoundVolume(float volume) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!_bgmAudioItem) return;
    _bgmAudioItem->ChangeVolume(volume);
    // Read after the change, so the log shows the volume the source really kept; the pointer is
    // null when the source is gone.
    const Engine::AudioSource* source = _bgmAudioItem->Source();
    Engine::Log::Info("AudioMgr.OnChangeSoundVolume: " + Decimal(volume) + " off the music " +
                      ItemText(*_bgmAudioItem) +
                      (source ? ", now at " + Decimal(source->volume()) : ""));
}

std::shared_ptr<AudioItem> AudioMgr::PlayAudio(const std::string& strAudionName,
                                               eAudioType audioType, float fVolum, bool bLoop) {
    return PlayAudio(DefaultAudioBundle, strAudionName, audioType, fVolum, bLoop);
}

std::shared_ptr<AudioItem> AudioMgr::PlayAudio(const std::string& bundleName,
                                               const std::string& strAudionName,
                                               eAudioType audioType, float fVolum, bool bLoop) {
    ENGINE_CHECK_MAIN_THREAD();
    const std::string what = Engine::Quoted(bundleName) + " " + Engine::Quoted(strAudionName);
    if (audioType != eAudioType::Bgm) {
        // A parked item keeps the clip and loop flag it was made with, so `bundleName` and `bLoop`
        // count only when a new item is made.
        std::shared_ptr<AudioItem> item = TakeWaittingAudioItem(strAudionName);
        const bool pooled = item != nullptr;
        if (!item) item = NewAudioItem(bundleName, strAudionName, bLoop);
        item->Play(_bSoundEffectState);
        // Silent effects are listed as well: they play to their end at volume 0 and are swept like
        // audible ones.
        _runningAudioItemList.push_back(item);
        Engine::Log::Info("AudioMgr.PlayAudio: " + what + " as effect item " +
                          std::to_string(item->ObjId()) + (pooled ? " from the pool" : "") +
                          (_bSoundEffectState ? "" : ", silent: effects are off"));
        return item;
    }

    std::shared_ptr<AudioItem> item;
    if (_bgmAudioItem) {
        Engine::Log::Info("AudioMgr.PlayAudio: the music " + ItemText(*_bgmAudioItem) +
                          " ends for the next one");
        // Dropping the item alone would not end the sound, because the source belongs to
        // "AudioRoot"; it has to be destroyed before the reference goes.
        _bgmAudioItem->Destroy();
        _bgmAudioItem.reset();
        item = NewAudioItem(bundleName, strAudionName, bLoop);
    } else {
        // Once set, the music field is only ever replaced, so this branch serves just the
        // manager's first music request.
        item = TakeWaittingAudioItem(strAudionName);
        if (!item) item = NewAudioItem(bundleName, strAudionName, bLoop);
    }
    _bgmAudioItem = item;
    item->Play(_bSoundBkState);
    // Has to follow Play, which sets the volume to 1 or 0 itself: a request for 0.4 goes to 1 and
    // then to 0.4 with music on, and stays at 0 with it off.
    if (_bSoundBkState) item->SetVolume(fVolum);
    Engine::Log::Info("AudioMgr.PlayAudio: " + what + " as music item " +
                      std::to_string(item->ObjId()) +
                      (_bSoundBkState ? "" : ", silent: music is off"));
    return item;
}

std::shared_ptr<AudioItem> AudioMgr::NewAudioItem(const std::string& bundleName,
                                                  const std::string& strAudioName, bool bLoop) {
    std::shared_ptr<const Engine::AudioClip> clip =
        AssetBundleMgr::Instance().GetAudioClip(bundleName, strAudioName);
    // A missing clip is logged but does not stop the request: the item is still made, around a
    // source without a clip, so PlayAudio always has an item to return.
    if (!clip)
        Engine::Log::Error("AudioMgr.PlayAudio: the archive " + Engine::Quoted(bundleName) +
                           " gives no audio clip " + Engine::Quoted(strAudioName) +
                           " (it is not loaded yet, not part of the content, or holds no such "
                           "clip); the sound plays nothing. Put " +
                           strAudioName + ".wav into the content folder " + bundleName +
                           " and publish again");
    auto* source = gameObject().AddComponent<Engine::AudioSource>();
    source->SetClip(clip);
    source->SetLoop(bLoop);
    return std::make_shared<AudioItem>(GetNewAudioItemObjId(), strAudioName, source,
                                       std::move(clip));
}

bool AudioMgr::WaittingHaveAudioItem(const std::string& strAudioName) const {
    auto queue = _waittingAuidoItemMap.find(strAudioName);
    // A queue stays in the map after its last item is taken, so finding the name is not enough.
    return queue != _waittingAuidoItemMap.end() && !queue->second.empty();
}

std::shared_ptr<AudioItem> AudioMgr::TakeWaittingAudioItem(const std::string& strAudioName) {
    // After this check the lookup below cannot add an empty queue, and front() has an item to
    // give.
    if (!WaittingHaveAudioItem(strAudioName)) return nullptr;
    auto& queue = _waittingAuidoItemMap[strAudioName];
    std::shared_ptr<AudioItem> item = std::move(queue.front());
    queue.pop_front();
    return item;
}

void AudioMgr::WaittingAddAudioItem(std::shared_ptr<AudioItem> item) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!item) return;
    auto& queue = _waittingAuidoItemMap[item->StrAudionName()];
    // A negative limit counts as 0, where the bare cast would make it enormous; at 0 every
    // finished effect is destroyed. At 2, the third finished item of a name goes.
    if (queue.size() < static_cast<size_t>(std::max(nMaxWaittingAudioItemCount, 0))) {
        queue.push_back(std::move(item));
        return;
    }
    // `item` is still valid here, since it is moved from only in the branch that returns.
    Engine::Log::Info("AudioMgr: the finished effect " + ItemText(*item) + " is destroyed; " +
                      std::to_string(queue.size()) + " of its name are parked already");
    item->Destroy();
}

std::vector<std::shared_ptr<AudioItem>> AudioMgr::WaittingAudioItems(
    const std::string& strAudioName) const {
    auto queue = _waittingAuidoItemMap.find(strAudioName);
    if (queue == _waittingAuidoItemMap.end()) return {};
    // The caller gets a copy of the queue, so changing it leaves the pool alone, but the items
    // themselves are shared.
    return {queue->second.begin(), queue->second.end()};
}

int32_t AudioMgr::GetNewAudioItemObjId() {
    const int32_t id = _nAudioItemObjId;
    // Wraps instead of overflowing after 2^31 items; nothing reads the ids but diagnostics.
    _nAudioItemObjId = static_cast<int32_t>(static_cast<uint32_t>(_nAudioItemObjId) + 1u);
    return id;
}

void AudioMgr::Update() {
    _fRuningTime += static_cast<float>(Engine::Runtime::Current().time().DeltaTime());
    if (_fRuningTime < _fRefreshTime) return;
    // `i` moves on only past items still playing: an erase shifts the next item into the same
    // place, and advancing then would skip it until the next sweep.
    for (size_t i = 0; i < _runningAudioItemList.size();) {
        if (_runningAudioItemList[i]->TimeOut()) {
            std::shared_ptr<AudioItem> item = std::move(_runningAudioItemList[i]);
            _runningAudioItemList.erase(_runningAudioItemList.begin() +
                                        static_cast<std::ptrdiff_t>(i));
            // Comes before parking, because the call below takes the item over and leaves this
            // pointer empty.
            item->Hide();
            WaittingAddAudioItem(std::move(item));
        } else {
            ++i;
        }
    }
    // Time beyond the limit is dropped, not carried over: with frames of 0.4 s the sum reaches 1.2
    // at the third, so the sweep runs every 1.2 s.
    _fRuningTime = 0;
}

}  // namespace Downloader
