// The WAV header of an audio clip out of a content archive, read as an audio source reads it
// when it is given the clip. A header that reads describes samples that are all inside the bytes.
#include <cmath>

#include "engine/audio/WavHeader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = Fuzz::Text(data, size);
    auto wav = Engine::ReadWavHeader(bytes);
    if (!wav) {
        Fuzz::Check(!wav.error().empty(), "a refused WAV names no reason");
        return 0;
    }
    Fuzz::Check(wav->dataOffset <= size && wav->dataSize <= size - wav->dataOffset,
                "the samples of a WAV that reads lie outside its bytes");
    Fuzz::Check(std::isfinite(wav->lengthSeconds) && wav->lengthSeconds >= 0,
                "a WAV that reads has no length in seconds");
    Fuzz::Check(wav->channels > 0 && wav->sampleRate > 0 && wav->byteRate > 0,
                "a WAV that reads has no channels, rate or byte rate");
    return 0;
}
