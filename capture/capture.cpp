// Capture: the show runs in virtual mode, where the clock moves on by one
// frame period at every buffer swap; each frame is read back at its swap,
// given the audio of its span of time, and handed to the writer.
#include "capture/capture.h"

#include <GL/gl.h>

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>

#include "show/shell.h"
#include "show/startat.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "platform/readback.h"
#include "platform/system.h"
#include "scenes/scenes.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Without --duration a show that never reaches its end stops here.
const double longestShowSeconds = 30 * 60;
// The closing scene runs this long after its set-up, from this order on.
const int lastSceneOrder = 56;
const double lastSceneSeconds = 34.0;

int captureWidth = 640, captureHeight = 480;
unsigned fpsNum = 60, fpsDen = 1;
uint64_t frameLimit = 0;       // the whole show's number of the first frame not captured
uint64_t framesTaken = 0;      // frames swapped so far: the whole show's number of the next one
bool firstShown = false;       // the capture's first frame has been taken
uint64_t firstFrame = 0;       // its number in the whole show
double durationSeconds = 0;
StartAt startWhere;
bool audioOnly = false;
std::vector<int16_t> skippedAudio;  // audio of the frames before the start, rendered and dropped
uint64_t framesDelivered = 0;  // frames handed to the writer
bool stopping = false;
bool closePosted = false;
bool interrupted = false;
std::string runError;
std::deque<std::vector<int16_t>> pendingAudio;  // audio of frames still in the read-back
bool readbackOn = false;
const bool queuedReads = true;  // read-back through pixel buffers when the GL has them
bool musicSeen = false;
uint64_t musicStartFrame = 0;
uint64_t estimatedFrames = 0;
double musicStartSeconds = 0;

// Set from a signal handler (POSIX) or the console's own thread (Windows).
std::atomic<int> interruptRequested(0);
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

Clock::time_point startTime, lastProgress;
// The catch-up's time, kept once the show has ended (-1 until then).
double caughtUpSeconds = -1;
bool progressOnTerminal = false;
bool progressShown = false;

double framesPerSecond() { return double(fpsNum) / double(fpsDen); }

void onInterrupt() { interruptRequested = 1; }

// Ends the show the way a key press would: the next message pump reads the
// close message. Frames swapped after this are not part of the capture.
void stopShow() {
  stopping = true;
  if (!closePosted) {
    platformPostMessage(msgClose);
    closePosted = true;
  }
}

void failCapture(const std::string& message) {
  if (runError.empty()) runError = message;
  stopShow();
}

