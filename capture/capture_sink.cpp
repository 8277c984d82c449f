// The output side of a capture: a writer thread that takes finished frames
// and their audio from the show's thread and feeds an ffmpeg child process
// (or writes PNGs), a WAV of the audio, and the final mux into one file.
//
// Nothing appears under the final name until it is complete: the video is
// encoded to <file>.video.partial (NUT, which stays readable when the
// encoder dies mid-stream), the audio written to <file>.audio.partial, both
// muxed into <file>.partial, which is renamed at the very end. When the
// encoder fails, what it had written is muxed with its audio into
// <stem>.incomplete.<ext> instead. Every file on its way is registered to
// be removed should a second Ctrl-C end the process at once.
//
// Frames go into a folder that other runs may share: pieces of one capture
// gathered there, one after another or at the same time. Each run writes
// its sound to a partial file of its own and names the WAV by what it holds
// (audio.wav for a run from the show's start, audio_FIRST-LAST.wav for a
// piece), and after a failure takes away only the frame files it made that
// are still the ones it wrote.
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

#include "capture/wav.h"
#include "platform/audio.h"
#include "platform/png.h"
#include "platform/system.h"

namespace {

typedef std::chrono::steady_clock Clock;

// An encoder that takes no bytes for this long has hung (noticed, and the
// capture ended, within 10 s of its last progress).
const int stallSeconds = 8;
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
std::string finalPath, muxPath, videoPath, audioPath;
std::string audioName;  // with frames: the WAV's name in the folder, once kept
std::string ffmpegPath;
ChildProcess* encoder = nullptr;
bool encoderStalled = false;  // the encoder hung: it is killed, not waited for
bool dirMade = false;         // the frames' directory did not exist before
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
// Each frame written, in order: its number, the PNG this run made (its
// identity; "" when a frame of the same run was there already, which stays
// when this run fails), and the audio sample frames up to its end.
struct WrittenFrame {
  uint64_t index;
  std::string madeFile;
  uint64_t audioEnd;
};
std::vector<WrittenFrame> written;
uint64_t audioQueued = 0;  // sample frames of the frames written so far
uint64_t audioOnDisk = 0;  // sample frames the WAV holds for sure (flushed)
bool audioFailed = false;  // a write to the WAV failed: nothing more goes there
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
          "-flush_packets", "1", "-f", "nut", videoPath};
}

// salvage: the video was cut short (its encoder died or hung): end the file
// with the shorter stream, and report the frames it holds (-stats).
std::vector<std::string> muxArgs(bool salvage) {
  std::vector<std::string> args = {ffmpegPath, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                   "-f", "nut", "-i", videoPath, "-f", "wav", "-i", audioPath,
                                   "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k"};
  if (salvage) args.insert(args.end(), {"-shortest", "-stats"});
  std::string container = containerFor(finalPath);
  if (container != "matroska") args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", container, muxPath});
  return args;
}

// ------------------------------------------------------------ writing

std::string encoderFailure(int result) {
  if (result == writeStalled)
    return systemInterruptStatus() ? "ffmpeg had stopped taking frames"
                                   : "ffmpeg stopped taking frames for " + std::to_string(stallSeconds) + " s";
  std::string tail = logTail();
  if (!tail.empty()) return "ffmpeg stopped: " + tail;
  return result == writeClosed ? "ffmpeg ended while taking frames" : "ffmpeg stopped: cannot write to it";
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = systemOpenFile(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = fclose(f) == 0 && ok;
  return ok;
}

// Counts and sums the audio of one frame and writes it (a discarding sink
// only counts). Each frame's audio is flushed, so after a full disk the WAV
// can be cut back to exactly the frames kept.
void writeAudio(const std::vector<int16_t>& samples) {
  if (samples.empty() || audioFailed) return;
  size_t bytes = samples.size() * sizeof(int16_t);
  if (wavFile && (fwrite(samples.data(), 1, bytes, wavFile) != bytes || fflush(wavFile) != 0)) {
    audioFailed = true;
    fail("cannot write " + describe(audioPath) + ": " + strerror(errno));
    return;
  }
  audioSum = uint32_t(crc32(audioSum, reinterpret_cast<const Bytef*>(samples.data()), uInt(bytes)));
  if (sink.keepSums)
    audioFrameSums.push_back(uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(samples.data()), uInt(bytes))));
  audioFramesWritten += samples.size() / 2;
  audioOnDisk = audioFramesWritten;
}

