#pragma once
// The audio manager: plays the game's background music and sound effects from audio clips in
// the content archives, on the commands of ActionAudio (raised by the downloaded logic), and
// keeps the player's two switches, music on/off and effects on/off, in the preference store
// ("SoundBkState", "SoundEffectState": 1 on, 0 off; an absent key is on, any other stored value
// is off). Nothing in the boot layer plays a sound itself.
//
// It holds at most one music item. Each effect gets an item of its own; once a second (of game
// time, in its per-frame tick) it sweeps its running effects, and each finished one is hidden
// and parked in a pool under its clip name, at most nMaxWaittingAudioItemCount (2) per name;
// one more is destroyed with its audio source. The next effect of that name reuses the oldest
// parked item, so repeated effects create no new sources. Effects sound at volume 1 with
// effects on and play silently at 0 with them off; commands (pause, resume, stop, volume) act on
// the music only. Every audio source is a component on "AudioRoot", its own scene object.
//
//   AudioMgr::Instance().Initial();                                  // by the boot driver, once
//   ActionAudio::OnPlaySoundBundle.Raise("audio", "click", 1, 1.0f, false);
//
// Decisions where the behaviour is open:
// - A new music item honours the music switch: with music on it starts at the requested volume,
//   with music off at 0 (toggling music on later sets it to 1, as the switch does for any held
//   music item). Music that a player switched off must not come back at the next music request.
// - A music request while a music item is held ends the held one: its source is stopped and
//   destroyed before the new item is made (from the archive, without consulting the pool).
//   Forgetting it instead would leave it playing with no command able to reach it (a looping
//   music for ever, under the new one), and parking it would hand a looping source to effects.
//
// Lifetime: made by the first Instance() (a new scene object "AudioRoot" with an AudioListener
// and this component, marked to survive scene loads), and again by the first Instance() after
// it has been destroyed. It owns its items (the music field, the running list, the pool); the
// items' sources live and die with "AudioRoot". Its hub subscriptions are members and end when
// it is destroyed. Main thread only: the handlers run inside the logic's raises, the sweep in
// the per-frame tick.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioItem.h"
#include "audio/eAudioType.h"
#include "engine/core/Object.h"
#include "engine/core/Subscription.h"
#include "engine/scene/Component.h"

namespace Downloader {

class AudioMgr final : public Engine::Component {
public:
    static AudioMgr& Instance();

    // Subscribes the eight handlers to ActionAudio (OnPlaySoundBundle, OnPlaySound,
    // OnSoundBkState, OnSoundEffectState, OnPauseSound, OnChangeSoundVolume, OnUnPauseSound,
    // OnStopSound, in this order), then reads each switch whose key the preference store holds.
    // A second call replaces the subscriptions and reads the switches again.
    void Initial();

    void OnPlaySound(const std::string& strAudionName, int audioType, float fVolum, bool bLoop);
    void OnPlaySoundBundle(const std::string& bundleName, const std::string& strAudionName,
                           int audioType, float fVolum, bool bLoop);
    void OnSoundBkState(bool b);
    void OnSoundEffectState(bool b);
    void OnPauseSound();
    void OnUnPauseSound();
    void OnStopSound();
    void OnChangeSoundVolume(float volume);

    // Starts a sound with a clip of the archive "audio", or of `bundleName`, and returns its item.
    std::shared_ptr<AudioItem> PlayAudio(const std::string& strAudionName, eAudioType audioType,
                                         float fVolum, bool bLoop);
    std::shared_ptr<AudioItem> PlayAudio(const std::string& bundleName,
                                         const std::string& strAudionName, eAudioType audioType,
                                         float fVolum, bool bLoop);

    bool WaittingHaveAudioItem(const std::string& strAudioName) const;
    // Parks a finished item under its name, or destroys it when that name's queue is full.
    void WaittingAddAudioItem(std::shared_ptr<AudioItem> item);
    // The next item id (the first is 10000).
    int32_t GetNewAudioItemObjId();

    bool bSoundBkState() const { return _bSoundBkState; }
    bool bSoundEffectState() const { return _bSoundEffectState; }

    // The manager's state, for diagnostics and tests.
    const std::shared_ptr<AudioItem>& BgmAudioItem() const { return _bgmAudioItem; }
    const std::vector<std::shared_ptr<AudioItem>>& RunningAudioItems() const {
        return _runningAudioItemList;
    }
    // The parked items of a clip name, oldest first.
    std::vector<std::shared_ptr<AudioItem>> WaittingAudioItems(
        const std::string& strAudioName) const;

    // The sweep: once _fRuningTime has reached _fRefreshTime.
    void Update() override;
    // Removes the eight subscriptions.
    void OnDestroy() override;

    int32_t nMaxWaittingAudioItemCount = 2;

private:
    // A new item for clip `strAudioName` of archive `bundleName`, with a new source on
    // "AudioRoot" holding the clip and the loop flag.
    std::shared_ptr<AudioItem> NewAudioItem(const std::string& bundleName,
                                            const std::string& strAudioName, bool bLoop);
    // The oldest parked item of the name, taken out of its queue.
    std::shared_ptr<AudioItem> TakeWaittingAudioItem(const std::string& strAudioName);
    void ReadSwitch(const std::string& key, bool& state);

    static inline Engine::Handle<AudioMgr> _instance;

    int32_t _nAudioItemObjId = 10000;
    std::shared_ptr<AudioItem> _bgmAudioItem;
    std::vector<std::shared_ptr<AudioItem>> _runningAudioItemList;
    std::map<std::string, std::deque<std::shared_ptr<AudioItem>>> _waittingAuidoItemMap;
    bool _bSoundBkState = true;
    std::string _strSoundBkKey = "SoundBkState";
    bool _bSoundEffectState = true;
    std::string _strSoundEffectKey = "SoundEffectState";
    float _fRuningTime = 0;
    float _fRefreshTime = 1.0f;

    std::vector<Engine::Subscription> _subscriptions;
};

}  // namespace Downloader
