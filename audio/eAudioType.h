#pragma once
// What a sound is to the audio manager: the one background music, or a sound effect. The
// downloaded logic passes it as its number; any value other than 0 counts as an effect.
#include <cstdint>

namespace Downloader {

enum class eAudioType : int32_t { Bgm = 0, Effect = 1 };

}  // namespace Downloader
