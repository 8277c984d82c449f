// The output side of a capture: a writer thread that takes finished frames
// and their audio from the show's thread and feeds an ffmpeg child process
// (or writes PNGs), a WAV of the audio, and the final mux into one file.
//
// Nothing appears under the final name until it is complete: the video is
// encoded to <file>.video.partial, the audio written to <file>.audio.partial,
// both muxed into <file>.partial, which is renamed at the very end.
#include "capture/capture.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio.h"
#include "platform/png.h"
#include "platform/system.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the WAV writer stores samples as they lie in memory");

namespace {

typedef std::chrono::steady_clock Clock;

// An encoder that takes no bytes for this long has hung.
const int stallSeconds = 60;
// Time an encoder gets to finish its file once its input has ended.
const int encoderExitSeconds = 120;
const int muxSeconds = 900;
// Frames in flight between the show and the writer, within this memory.
const size_t slotMemory = size_t(256) << 20;

SinkSettings sink;
bool sinkIsOpen = false;

std::vector<FrameSlot> slots;
std::deque<FrameSlot*> freeSlots;
std::deque<FrameSlot*> queuedSlots;
std::mutex sinkLock;
std::condition_variable sinkChanged;
std::thread writer;
bool finishing = false;
std::atomic<bool> failed(false);
std::string failure;  // the first error, under sinkLock

// Files and the encoder (the writer thread's while it runs).
std::string finalPath, muxPath, videoPath, audioPath, audioFinalPath;
std::string ffmpegPath;
ChildProcess* encoder = nullptr;
std::string logPath;  // ffmpeg's error output
FILE* wavFile = nullptr;

// What has been written.
uint64_t framesWritten = 0;
uint64_t audioFramesWritten = 0;
uint32_t audioSum = 0;
std::vector<uint32_t> frameSums;
std::vector<uint32_t> litPixels;
std::vector<uint32_t> audioFrameSums;
std::vector<int16_t> heldAudio;  // the newest frame's audio, written one frame late
bool audioHeld = false;
std::vector<unsigned char> flipped;
// How long the show's thread waited for a free slot.
double writerWaitSeconds = 0;

void fail(const std::string& message) {
  std::lock_guard<std::mutex> guard(sinkLock);
  if (failure.empty()) failure = message;
  failed = true;
  sinkChanged.notify_all();
}

std::string describe(const std::string& path) { return "'" + path + "'"; }

// ------------------------------------------------------------ child processes

// The last lines ffmpeg wrote, for messages.
std::string logTail() {
  if (logPath.empty()) return "";
  FILE* log = systemOpenFile(logPath, "rb");
  if (!log) return "";
  char text[4096];
  long size = fseek(log, 0, SEEK_END) == 0 ? ftell(log) : 0;
  long from = size > long(sizeof text - 1) ? size - long(sizeof text - 1) : 0;
  size_t n = fseek(log, from, SEEK_SET) == 0 ? fread(text, 1, sizeof text - 1, log) : 0;
  fclose(log);
  if (n == 0) return "";
  text[n] = 0;
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || text[i] == '\n' || text[i] == '\r') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  std::string tail;
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    tail += (tail.empty() ? "" : "; ") + lines[i];
  return tail;
}

void clearLog() {
  if (logPath.empty()) return;
  if (FILE* log = systemOpenFile(logPath, "wb")) fclose(log);
}

std::string containerFor(const std::string& path) {
  const char* container = captureContainer(path);
  return container ? container : "mp4";
}

// ffmpeg reads a name that starts with '-' as an option and one with a ':'
// before any '/' as a protocol ("pipe:1.mp4"); "./" in front of a relative
// name makes either a plain file.
std::string plainFileName(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\' || path.compare(0, 2, "./") == 0) return path;
  if (path.size() > 2 && isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
      (path[2] == '\\' || path[2] == '/'))
    return path;  // C:\... (ffmpeg knows drive letters)
  return "./" + path;
}

std::vector<std::string> encoderArgs() {
  char size[32], rate[32];
  snprintf(size, sizeof size, "%dx%d", sink.width, sink.height);
  snprintf(rate, sizeof rate, "%u/%u", sink.fpsNum, sink.fpsDen);
  // H.264 in 4:2:0 wants even sizes: an odd edge gets one black line.
  std::string filter = "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
  if (sink.width % 2 || sink.height % 2) filter = "pad=ceil(iw/2)*2:ceil(ih/2)*2," + filter;
  return {ffmpegPath, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
          "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size", size, "-framerate", rate, "-i", "pipe:0",
          "-vf", filter, "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
          "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv",
          "-f", "nut", videoPath};
}

