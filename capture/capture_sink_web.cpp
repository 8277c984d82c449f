// The browser's frame sink: each frame goes straight into the page as a
// picture (platformPageFrame), in the order the show draws them; nothing is
// written to files, and no audio is kept (the page plays none in this mode).
#include "capture/capture.h"

#include <cstring>

#include "platform/web.h"

namespace {

SinkSettings sink;
bool sinkIsOpen = false;
FrameSlot slot;
std::vector<unsigned char> flipped;
uint64_t framesWritten = 0;
std::string failure;  // why the capture failed on its own side, if it did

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

bool sinkClose(bool, CaptureReport* report, std::string* error, bool) {
  if (!sinkIsOpen) {
    *error = "no capture is running";
    return false;
  }
  sinkIsOpen = false;
  if (report) report->frames = framesWritten;
  *error = failure;
  return failure.empty();
}
