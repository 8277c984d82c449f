// The output side of a capture: a writer thread that takes finished frames
// and their audio from the show's thread and feeds an ffmpeg child process
// (or writes PNGs), a WAV of the audio, and the final mux into one file.
//
// Nothing appears under the final name until it is complete: the video is
// encoded to <file>.video.partial, the audio written to <file>.audio.partial,
// both muxed into <file>.partial, which is renamed at the very end.
#include "capture/capture.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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

extern char** environ;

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
pid_t encoderPid = -1;
int videoFd = -1;
int logFd = -1;
FILE* wavFile = nullptr;
struct sigaction oldPipeAction;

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

std::string findProgram(const char* name) {
  const char* path = getenv("PATH");
  if (!path) return "";
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

// Starts program with stdin from inputFd (or /dev/null), stdout to
// /dev/null and stderr to the log, in a process group of its own so that a
// Ctrl-C at the terminal reaches only the capture, which then ends the
// child's input in order.
pid_t spawnProgram(const std::vector<std::string>& args, int inputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, logFd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attributes, &mask);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// Waits for the child at most the given time, then kills it. True when it
// exited with status 0.
bool waitProgram(pid_t pid, int seconds, bool* timedOut) {
  *timedOut = false;
  int status = 0;
  Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return false;
    if (Clock::now() > until) {
      *timedOut = true;
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    usleep(5000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The last lines ffmpeg wrote, for messages.
std::string logTail() {
  if (logFd < 0) return "";
  char text[4096];
  off_t size = lseek(logFd, 0, SEEK_END);
  off_t from = size > off_t(sizeof text - 1) ? size - off_t(sizeof text - 1) : 0;
  ssize_t n = pread(logFd, text, sizeof text - 1, from);
  if (n <= 0) return "";
  text[n] = 0;
  std::vector<std::string> lines;
  std::string line;
  for (ssize_t i = 0; i <= n; ++i) {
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
  if (logFd >= 0 && ftruncate(logFd, 0) == 0) lseek(logFd, 0, SEEK_SET);
}

std::string containerFor(const std::string& path) {
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  if (ext == "mkv") return "matroska";
  if (ext == "mov") return "mov";
  return "mp4";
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

// Writes the rows to the encoder's pipe. Non-blocking with a bounded wait:
// an encoder that dies shows as EPIPE, one that hangs as a stall.
bool writeRows(struct iovec* iov, int count) {
  Clock::time_point lastProgress = Clock::now();
  int i = 0;
  while (i < count) {
    ssize_t done = writev(videoFd, iov + i, std::min(count - i, IOV_MAX));
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return false;
      if (Clock::now() - lastProgress > std::chrono::seconds(stallSeconds)) {
        errno = ETIMEDOUT;
        return false;
      }
      pollfd p = {videoFd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    lastProgress = Clock::now();
    size_t left = size_t(done);
    while (i < count && left >= iov[i].iov_len) {
      left -= iov[i].iov_len;
      ++i;
    }
    if (i < count && left > 0) {
      iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
      iov[i].iov_len -= left;
    }
  }
  return true;
}

std::string encoderFailure(int error) {
  std::string tail = logTail();
  if (error == ETIMEDOUT) return "ffmpeg stopped taking frames for " + std::to_string(stallSeconds) + " s";
  return "ffmpeg stopped: " + (tail.empty() ? std::string(strerror(error)) : tail);
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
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
  if (sink.kind == sinkVideo) {
    std::vector<iovec> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
      rows[size_t(y)].iov_base = const_cast<unsigned char*>(bottomUp + size_t(height - 1 - y) * stride);
      rows[size_t(y)].iov_len = stride;
    }
    if (!writeRows(rows.data(), height)) {
      fail(encoderFailure(errno));
      return;
    }
  } else if (sink.kind == sinkFrames && !sink.audioOnly) {
    flipped.resize(stride * size_t(height));
    for (int y = 0; y < height; ++y)
      memcpy(flipped.data() + size_t(y) * stride, bottomUp + size_t(height - 1 - y) * stride, stride);
    char name[64];
    snprintf(name, sizeof name, "/frame_%06llu.png", static_cast<unsigned long long>(slot.index));
    std::string path = sink.path + name, partial = path + ".partial";
    if (!writeFile(partial, encodePng(flipped.data(), width, height)) || rename(partial.c_str(), path.c_str()) != 0) {
      fail("cannot write " + describe(path) + ": " + strerror(errno));
      unlink(partial.c_str());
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

void removeFile(const std::string& path) {
  if (!path.empty()) unlink(path.c_str());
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
  encoderPid = -1;
  videoFd = -1;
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
  if (logFd >= 0) close(logFd);
  logFd = -1;
  sigaction(SIGPIPE, &oldPipeAction, nullptr);
  return false;
}

}  // namespace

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
  // A dead encoder must show as EPIPE on write, not end the process.
  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipeAction);

  struct stat st;
  if (sink.kind == sinkVideo) {
    ffmpegPath = findProgram("ffmpeg");
    if (ffmpegPath.empty())
      return abandonOpen("ffmpeg is not installed (not found on PATH); install it as the README says, "
                         "or use --frames DIR for PNGs and a WAV",
                         error);
    if (sink.path.empty()) return abandonOpen("no output file given", error);
    if (stat(sink.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return abandonOpen("cannot write " + describe(sink.path) + ": it is a directory", error);
    finalPath = sink.path;
    muxPath = sink.path + ".partial";
    videoPath = sink.path + ".video.partial";
    audioPath = sink.path + ".audio.partial";
  } else if (sink.kind == sinkFrames) {
    if (sink.path.empty()) return abandonOpen("no output directory given", error);
    if (mkdir(sink.path.c_str(), 0777) != 0 && errno != EEXIST)
      return abandonOpen("cannot make the directory " + describe(sink.path) + ": " + strerror(errno), error);
    if (stat(sink.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return abandonOpen("cannot write into " + describe(sink.path) + ": not a directory", error);
    audioFinalPath = sink.path + "/audio.wav";
    audioPath = audioFinalPath + ".partial";
  }

  if (sink.kind != sinkDiscard) {
    wavFile = fopen(audioPath.c_str(), "wb");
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
    const char* tmp = getenv("TMPDIR");
    std::string logTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/kalvane-ffmpeg-XXXXXX";
    std::vector<char> name(logTemplate.begin(), logTemplate.end());
    name.push_back(0);
    logFd = mkostemp(name.data(), O_CLOEXEC);
    if (logFd < 0) return abandonOpen(std::string("cannot make a temporary file: ") + strerror(errno), error);
    unlink(name.data());  // read through the descriptor only
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return abandonOpen(std::string("cannot make a pipe: ") + strerror(errno), error);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer wake-ups; the default size works too
    encoderPid = spawnProgram(encoderArgs(), fds[0]);
    int spawnError = errno;
    close(fds[0]);
    if (encoderPid < 0) {
      close(fds[1]);
      return abandonOpen("cannot start " + ffmpegPath + ": " + strerror(spawnError), error);
    }
    videoFd = fds[1];
    fcntl(videoFd, F_SETFL, fcntl(videoFd, F_GETFL) | O_NONBLOCK);
  }

  size_t frameBytes = sink.audioOnly ? 0 : size_t(sink.width) * size_t(sink.height) * 3;
  size_t count = std::min<size_t>(8, std::max<size_t>(3, slotMemory / std::max<size_t>(frameBytes, 1)));
  try {
    slots.resize(count);
    for (FrameSlot& slot : slots) slot.pixels.resize(frameBytes);
  } catch (const std::bad_alloc&) {
    slots.clear();
    if (videoFd >= 0) close(videoFd);
    videoFd = -1;
    bool timedOut;
    if (encoderPid > 0) waitProgram(encoderPid, encoderExitSeconds, &timedOut);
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
    if (videoFd >= 0) close(videoFd);
    videoFd = -1;
    bool encoded = encoderPid > 0 && waitProgram(encoderPid, encoderExitSeconds, &timedOut);
    encoderPid = -1;
    if (keep && !failed && !encoded)
      fail(timedOut ? "ffmpeg did not finish the video" : "ffmpeg could not encode the video: " + logTail());
    if (keep && !failed && framesWritten == 0) fail("no frame was captured");
    if (keep && !failed) {
      clearLog();
      pid_t mux = spawnProgram(muxArgs(), -1);
      if (mux < 0) fail("cannot start " + ffmpegPath + ": " + strerror(errno));
      else if (!waitProgram(mux, muxSeconds, &timedOut))
        fail(timedOut ? "ffmpeg did not finish the file" : "ffmpeg could not write " + describe(finalPath) + ": " + logTail());
    }
    if (keep && !failed && rename(muxPath.c_str(), finalPath.c_str()) != 0)
      fail("cannot rename " + describe(muxPath) + " to " + describe(finalPath) + ": " + strerror(errno));
    removeFile(videoPath);
    removeFile(audioPath);
    removeFile(muxPath);
  } else if (sink.kind == sinkFrames) {
    if (keep && !failed && rename(audioPath.c_str(), audioFinalPath.c_str()) != 0)
      fail("cannot write " + describe(audioFinalPath) + ": " + strerror(errno));
    removeFile(audioPath);
  }
  if (logFd >= 0) close(logFd);
  logFd = -1;
  sigaction(SIGPIPE, &oldPipeAction, nullptr);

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