std::string frameRateText() {
  unsigned a = sink.fpsNum, b = sink.fpsDen;
  while (b) {
    unsigned r = a % b;
    a = b;
    b = r;
  }
  unsigned num = sink.fpsNum / a, den = sink.fpsDen / a;
  return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// Each PNG notes its frame rate, so a later run into the folder can tell
// whether the frames there are of the same kind.
std::string frameNote() { return frameRateText() + " fps"; }

std::string framePath(uint64_t index) {
  char name[64];
  snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(index));
  return sink.path + name;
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
  std::string madeFile;
  if (sink.kind == sinkVideo) {
    int result = systemWriteInput(encoder, flipped.data(), flipped.size(), stallSeconds);
    if (result != writeDone) {
      encoderStalled = result == writeStalled;
      fail(encoderFailure(result));
      return;
    }
  } else if (sink.kind == sinkFrames && !sink.audioOnly) {
    std::string path = framePath(slot.index), partial = path + ".partial";
    bool isNew = !systemIsFile(path);
    systemRemoveOnAbort(partial);
    bool ok = writeFile(partial, encodePng(flipped.data(), width, height, frameNote())) &&
              systemReplaceFile(partial, path);
    int e = errno;
    if (!ok) systemRemoveFile(partial);
    systemKeepOnAbort(partial);
    if (!ok) {
      fail("cannot write " + describe(path) + ": " + strerror(e));
      return;
    }
    if (isNew) madeFile = systemFileIdentity(path);
    if (framesWritten == 0)
      systemSetAbortMessage("kalvane: stopped at once; the frames written so far stay in " + sink.path +
                            ", without their audio\n");
  }
  // The audio goes one frame behind, so the last frame's can be faded out.
  if (audioHeld) writeAudio(heldAudio);
  audioQueued += slot.audio.size() / 2;
  written.push_back({slot.index, madeFile, audioQueued});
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
  if (!logPath.empty()) systemKeepOnAbort(logPath);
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
  audioName.clear();
  encoder = nullptr;
  encoderStalled = false;
  dirMade = false;
  written.clear();
  audioQueued = 0;
  audioOnDisk = 0;
  audioFailed = false;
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

// Removes the frames' directory when this run made it and left it empty.
void removeMadeDir() {
  if (sink.kind != sinkFrames || !dirMade) return;
  systemKeepOnAbort(sink.path);
  systemRemoveDirectory(sink.path);
  dirMade = false;
}

// Every file this capture may leave half-made, for an abrupt end.
std::vector<std::string> partialFiles() { return {videoPath, audioPath, muxPath, logPath}; }

void forgetPartials() {
  for (const std::string& path : partialFiles())
    if (!path.empty()) systemKeepOnAbort(path);
  if (dirMade) systemKeepOnAbort(sink.path);
  systemSetAbortMessage("");
}

// Undoes a half-made opening.
bool abandonOpen(const std::string& message, std::string* error) {
  *error = message;
  if (wavFile) fclose(wavFile);
  wavFile = nullptr;
  removeFile(audioPath);
  removeLog();
  removeMadeDir();
  forgetPartials();
  return false;
}

// The sound's partial file, new and this run's alone: runs that share the
// folder write theirs beside it. Null with errno set when none can be made.
FILE* newAudioFile() {
  for (int n = 1; n <= 1000; ++n) {
    std::string path = sink.path + "/audio.wav" + (n == 1 ? "" : "." + std::to_string(n)) + ".partial";
    systemRemoveOnAbort(path);
    FILE* file = systemCreateNewFile(path);
    if (file) {
      audioPath = path;
      return file;
    }
    int e = errno;
    systemKeepOnAbort(path);
    errno = e;
    if (e != EEXIST) return nullptr;
  }
  return nullptr;
}

// A frame file's number from its name (frame_NNNNNN.png); false for any
// other name.
bool frameNumber(const std::string& name, uint64_t* number) {
  const std::string head = "frame_", tail = ".png";
  if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  uint64_t n = 0;
  for (size_t i = head.size(); i < name.size() - tail.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    n = n * 10 + uint64_t(name[i] - '0');
  }
  *number = n;
  return true;
}

// The frames in the directory that another run made (another size or frame
// rate, or no note of their rate), and a description of the first one.
std::vector<std::string> otherRunFrames(std::string* what) {
  std::vector<std::string> found;
  if (sink.kind != sinkFrames || sink.audioOnly || !systemIsDirectory(sink.path)) return found;
  std::string note = frameNote();
  for (const std::string& name : systemListDirectory(sink.path)) {
    uint64_t number;
    if (!frameNumber(name, &number)) continue;
    int width = 0, height = 0;
    std::string theirs;
    bool png = readPngHeader(sink.path + "/" + name, &width, &height, &theirs);
    if (png && width == sink.width && height == sink.height && theirs == note) continue;
    if (found.empty() && what) {
      if (!png) *what = name + ", which is not a PNG";
      else *what = std::to_string(width) + "x" + std::to_string(height) + " at " + (theirs.empty() ? "an unknown rate" : theirs);
    }
    found.push_back(name);
  }
  return found;
}

}  // namespace

