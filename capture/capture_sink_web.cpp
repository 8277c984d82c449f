// The browser's frame sink: each frame goes straight into the page as a
// picture (platformPageFrame), in the order the show draws them; nothing is
// written to files. With audio-only the sound is kept instead and handed to
// the page as one WAV at the end (platformPageSound), as audio.wav would be.
#include "capture/capture.h"

#include <cstdio>
#include <cstring>

#include "capture/wav.h"
#include "platform/web.h"

namespace {

SinkSettings sink;
bool sinkIsOpen = false;
FrameSlot slot;
std::vector<unsigned char> flipped;
uint64_t framesWritten = 0;
std::string failure;  // why the capture failed on its own side, if it did
std::vector<int16_t> sound;     // audio-only: the WAV's samples so far
std::vector<int16_t> lastSound; // the latest frame's, held back to be faded out
uint64_t firstIndex = 0, lastIndex = 0;  // the frames' numbers, for the WAV's name

}  // namespace

bool sinkOpen(const SinkSettings& settings, std::string* error) {
  if (settings.kind == sinkVideo) {
    *error = "this build writes no video; frames go into the page";
    return false;
  }
  sink = settings;
  // The capture copies each frame into the slot it is given.
  slot.pixels.assign(size_t(settings.width) * size_t(settings.height) * 3, 0);
  sinkIsOpen = true;
  framesWritten = 0;
  failure.clear();
  sound.clear();
  lastSound.clear();
  return true;
}

FrameSlot* sinkAcquire() { return sinkIsOpen ? &slot : nullptr; }

void sinkSubmit(FrameSlot* submitted) {
  if (sink.kind == sinkFrames && !sink.audioOnly) {
    const size_t stride = size_t(sink.width) * 3;
    flipped.resize(stride * size_t(sink.height));
    for (int y = 0; y < sink.height; ++y)
      memcpy(flipped.data() + size_t(y) * stride, submitted->pixels.data() + size_t(sink.height - 1 - y) * stride,
             stride);
    platformPageFrame(submitted->index, flipped.data(), sink.width, sink.height);
  } else if (sink.kind == sinkFrames) {
    sound.insert(sound.end(), lastSound.begin(), lastSound.end());
    lastSound = submitted->audio;
    if (framesWritten == 0) firstIndex = submitted->index;
    lastIndex = submitted->index;
  }
  ++framesWritten;
}

// The page holds no other run's frames.
std::string sinkOtherRun(const SinkSettings& settings, std::string* ours) {
  *ours = std::to_string(settings.width) + "x" + std::to_string(settings.height);
  return "";
}

bool sinkFailed() { return !failure.empty(); }

void sinkFail(const std::string& message) {
  if (failure.empty()) failure = message;
}

std::string sinkOutputPath() { return "the page"; }

bool sinkClose(bool keep, CaptureReport* report, std::string* error, bool fadeOut) {
  if (!sinkIsOpen) {
    *error = "no capture is running";
    return false;
  }
  sinkIsOpen = false;
  if (report) report->frames = framesWritten;
  // As audio.wav: the last frame's audio fades out unless the capture
  // failed or joins a next piece; what was captured is kept either way.
  if (keep && sink.audioOnly && framesWritten > 0) {
    if (failure.empty() && fadeOut) fadeToSilence(&lastSound);
    sound.insert(sound.end(), lastSound.begin(), lastSound.end());
    std::vector<unsigned char> wav(44 + sound.size() * sizeof(int16_t));
    wavHeader(wav.data(), sound.size() / 2);
    memcpy(wav.data() + 44, sound.data(), sound.size() * sizeof(int16_t));
    // Named as --frames names it: audio.wav for a run from the show's
    // start, else by the first and last frame's numbers.
    char name[80] = "audio.wav";
    if (sink.piece)
      snprintf(name, sizeof name, "audio_%06llu-%06llu.wav", static_cast<unsigned long long>(firstIndex),
               static_cast<unsigned long long>(lastIndex));
    platformPageSound(name, wav.data(), wav.size());
    if (report) {
      report->audioFrames = sound.size() / 2;
      report->audioName = name;
    }
  }
  sound.clear();
  lastSound.clear();
  *error = failure;
  return failure.empty();
}
