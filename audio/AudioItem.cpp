/*
 * Forwards play, volume and stop requests to one audio source, which each operation looks up
 * afresh through Source() so that no raw pointer is kept between calls.
 */
#include "audio/AudioItem.h"

#include <utility>

#include "engine/core/Threads.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Scene.h"

namespace Downloader {

AudioItem::AudioItem(int32_t nObjId, std::string strAudioName, Engine::AudioSource* audioSource,
                     std::shared_ptr<const Engine::AudioClip> audioClip)
    : _nObjId(nObjId),
      _strAudioName(std::move(strAudioName)),
      _audioSource(audioSource),
      _audioClip(std::move(audioClip)) {}

Engine::AudioSource* AudioItem::Source() const {
    ENGINE_CHECK_MAIN_THREAD();
    Engine::AudioSource* source = _audioSource.Get();
    return source && !source->destroying() ? source : nullptr;
}

void AudioItem::SetVolume(float fValue) {
    if (auto* source = Source()) source->SetVolume(fValue);
}

void AudioItem::ChangeVolume(float fValue) {
    // Taking 0.3 off a volume of 0.8 leaves 0.5; a negative value makes the sound louder.
    if (auto* source = Source()) source->SetVolume(source->volume() - fValue);
}

void AudioItem::Play(bool b) {
    auto* source = Source();
    if (!source) return;
    // An item from the manager's pool comes back disabled, because the sweep hides it before
    // parking it.
    if (!source->enabled()) source->SetEnabled(true);
    source->Play();
    source->SetVolume(b ? 1.0f : 0.0f);
}

void AudioItem::Stop() {
    if (auto* source = Source()) source->Stop();
}

void AudioItem::Pause() {
    if (auto* source = Source()) source->Pause();
}

void AudioItem::UnPause() {
    if (auto* source = Source()) source->UnPause();
}

bool AudioItem::TimeOut() const {
    auto* source = Source();
    return !source || !source->isPlaying();
}

void AudioItem::Hide() {
    if (auto* source = Source()) source->SetEnabled(false);
}

void AudioItem::Destroy() {
    if (auto* source = Source()) source->gameObject().scene().Destroy(source);
    // With the handle emptied, the item counts as finished at once, and a second Destroy finds no
    // source and does nothing.
    _audioSource = {};
}

}  // namespace Downloader