std::vector<std::string> muxArgs() {
  std::vector<std::string> args = {ffmpegPath, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                   "-f", "nut", "-i", videoPath, "-f", "wav", "-i", audioPath,
                                   "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"};
  std::string container = containerFor(finalPath);
  if (container != "matroska") args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", container, muxPath});
  return args;
}

// ------------------------------------------------------------ writing

std::string encoderFailure(int result) {
  if (result == writeStalled) return "ffmpeg stopped taking frames for " + std::to_string(stallSeconds) + " s";
  std::string tail = logTail();
  if (!tail.empty()) return "ffmpeg stopped: " + tail;
  return result == writeClosed ? "ffmpeg stopped: it closed its input" : "ffmpeg stopped: cannot write to it";
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = systemOpenFile(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  return ok;
}

void put32(unsigned char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

void wavHeader(unsigned char header[44], uint64_t frames) {
  uint32_t dataBytes = uint32_t(std::min<uint64_t>(frames * 4, 0xFFFFFFFFull - 36));
  memcpy(header, "RIFF", 4);
  put32(header + 4, 36 + dataBytes);
  memcpy(header + 8, "WAVEfmt ", 8);
  put32(header + 16, 16);
  header[20] = 1;  // PCM
  header[21] = 0;
  header[22] = 2;  // stereo
  header[23] = 0;
  put32(header + 24, uint32_t(audioSampleRate));
  put32(header + 28, uint32_t(audioSampleRate) * 4);
  header[32] = 4;
  header[33] = 0;
  header[34] = 16;
  header[35] = 0;
  memcpy(header + 36, "data", 4);
  put32(header + 40, dataBytes);
}

// Counts and sums the audio of one frame and writes it (a discarding sink
// only counts).
void writeAudio(const std::vector<int16_t>& samples) {
  if (samples.empty()) return;
  size_t bytes = samples.size() * sizeof(int16_t);
  if (wavFile && fwrite(samples.data(), 1, bytes, wavFile) != bytes) {
    fail("cannot write " + describe(audioPath) + ": " + strerror(errno));
    return;
  }
  audioSum = uint32_t(crc32(audioSum, reinterpret_cast<const Bytef*>(samples.data()), uInt(bytes)));
  if (sink.keepSums)
    audioFrameSums.push_back(uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(samples.data()), uInt(bytes))));
  audioFramesWritten += samples.size() / 2;
}

void writeFrame(FrameSlot& slot) {
  const int width = sink.width, height = sink.height;
  const size_t stride = size_t(width) * 3;
  const unsigned char* bottomUp = slot.pixels.data();
  if (sink.keepSums && !sink.audioOnly) {
    uLong sum = crc32(0L, Z_NULL, 0);
    uint32_t lit = 0;
    for (int y = height - 1; y >= 0; --y) {
      const unsigned char* row = bottomUp + size_t(y) * stride;
      sum = crc32(sum, row, uInt(stride));
      for (int x = 0; x < width; ++x) lit += (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) != 0;
    }
    frameSums.push_back(uint32_t(sum));
    litPixels.push_back(lit);
  }
  if (sink.kind != sinkDiscard && !sink.audioOnly) {
    flipped.resize(stride * size_t(height));
    for (int y = 0; y < height; ++y)
      memcpy(flipped.data() + size_t(y) * stride, bottomUp + size_t(height - 1 - y) * stride, stride);
  }
  if (sink.kind == sinkVideo) {
    int result = systemWriteInput(encoder, flipped.data(), flipped.size(), stallSeconds);
    if (result != writeDone) {
      fail(encoderFailure(result));
      return;
    }
  } else if (sink.kind == sinkFrames && !sink.audioOnly) {
    char name[64];
    snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(slot.index));
    std::string path = sink.path + name, partial = path + ".partial";
    if (!writeFile(partial, encodePng(flipped.data(), width, height)) || !systemReplaceFile(partial, path)) {
      fail("cannot write " + describe(path) + ": " + strerror(errno));
      systemRemoveFile(partial);
      return;
    }
  }
  // The audio goes one frame behind, so the last frame's can be faded out.
  if (audioHeld) writeAudio(heldAudio);
  heldAudio.swap(slot.audio);
  audioHeld = true;
  ++framesWritten;
}

void writerLoop() {
  for (;;) {
    FrameSlot* slot = nullptr;
    {
      std::unique_lock<std::mutex> guard(sinkLock);
      sinkChanged.wait(guard, [] { return !queuedSlots.empty() || finishing; });
      if (queuedSlots.empty()) return;
      slot = queuedSlots.front();
      queuedSlots.pop_front();
    }
    if (!failed) writeFrame(*slot);
    {
      std::lock_guard<std::mutex> guard(sinkLock);
      freeSlots.push_back(slot);
      sinkChanged.notify_all();
    }
  }
}