std::string clockText(double seconds) {
  if (seconds < 0) seconds = 0;
  int tenths = int(seconds * 10.0 + 0.5);
  char text[32];
  snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

std::string rateText() {
  char text[32];
  snprintf(text, sizeof text, "%.6g fps", framesPerSecond());
  return text;
}

void showProgress(bool last) {
  Clock::time_point now = Clock::now();
  if (!last && now - lastProgress < (progressOnTerminal ? std::chrono::milliseconds(250) : std::chrono::seconds(5)))
    return;
  lastProgress = now;
  double caughtUp = caughtUpSeconds >= 0 ? caughtUpSeconds : catchUpWallSeconds();
  double wall = std::chrono::duration<double>(now - startTime).count() - caughtUp;
  double shown = double(framesTaken) / framesPerSecond();
  uint64_t done = framesTaken - firstFrame;
  double speed = wall > 0 ? double(done) / framesPerSecond() / wall : 0;
  char line[200];
  if (estimatedFrames > firstFrame) {
    uint64_t total = last ? framesTaken : std::max(estimatedFrames, framesTaken);
    int percent = total > firstFrame ? int(100 * done / (total - firstFrame)) : 100;
    if (!last && percent > 99) percent = 99;
    double left = speed > 0 ? double(total - framesTaken) / framesPerSecond() / speed : 0;
    snprintf(line, sizeof line, "kalvane: capture %3d%%  frame %llu/%llu  show %s  %.2fx real time  %s left",
             percent, static_cast<unsigned long long>(framesTaken), static_cast<unsigned long long>(total),
             clockText(shown).c_str(), speed, clockText(left).c_str());
  } else {
    snprintf(line, sizeof line, "kalvane: capture  --%%  frame %llu  show %s  %.2fx real time",
             static_cast<unsigned long long>(framesTaken), clockText(shown).c_str(), speed);
  }
  if (progressOnTerminal) fprintf(stderr, "\r%s\033[K", line);
  else fprintf(stderr, "%s\n", line);
  progressShown = true;
}

// The show's length: the music from its start to the last scene's order,
// that scene's 34 s, and the frames before the music started.
void estimateLength() {
  double toLastScene = audioTimeAtOrder(lastSceneOrder);
  if (toLastScene >= 0) {
    estimatedFrames = musicStartFrame + uint64_t(ceil((toLastScene + lastSceneSeconds) * framesPerSecond())) + 2;
    if (estimatedFrames > frameLimit) estimatedFrames = frameLimit;
  }
}

// Hands the oldest frame of the read-back, with its audio, to the writer.
// Once a read has failed the frames read after it are dropped: what is kept
// ends with the last frame that came back whole.
void deliverOldest() {
  const unsigned char* pixels = readbackCollect();
  if (!runError.empty()) {
    // dropped (see above)
  } else if (!pixels) {
    failCapture("cannot read frame " + std::to_string(firstFrame + framesDelivered) + " back: " + readbackFailure());
  } else if (FrameSlot* slot = sinkAcquire()) {
    memcpy(slot->pixels.data(), pixels, slot->pixels.size());
    slot->audio.swap(pendingAudio.front());
    slot->index = firstFrame + framesDelivered++;
    sinkSubmit(slot);
  } else {
    stopShow();  // the writer failed; its message comes at the end
  }
  pendingAudio.pop_front();
  if (pixels) readbackRelease();
}

// Right before each swap, with the frame just drawn.
void onSwap() {
  if (stopping) {
    stopShow();
    return;
  }
  if (interruptRequested) {
    interrupted = true;
    stopShow();
    return;
  }
  if (sinkFailed()) {
    stopShow();
    return;
  }
  // A frame that lacks what the GL could not draw is not captured: the
  // frames before it are kept with their sound.
  std::string drawFault = platformDrawFault();
  if (!drawFault.empty()) {
    failCapture(drawFault);
    return;
  }
  if (!musicSeen && audioHasModule()) {
    // The module starts playing between two swaps: this frame is the first
    // one drawn with it, and its audio is the module's first samples.
    musicSeen = true;
    musicStartFrame = framesTaken;
    musicStartSeconds = std::chrono::duration<double>(Clock::now() - startTime).count();
    estimateLength();
  }
  uint64_t from = captureAudioStart(framesTaken, fpsNum, fpsDen);
  uint64_t to = captureAudioStart(framesTaken + 1, fpsNum, fpsDen);
  if (catchingUp()) {
    // Before the start: the music moves on exactly as in a whole capture.
    skippedAudio.resize(size_t(to - from) * 2);
    audioRenderCapture(skippedAudio.data(), size_t(to - from));
    ++framesTaken;
    if (framesTaken >= frameLimit) stopShow();
    return;
  }
  if (!firstShown) {
    firstShown = true;
    firstFrame = framesTaken;
    if (durationSeconds > 0) {
      // A time start ends where the whole capture's frames reach its end;
      // a scene start lasts the duration from that scene's first frame.
      const StartAt& where = startWhere;
      frameLimit = where.kind == startScene ? firstFrame + frameAtOrAfter(durationSeconds, fpsNum, fpsDen)
                                            : frameAtOrAfter(where.seconds + durationSeconds, fpsNum, fpsDen);
      if (frameLimit <= firstFrame) frameLimit = firstFrame + 1;
      estimatedFrames = frameLimit;
    }
  }
  if (audioOnly) {
    FrameSlot* slot = sinkAcquire();
    if (!slot) {
      stopShow();
      return;
    }
    slot->audio.resize(size_t(to - from) * 2);
    audioRenderCapture(slot->audio.data(), size_t(to - from));
    slot->index = firstFrame + framesDelivered++;
    sinkSubmit(slot);
    ++framesTaken;
    if (framesTaken >= frameLimit) stopShow();
    showProgress(false);
    return;
  }
  if (!readbackOn) {
    int w = 0, h = 0;
    platformDrawableSize(&w, &h);
    if (w != captureWidth || h != captureHeight) {
      failCapture("the GL gave a " + std::to_string(w) + "x" + std::to_string(h) + " picture, not " +
                  std::to_string(captureWidth) + "x" + std::to_string(captureHeight));
      return;
    }
    if (!readbackStart(w, h, queuedReads)) {
      failCapture("not enough memory to read " + std::to_string(w) + "x" + std::to_string(h) + " frames back");
      return;
    }
    readbackOn = true;
  }
  readbackRequest();
  pendingAudio.emplace_back(size_t(to - from) * 2);
  audioRenderCapture(pendingAudio.back().data(), size_t(to - from));
  ++framesTaken;
  while (readbackPending() > readbackDepth()) deliverOldest();
  if (framesTaken >= frameLimit) stopShow();
  showProgress(false);
}

// The show is closing: collect the reads still queued while the GL is there.
void onContextClose() {
  if (!readbackOn) return;
  while (readbackPending() > 0) deliverOldest();
  readbackStop();
  readbackOn = false;
}

// Opens a throwaway context at the size to learn whether the GL renders it.
bool glRenders(int width, int height, std::string* error) {
  char size[48];
  snprintf(size, sizeof size, "%dx%d", width, height);
  platformShutdown();
  if (!platformInit(platformVirtual)) {
    *error = std::string("cannot start offscreen rendering: ") + platformError();
    return false;
  }
  bool made = platformCreateWindow("Kalvane", width, height, false);
  int failed = made ? platformCreateGLContext() : 1;
  bool ok = failed == 0;
  std::string why = platformError();
  GLint most[2] = {0, 0};
  int w = 0, h = 0;
  if (ok) {
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, most);
    platformDrawableSize(&w, &h);
  }
  platformShutdown();
  if (platformGles() && (!made || failed == 5)) {
    *error = why;  // --gles without OpenGL ES 2: the size is not the matter
    return false;
  }
  if (!ok) {
    *error = std::string("cannot capture at ") + size + ": the GL cannot render it" + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  if (width > most[0] || height > most[1] || w != width || h != height) {
    *error = std::string("cannot capture at ") + size + ": the GL renders at most " + std::to_string(most[0]) + "x" +
             std::to_string(most[1]);
    return false;
  }
  return true;
}

void resetRun(const CaptureRequest& line) {
  captureWidth = line.sizeGiven ? line.width : 640;
  captureHeight = line.sizeGiven ? line.height : 480;
  fpsNum = line.fpsNum ? line.fpsNum : 60;
  fpsDen = line.fpsDen ? line.fpsDen : 1;
  // Until the start is reached only the longest show bounds the run; the
  // duration counts from the start.
  durationSeconds = line.durationSeconds;
  startWhere = line.startAt;
  bool fromStart = line.startAt.kind == startNone;
  double seconds = durationSeconds > 0 && fromStart ? durationSeconds : longestShowSeconds;
  frameLimit = frameAtOrAfter(seconds, fpsNum, fpsDen);
  if (frameLimit < 1) frameLimit = 1;
  framesTaken = framesDelivered = 0;
  firstShown = false;
  firstFrame = 0;
  audioOnly = line.audioOnly;
  skippedAudio.clear();
  stopping = closePosted = interrupted = false;
  runError.clear();
  pendingAudio.clear();
  readbackOn = false;
  musicSeen = false;
  musicStartFrame = 0;
  musicStartSeconds = 0;
  estimatedFrames = durationSeconds > 0 && fromStart ? frameLimit : 0;
  interruptRequested = 0;
  progressOnTerminal = systemIsTerminal(stderr);
  progressShown = false;
  caughtUpSeconds = -1;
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

uint64_t captureAudioStart(uint64_t frame, unsigned num, unsigned den) {
  // 64 bits hold this for any frame count a capture can reach (num, den and
  // the rate are bounded by the command line).
  return frame * uint64_t(audioSampleRate) * den / num;
}

int runCaptureReport(const CaptureRequest& line, ShowRunner runShow, CaptureReport* report, bool discard) {
  CaptureReport unused;
  bool wantSums = report != nullptr;
  if (!report) report = &unused;
  *report = CaptureReport();
  if (line.capturePath.empty() == line.framesDir.empty()) {
    fprintf(stderr, "kalvane: give either --capture FILE or --frames DIR\n");
    return 1;
  }
  resetRun(line);
  SinkSettings settings;
  settings.kind = discard ? sinkDiscard : line.capturePath.empty() ? sinkFrames : sinkVideo;
  settings.path = line.capturePath.empty() ? line.framesDir : line.capturePath;
  settings.width = captureWidth;
  settings.height = captureHeight;
  settings.fpsNum = fpsNum;
  settings.fpsDen = fpsDen;
  settings.keepSums = wantSums;
  settings.audioOnly = line.audioOnly;
  settings.overwrite = line.overwrite;
  settings.piece = line.startAt.kind != startNone;
  // Frames of another size or rate in the folder would end up mixed with
  // this run's: refused before anything is drawn (pieces of one run share
  // a folder freely).
  if (settings.kind == sinkFrames && !line.overwrite) {
    std::string ours;
    std::string other = sinkOtherRun(settings, &ours);
    if (!other.empty()) {
      fprintf(stderr, "kalvane: %s holds frames of another run (%s; this one is %s): "
              "give another folder, or --overwrite to replace them\n",
              settings.path.c_str(), other.c_str(), ours.c_str());
      return 2;
    }
  }

  // Ctrl-C (and a polite kill) end the show like Escape; a second one ends
  // the process at once, taking the unfinished files with it.
  systemCatchInterrupt(onInterrupt);
  std::string error;
  if (!glRenders(captureWidth, captureHeight, &error) || !sinkOpen(settings, &error)) {
    systemReleaseInterrupt();
    fprintf(stderr, "kalvane: %s\n", error.c_str());
    return 1;
  }

  // The show in a window of exactly the capture size, no dialog, on the
  // virtual clock.
  void (*oldDialog)() = setupDialog;
  setupDialog = nullptr;
  screenWidth = captureWidth;
  screenHeight = captureHeight;
  windowMode = 2;
  setupCancelled = 0;
  // A capture is a fresh run of the show: the random stream starts where a
  // new process starts it, so every capture of the same settings is the same.
  resetRandom();
  platformSetFrameRate(fpsNum, fpsDen);
  platformResetVirtualClock(0);
  platformSetSwapHook(onSwap);
  platformSetContextCloseHook(onContextClose);
  startTime = lastProgress = Clock::now();
  setStartAt(line.startAt, fpsNum, fpsDen, line.audioOnly);
  int showStatus = interruptRequested ? 0 : runShow(platformVirtual);
  double catchUpSeconds = line.startAt.kind != startNone ? catchUpWallSeconds() : 0;
  caughtUpSeconds = catchUpSeconds;
  clearStartAt();
  platformSetSwapHook(nullptr);
  platformSetContextCloseHook(nullptr);
  platformSetFrameRate(60, 1);
  setupDialog = oldDialog;
  readbackOn = false;
  pendingAudio.clear();
  if (interruptRequested) interrupted = true;

  // A start past the end has been reported by the show itself; a show that
  // could not start keeps nothing either.
  bool pastEnd = showStatus == 2;
  if (showStatus != 0 && !pastEnd && runError.empty()) runError = "the show could not start";
  bool keep = showStatus == 0;
  // A capture that failed part-way keeps what was written, as after a
  // failure of the writer.
  if (keep && !runError.empty()) sinkFail(runError);
  // A piece cut off by its duration joins the next one: its last frame's
  // audio goes out as it is. Every other end fades it out.
  bool cut = line.startAt.kind != startNone && durationSeconds > 0 && framesTaken >= frameLimit && !interrupted;
  std::string sinkError;
  bool written = sinkClose(keep, report, &sinkError, !cut);
  if (systemInterruptStatus()) interrupted = true;
  report->firstFrame = firstFrame;
  report->interrupted = interrupted;
  report->musicStartFrame = musicStartFrame;
  report->musicStartSeconds = musicStartSeconds;
  report->seconds = std::chrono::duration<double>(Clock::now() - startTime).count();
  int interruptStatus = systemInterruptStatus() ? systemInterruptStatus() : 130;
  systemReleaseInterrupt();
  bool complete = written && runError.empty() && !pastEnd && !interrupted && report->frames > 0;
  if (complete) showProgress(true);
  if (progressShown && progressOnTerminal) fputc('\n', stderr);

  if (pastEnd) return 2;
  double shown = double(report->frames) / framesPerSecond();
  std::string where = report->keptPath;
  if (settings.kind == sinkFrames) {
    const std::string& wav = report->audioName;
    where += audioOnly ? "/" + wav : wav.empty() ? "/ (frame_*.png)" : "/ (frame_*.png, " + wav + ")";
  }
  if (settings.kind == sinkDiscard) where = "nothing (frames discarded)";
  std::string kept = report->frames == 0 || report->keptPath.empty()
                         ? "nothing was kept"
                         : "what was captured (" + clockText(shown) + ", " + std::to_string(report->frames) +
                               " frames) is in " + where;
  if (!written || !runError.empty()) {
    fprintf(stderr, "kalvane: capture failed: %s; %s\n", (!runError.empty() ? runError : sinkError).c_str(),
            kept.c_str());
    return interrupted ? interruptStatus : 1;
  }
  if (report->frames == 0) {
    fprintf(stderr, "kalvane: stopped before the first frame; nothing was written\n");
    return interrupted ? interruptStatus : 1;
  }
  if (interrupted) {
    fprintf(stderr, "kalvane: stopped at %s; what was captured is in %s\n", clockText(shown).c_str(), where.c_str());
    return interruptStatus;
  }
  if (line.durationSeconds <= 0 && framesTaken >= frameLimit)
    fprintf(stderr, "kalvane: the show did not end within %s; the capture stops there\n",
            clockText(longestShowSeconds).c_str());
  std::string from;
  if (line.startAt.kind != startNone)
    from = " from " + clockText(double(firstFrame) / framesPerSecond()) + " (frame " + std::to_string(firstFrame) + ")";
  // The speed is the captured span's own; the catch-up to a later start is
  // told apart.
  double spanSeconds = std::max(report->seconds - catchUpSeconds, 0.0);
  char speed[160];
  snprintf(speed, sizeof speed, "in %s (%.2fx real time)", clockText(spanSeconds).c_str(),
           spanSeconds > 0 ? shown / spanSeconds : 0.0);
  std::string timing = speed;
  if (catchUpSeconds > 0) timing += ", after " + clockText(catchUpSeconds) + " catching up to the start";
  fprintf(stderr, "kalvane: wrote %s: %s of show%s, %llu frames of %dx%d at %s, %s\n", where.c_str(),
          clockText(shown).c_str(), from.c_str(), static_cast<unsigned long long>(report->frames), captureWidth,
          captureHeight, rateText().c_str(), timing.c_str());
  return 0;
}

int runCapture(const CaptureRequest& line, ShowRunner runShow) { return runCaptureReport(line, runShow, nullptr); }
