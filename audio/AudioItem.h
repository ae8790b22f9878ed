#pragma once
// One sound of the audio manager: an id, the clip name it was made for (the key of the
// manager's pool), the audio source on "AudioRoot" that plays it and the clip (null when the
// archive had none). The source belongs to the scene object, not to the item: the item holds
// it by handle, so every operation does nothing once the source has been destroyed (or is being
// destroyed this frame), and such an item counts as finished. Main thread only.
//
//   item->Play(effectsOn);     // enable, start from the beginning, volume 1 or 0
//   if (item->TimeOut()) item->Hide();
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/core/Object.h"
#include "engine/scene/AudioClip.h"

namespace Downloader {

class AudioItem {
public:
    AudioItem(int32_t nObjId, std::string strAudioName, Engine::AudioSource* audioSource,
              std::shared_ptr<const Engine::AudioClip> audioClip);

    const std::string& StrAudionName() const { return _strAudioName; }
    int32_t ObjId() const { return _nObjId; }
    // The source while it lives and is not being destroyed, else nullptr.
    Engine::AudioSource* Source() const;
    const std::shared_ptr<const Engine::AudioClip>& Clip() const { return _audioClip; }

    // Source volume := fValue (the source keeps it within 0..1).
    void SetVolume(float fValue);
    // Source volume := source volume − fValue.
    void ChangeVolume(float fValue);
    // Enables the source if it is disabled, starts it from the beginning, and sets its volume to
    // 1 when `b`, else 0.
    void Play(bool b);
    void Stop();
    void Pause();
    void UnPause();
    // True when the source is missing or destroyed, or not playing.
    bool TimeOut() const;
    // Disables the source (which stops it).
    void Hide();
    // Destroys the source component and forgets it.
    void Destroy();

private:
    int32_t _nObjId;
    std::string _strAudioName;
    Engine::Handle<Engine::AudioSource> _audioSource;
    std::shared_ptr<const Engine::AudioClip> _audioClip;
};

}  // namespace Downloader