void removeFile(const std::string& path) { systemRemoveFile(path); }

void removeLog() {
  removeFile(logPath);
  logPath.clear();
}

void resetSink() {
  slots.clear();
  slots.shrink_to_fit();
  freeSlots.clear();
  queuedSlots.clear();
  finishing = false;
  failed = false;
  failure.clear();
  finalPath.clear();
  muxPath.clear();
  videoPath.clear();
  audioPath.clear();
  audioFinalPath.clear();
  encoder = nullptr;
  framesWritten = 0;
  audioFramesWritten = 0;
  audioSum = 0;
  frameSums.clear();
  litPixels.clear();
  audioFrameSums.clear();
  heldAudio.clear();
  audioHeld = false;
  flipped.clear();
  flipped.shrink_to_fit();
  writerWaitSeconds = 0;
}

// Undoes a half-made opening.
bool abandonOpen(const std::string& message, std::string* error) {
  *error = message;
  if (wavFile) fclose(wavFile);
  wavFile = nullptr;
  removeFile(audioPath);
  removeLog();
  return false;
}

}  // namespace

const char* captureContainer(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  if (ext == "mp4") return "mp4";
  if (ext == "mkv") return "matroska";
  if (ext == "mov") return "mov";
  return nullptr;
}

bool sinkOpen(const SinkSettings& settings, std::string* error) {
  if (sinkIsOpen) {
    *error = "a capture is already running";
    return false;
  }
  resetSink();
  sink = settings;
  if (sink.width <= 0 || sink.height <= 0 || sink.fpsNum == 0 || sink.fpsDen == 0) {
    *error = "bad capture size or frame rate";
    return false;
  }
  if (sink.kind == sinkVideo) {
    ffmpegPath = systemFindProgram("ffmpeg");
    if (ffmpegPath.empty())
      return abandonOpen("capture needs ffmpeg, which is not on PATH; install it as the README says, "
                         "or use --frames DIR for PNGs and a WAV",
                         error);
    if (sink.path.empty()) return abandonOpen("no output file given", error);
    if (systemIsDirectory(sink.path))
      return abandonOpen("cannot write " + describe(sink.path) + ": it is a directory", error);
    finalPath = sink.path;
    std::string base = plainFileName(sink.path);
    muxPath = base + ".partial";
    videoPath = base + ".video.partial";
    audioPath = base + ".audio.partial";
  } else if (sink.kind == sinkFrames) {
    if (sink.path.empty()) return abandonOpen("no output directory given", error);
    if (!systemMakeDirectory(sink.path))
      return abandonOpen("cannot make the directory " + describe(sink.path) + ": " + strerror(errno), error);
    audioFinalPath = sink.path + "/audio.wav";
    audioPath = audioFinalPath + ".partial";
  }

  if (sink.kind != sinkDiscard) {
    wavFile = systemOpenFile(audioPath, "wb");
    if (!wavFile) {
      int e = errno;
      audioPath.clear();
      return abandonOpen("cannot write " + describe(sink.kind == sinkVideo ? sink.path : sink.path + "/") + ": " +
                             strerror(e),
                         error);
    }
    setvbuf(wavFile, nullptr, _IOFBF, 1 << 16);
    unsigned char header[44];
    wavHeader(header, 0);
    if (fwrite(header, 1, sizeof header, wavFile) != sizeof header)
      return abandonOpen("cannot write " + describe(audioPath) + ": " + strerror(errno), error);
  }

  if (sink.kind == sinkVideo) {
    logPath = systemTempFile("kalvane-ffmpeg");
    if (logPath.empty()) return abandonOpen(std::string("cannot make a temporary file: ") + strerror(errno), error);
    std::string startError;
    encoder = systemStartProcess(encoderArgs(), true, logPath, &startError);
    if (!encoder) return abandonOpen(startError, error);
  }

  size_t frameBytes = sink.audioOnly ? 0 : size_t(sink.width) * size_t(sink.height) * 3;
  size_t count = std::min<size_t>(8, std::max<size_t>(3, slotMemory / std::max<size_t>(frameBytes, 1)));
  try {
    slots.resize(count);
    for (FrameSlot& slot : slots) slot.pixels.resize(frameBytes);
  } catch (const std::bad_alloc&) {
    slots.clear();
    bool timedOut;
    if (encoder) systemFinishProcess(encoder, encoderExitSeconds, &timedOut);
    encoder = nullptr;
    removeFile(videoPath);
    return abandonOpen("not enough memory for frames of " + std::to_string(sink.width) + "x" +
                           std::to_string(sink.height),
                       error);
  }
  for (FrameSlot& slot : slots) freeSlots.push_back(&slot);
  writer = std::thread(writerLoop);
  sinkIsOpen = true;
  return true;
}