std::string sinkOtherRun(const SinkSettings& settings, std::string* ours) {
  SinkSettings saved = sink;
  sink = settings;
  std::string what;
  otherRunFrames(&what);
  *ours = std::to_string(sink.width) + "x" + std::to_string(sink.height) + " at " + frameNote();
  sink = saved;
  return what;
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
    dirMade = !systemIsDirectory(sink.path);
    if (dirMade) systemRemoveOnAbort(sink.path);
    if (!systemMakeDirectory(sink.path)) {
      int e = errno;
      dirMade = false;
      systemKeepOnAbort(sink.path);
      return abandonOpen("cannot make the directory " + describe(sink.path) + ": " + strerror(e), error);
    }
    if (sink.overwrite)
      for (const std::string& name : otherRunFrames(nullptr)) removeFile(sink.path + "/" + name);
  }
  for (const std::string& path : partialFiles())
    if (!path.empty()) systemRemoveOnAbort(path);
  systemSetAbortMessage("kalvane: stopped at once; nothing was kept\n");

  if (sink.kind != sinkDiscard) {
    wavFile = sink.kind == sinkFrames ? newAudioFile() : systemOpenFile(audioPath, "wb");
    if (!wavFile) {
      int e = errno;
      audioPath.clear();
      return abandonOpen("cannot write " + describe(sink.kind == sinkVideo ? sink.path : sink.path + "/") + ": " +
                             strerror(e),
                         error);
    }
    // Unbuffered: each frame's audio goes out in one write (see writeAudio).
    setvbuf(wavFile, nullptr, _IONBF, 0);
    unsigned char header[44];
    wavHeader(header, 0);
    if (fwrite(header, 1, sizeof header, wavFile) != sizeof header)
      return abandonOpen("cannot write " + describe(audioPath) + ": " + strerror(errno), error);
  }

  if (sink.kind == sinkVideo) {
    logPath = systemTempFile("kalvane-ffmpeg");
    if (logPath.empty()) return abandonOpen(std::string("cannot make a temporary file: ") + strerror(errno), error);
    systemRemoveOnAbort(logPath);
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
    // writer that never comes back at all (sooner once Ctrl-C was pressed).
    int limit = systemInterruptStatus() ? 5 : stallSeconds + 30;
    if (freeSlots.empty() && Clock::now() - since > std::chrono::seconds(limit)) {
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

void sinkFail(const std::string& message) { fail(message); }

std::string sinkOutputPath() { return sink.path; }

namespace {

// NAME.EXT -> NAME.incomplete.EXT: a video cut short never takes the name of
// a complete one.
std::string incompletePath(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
    return path + ".incomplete";
  return path.substr(0, dot) + ".incomplete" + path.substr(dot);
}

// The frames a salvaging mux wrote, from its last progress report ("frame=
// N"); -1 when it gave none.
long long muxedFrames() {
  FILE* log = logPath.empty() ? nullptr : systemOpenFile(logPath, "rb");
  if (!log) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, log)) > 0) text.append(buffer, n);
  fclose(log);
  size_t at = text.rfind("frame=");
  if (at == std::string::npos) return -1;
  return atoll(text.c_str() + at + 6);
}

// Finishes the video: the encoder's end, then the mux into the final file
// (or, after a failure, into NAME.incomplete.EXT). Returns the frames kept.
uint64_t closeVideo(bool keep, std::string* keptPath) {
  bool timedOut = false;
  // A hung encoder is killed at once; a living one finishes its stream.
  bool encoded = encoder && systemFinishProcess(encoder, encoderStalled ? 0 : encoderExitSeconds, &timedOut);
  encoder = nullptr;
  if (keep && !failed && !encoded)
    fail(timedOut ? "ffmpeg did not finish the video" : "ffmpeg could not encode the video: " + logTail());
  uint64_t kept = 0;
  if (keep && framesWritten > 0) {
    bool salvage = failed;
    std::string target = salvage ? incompletePath(finalPath) : finalPath;
    std::string muxError;
    clearLog();
    ChildProcess* mux = systemStartProcess(muxArgs(salvage), false, logPath, &muxError);
    if (!mux) {
      fail(muxError);
    } else if (!systemFinishProcess(mux, muxSeconds, &timedOut)) {
      std::string why = timedOut ? "ffmpeg did not finish the file" : "ffmpeg could not write " + describe(target) + ": " + logTail();
      if (!salvage) fail(why);
    } else if (!systemReplaceFile(muxPath, target)) {
      fail("cannot rename " + describe(muxPath) + " to " + describe(target) + ": " + strerror(errno));
    } else {
      *keptPath = target;
      long long muxed = salvage ? muxedFrames() : -1;
      kept = muxed >= 0 ? uint64_t(muxed) : framesWritten;
    }
  }
  removeFile(videoPath);
  removeFile(audioPath);
  removeFile(muxPath);
  return kept;
}

