#include "setup/dialog_jingle.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>

namespace {

bool audioStarted = false;
SDL_AudioDeviceID device = 0;
Uint8* sound = nullptr;  // decoded by SDL, freed with SDL_FreeWAV
Uint32 soundLength = 0;
Uint32 position = 0;  // the audio thread's, while the device is open
std::atomic<uint64_t> bytesPlayed{0};

void jingleCallback(void*, Uint8* out, int len) {
  // soundLength is a whole number of sample frames, so the loop point never
  // splits a sample.
  while (len > 0) {
    Uint32 take = soundLength - position;
    if (take > Uint32(len)) take = Uint32(len);
    memcpy(out, sound + position, take);
    out += take;
    len -= int(take);
    position += take;
    bytesPlayed += take;
    if (position >= soundLength) position = 0;
  }
}

}  // namespace

bool jingleStart(const unsigned char* wav, size_t size) {
  jingleStop();
  if (!wav || size == 0 || size > 0x7FFFFFFF) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  audioStarted = true;
  SDL_AudioSpec wavFormat;
  SDL_RWops* rw = SDL_RWFromConstMem(wav, int(size));
  // SDL decodes PCM as well as ADPCM into 16-bit samples.
  if (!rw || !SDL_LoadWAV_RW(rw, 1, &wavFormat, &sound, &soundLength)) {
    sound = nullptr;
    jingleStop();
    return false;
  }
  Uint32 frameBytes = Uint32(SDL_AUDIO_BITSIZE(wavFormat.format) / 8) * wavFormat.channels;
  if (frameBytes == 0) frameBytes = 1;
  soundLength -= soundLength % frameBytes;
  if (soundLength == 0) {
    jingleStop();
    return false;
  }
  wavFormat.callback = jingleCallback;
  wavFormat.userdata = nullptr;
  wavFormat.samples = 1024;
  position = 0;
  bytesPlayed = 0;
  // No changes allowed: SDL converts to whatever the device wants.
  device = SDL_OpenAudioDevice(nullptr, 0, &wavFormat, nullptr, 0);
  if (device == 0) {
    jingleStop();
    return false;
  }
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void jingleStop() {
  if (device) {
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);
    device = 0;
  }
  if (sound) {
    SDL_FreeWAV(sound);
    sound = nullptr;
  }
  soundLength = 0;
  if (audioStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted = false;
  }
}

bool jinglePlaying() { return device != 0 && SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING; }

size_t jingleLength() { return soundLength; }

uint64_t jingleBytesPlayed() { return bytesPlayed; }