FrameSlot* sinkAcquire() {
  std::unique_lock<std::mutex> guard(sinkLock);
  Clock::time_point since = Clock::now();
  while (freeSlots.empty() && !failed) {
    sinkChanged.wait_for(guard, std::chrono::seconds(1));
    // The writer bounds each of its own waits; this only guards against a
    // writer that never comes back at all.
    if (freeSlots.empty() && Clock::now() - since > std::chrono::seconds(stallSeconds + 30)) {
      if (failure.empty()) failure = "the frame writer stopped";
      failed = true;
    }
  }
  writerWaitSeconds += std::chrono::duration<double>(Clock::now() - since).count();
  if (failed) return nullptr;
  FrameSlot* slot = freeSlots.front();
  freeSlots.pop_front();
  return slot;
}

void sinkSubmit(FrameSlot* slot) {
  std::lock_guard<std::mutex> guard(sinkLock);
  queuedSlots.push_back(slot);
  sinkChanged.notify_all();
}

bool sinkFailed() { return failed; }

std::string sinkOutputPath() { return sink.path; }

bool sinkClose(bool keep, CaptureReport* report, std::string* error, bool fadeOut) {
  if (!sinkIsOpen) {
    *error = "no capture is running";
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(sinkLock);
    finishing = true;
    sinkChanged.notify_all();
  }
  writer.join();
  sinkIsOpen = false;

  // The last frame's audio fades to silence over the frame, so the sound
  // ends with the picture, without a click.
  if (audioHeld && !failed && fadeOut) {
    size_t frames = heldAudio.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
      int32_t gain = int32_t(frames - 1 - i);
      heldAudio[2 * i] = int16_t(int32_t(heldAudio[2 * i]) * gain / int32_t(frames));
      heldAudio[2 * i + 1] = int16_t(int32_t(heldAudio[2 * i + 1]) * gain / int32_t(frames));
    }
  }
  if (audioHeld && !failed) writeAudio(heldAudio);
  if (wavFile) {
    unsigned char header[44];
    wavHeader(header, audioFramesWritten);
    bool ok = fflush(wavFile) == 0 && fseek(wavFile, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, wavFile) == sizeof header;
    ok = fclose(wavFile) == 0 && ok;
    wavFile = nullptr;
    if (!ok && keep) fail("cannot write " + describe(audioPath) + ": " + strerror(errno));
  }

  bool timedOut = false;
  if (sink.kind == sinkVideo) {
    bool encoded = encoder && systemFinishProcess(encoder, encoderExitSeconds, &timedOut);
    encoder = nullptr;
    if (keep && !failed && !encoded)
      fail(timedOut ? "ffmpeg did not finish the video" : "ffmpeg could not encode the video: " + logTail());
    if (keep && !failed && framesWritten == 0) fail("no frame was captured");
    if (keep && !failed) {
      clearLog();
      std::string startError;
      ChildProcess* mux = systemStartProcess(muxArgs(), false, logPath, &startError);
      if (!mux) fail(startError);
      else if (!systemFinishProcess(mux, muxSeconds, &timedOut))
        fail(timedOut ? "ffmpeg did not finish the file" : "ffmpeg could not write " + describe(finalPath) + ": " + logTail());
    }
    if (keep && !failed && !systemReplaceFile(muxPath, finalPath))
      fail("cannot rename " + describe(muxPath) + " to " + describe(finalPath) + ": " + strerror(errno));
    removeFile(videoPath);
    removeFile(audioPath);
    removeFile(muxPath);
  } else if (sink.kind == sinkFrames) {
    if (keep && !failed && !systemReplaceFile(audioPath, audioFinalPath))
      fail("cannot write " + describe(audioFinalPath) + ": " + strerror(errno));
    removeFile(audioPath);
  }
  removeLog();

  if (report) {
    report->frames = framesWritten;
    report->audioFrames = audioFramesWritten;
    report->audioSum = audioSum;
    report->frameSums = frameSums;
    report->litPixels = litPixels;
    report->audioFrameSums = audioFrameSums;
    report->writerWaitSeconds = writerWaitSeconds;
  }
  *error = failure;
  bool ok = !failed;
  slots.clear();
  slots.shrink_to_fit();
  freeSlots.clear();
  return ok;
}