// Takes away the frame files this run made from the given one on, each only
// while it is still the file this run wrote (a run sharing the folder may
// have written the same frame since).
void removeMadeFrames(size_t from) {
  for (size_t i = from; i < written.size(); ++i) {
    if (written[i].madeFile.empty()) continue;
    std::string path = framePath(written[i].index);
    if (systemFileIdentity(path) == written[i].madeFile) removeFile(path);
  }
}

// The WAV's name for the frames kept: audio.wav for a run from the show's
// start, else audio_FIRST-LAST.wav by the first and last frame's numbers,
// so the pieces of one capture gathered in one folder each keep theirs.
std::string audioFileName(uint64_t kept) {
  if (!sink.piece) return "audio.wav";
  char name[80];
  snprintf(name, sizeof name, "audio_%06llu-%06llu.wav", static_cast<unsigned long long>(written[0].index),
           static_cast<unsigned long long>(written[size_t(kept) - 1].index));
  return name;
}

// Finishes the frames: the WAV beside them, cut back after a failure to
// the frames kept; a run that keeps nothing takes away the frames it made
// and the directory, when it made that.
uint64_t closeFrames(bool keep, std::string* keptPath) {
  uint64_t kept = 0;
  if (keep && !failed) {
    kept = framesWritten;
  } else if (keep) {
    // Only frames whose audio is in the WAV for sure.
    while (kept < written.size() && written[kept].audioEnd <= audioOnDisk) ++kept;
  }
  removeMadeFrames(size_t(kept));
  if (kept > 0) {
    std::string name = audioFileName(kept);
    if (systemReplaceFile(audioPath, sink.path + "/" + name)) {
      audioName = name;
    } else {
      fail("cannot write " + describe(sink.path + "/" + name) + ": " + strerror(errno));
      kept = 0;
      removeMadeFrames(0);
    }
  }
  removeFile(audioPath);
  if (kept > 0) *keptPath = sink.path;
  else removeMadeDir();
  return kept;
}

}  // namespace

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
  // ends with the picture, without a click. After a failure the last frame
  // written still gets its audio, as it is.
  if (audioHeld && !failed && fadeOut) fadeToSilence(&heldAudio);
  if (audioHeld && keep) writeAudio(heldAudio);
  if (wavFile) {
    // Cut back to whole frames' audio (a failed write may have left part
    // of one), then the header for what stays.
    unsigned char header[44];
    wavHeader(header, audioOnDisk);
    bool ok = systemTruncateFile(wavFile, 44 + audioOnDisk * 4) && fseek(wavFile, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, sizeof header, wavFile) == sizeof header;
    ok = fclose(wavFile) == 0 && ok;
    wavFile = nullptr;
    if (!ok && keep) {
      fail("cannot write " + describe(audioPath) + ": " + strerror(errno));
      audioOnDisk = 0;
    }
  }

  std::string keptPath;
  uint64_t kept = 0;
  if (sink.kind == sinkVideo) kept = closeVideo(keep, &keptPath);
  else if (sink.kind == sinkFrames) kept = closeFrames(keep, &keptPath);
  else kept = keep ? framesWritten : 0;
  removeLog();
  forgetPartials();

  if (report) {
    report->frames = kept;
    report->audioFrames = failed ? std::min(audioOnDisk, kept > 0 && kept <= written.size() ? written[kept - 1].audioEnd : 0)
                                 : audioFramesWritten;
    report->audioSum = audioSum;
    report->frameSums = frameSums;
    report->litPixels = litPixels;
    report->audioFrameSums = audioFrameSums;
    report->writerWaitSeconds = writerWaitSeconds;
    report->keptPath = keptPath;
    report->audioName = audioName;
  }
  *error = failure;
  bool ok = !failed;
  slots.clear();
  slots.shrink_to_fit();
  freeSlots.clear();
  return ok;
}
