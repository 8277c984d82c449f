#include "show/startat.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "show/shell.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace {

typedef std::chrono::steady_clock Clock;

// Live play catches up at this rate.
const unsigned liveFps = 60;
// The closing scene runs this long after its set-up, from this order on.
const int lastSceneOrder = 56;
const double lastSceneSeconds = 34.0;

StartAt start;
unsigned fpsNum = 60, fpsDen = 1;
bool drawNothing = false;
bool active = false;     // a start is set and the run has begun
bool reached = false;    // the start frame has been reached
uint64_t frameBase = 0;  // platformFrameCount() at the run's first swap
uint64_t firstFrame = 0;
int currentScene = 0;
bool discarding = false;
GLint savedBox[4] = {0, 0, 0, 0};
Clock::time_point begun, lastProgress;
double wallSeconds = 0;
bool progressShown = false;
// Live play: when the loading screen was last shown, and the show time the
// catch-up heads for (0 while unknown: a scene start before the music).
Clock::time_point lastPaint;
bool painted = false;
double targetSeconds = 0;

double framesPerSecond() { return double(fpsNum) / double(fpsDen); }

std::string clockText(double seconds) {
  if (seconds < 0) seconds = 0;
  long hundredths = lround(seconds * 100.0);
  char text[32];
  snprintf(text, sizeof text, "%ld:%02ld.%02ld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
  return text;
}

std::string targetText() {
  if (start.kind == startScene) return "scene " + std::to_string(start.scene);
  return clockText(start.seconds);
}

// Nothing reaches the picture while the scissor box is empty; every other
// piece of GL state goes on changing exactly as in a full run.
void beginDiscard() {
  glGetIntegerv(GL_SCISSOR_BOX, savedBox);
  glScissor(0, 0, 0, 0);
  discarding = true;
}

void endDiscard() {
  if (!discarding) return;
  glScissor(savedBox[0], savedBox[1], savedBox[2], savedBox[3]);
  discarding = false;
}

void showProgress(bool last) {
  Clock::time_point now = Clock::now();
  bool terminal = platformStderrIsTerminal();
  if (!last && now - lastProgress < (terminal ? std::chrono::milliseconds(250) : std::chrono::seconds(5))) return;
  lastProgress = now;
  double wall = std::chrono::duration<double>(now - begun).count();
  double shown = double(showFrame()) / framesPerSecond();
  double speed = wall > 0 ? shown / wall : 0;
  char line[240];
  if (last) {
    snprintf(line, sizeof line,
             "kalvane: caught up to %s (frame %llu, scene %d, order %u row %u) in %.1f s, %.1fx real time",
             clockText(shown).c_str(), static_cast<unsigned long long>(showFrame()), currentScene, musicOrder,
             musicRow, wall, speed);
  } else {
    snprintf(line, sizeof line, "kalvane: catching up to %s  show %s  scene %d  %.1fx real time",
             targetText().c_str(), clockText(shown).c_str(), currentScene, speed);
  }
  if (terminal) fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
  else fprintf(stderr, "%s\n", line);
  progressShown = !last;
}

bool startReachedNow() {
  if (start.kind == startScene) return currentScene >= start.scene;
  return showFrame() >= frameAtOrAfter(start.seconds, fpsNum, fpsDen);
}

}  // namespace

// Both buffers of the window black, as a full run makes them before its
// first frame; the show's own clear colour and box stay as they are.
void blackenBothBuffers() {
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  platformPresentNow();
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

namespace {

void reach() {
  reached = true;
  firstFrame = showFrame();
  wallSeconds = std::chrono::duration<double>(Clock::now() - begun).count();
  platformSetAfterSwapHook(nullptr);
  if (!drawNothing) endDiscard();
  // Live play: the wall clock takes over from the reading the frame was
  // timed with, and the music, rendered silently up to this moment, is heard
  // from here on.
  platformEndCatchUp();
  if (platformMode() == platformLive && !drawNothing) blackenBothBuffers();
  audioHoldOutput(false);
  if (!drawNothing && (start.kind == startScene || frameAtOrAfter(start.seconds, fpsNum, fpsDen) > 0))
    showProgress(true);
}

double catchUpDone() {
  double target = start.kind == startSeconds ? start.seconds : targetSeconds;
  if (target <= 0) return start.kind == startSeconds ? 1.0 : 0.0;
  double done = double(showFrame()) / framesPerSecond() / target;
  return done < 0 ? 0 : done > 1 ? 1 : done;
}

// Right after each swap while catching up. A time start is reached once the
// frames before it are swapped: whatever comes next, a scene's set-up or its
// first frame, draws into the picture as in a full run. Live play shows the
// loading screen meanwhile, ten times a second.
void afterCatchUpSwap() {
  if (!active || reached) return;
  if (start.kind == startSeconds && startReachedNow()) {
    reach();
    return;
  }
  if (platformMode() != platformLive || drawNothing) return;
  Clock::time_point now = Clock::now();
  if (painted && now - lastPaint < std::chrono::milliseconds(100)) return;
  lastPaint = now;
  painted = true;
  drawCatchUpScreen(catchUpDone());
  platformPresentNow();
}

}  // namespace

void drawCatchUpScreen(double done) {
  if (screenWidth <= 0 || screenHeight <= 0) return;
  if (done < 0) done = 0;
  if (done > 1) done = 1;
  // Everything the show has set stays: the attributes on their stack, the
  // matrices read and loaded back (the show may be using their stacks).
  GLfloat projection[16], modelview[16], texture[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, texture);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Off: whatever the show switches on that would change these draws.
  const GLenum off[] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_LIGHTING,      GL_FOG,
                        GL_BLEND,        GL_CULL_FACE,  GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T};
  for (GLenum capability : off) glDisable(capability);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glShadeModel(GL_FLAT);
  glViewport(0, 0, screenWidth, screenHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Laid out on 640 x 480 whatever the window's size: the banner where the
  // loading frames have it, the bar under it.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, 640.0, 480.0, 0.0, -1.0, 1.0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, bannerTexture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(64.0f, 176.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(576.0f, 176.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(576.0f, 304.0f);
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(64.0f, 304.0f);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  const float left = 160.0f, right = 480.0f, top = 326.0f, bottom = 334.0f;
  glColor3f(0.16f, 0.22f, 0.30f);
  // A frame two pixels wide on 640 x 480, so that one still shows at half that.
  glRectf(left - 3.0f, top - 3.0f, right + 3.0f, bottom + 3.0f);
  glColor3f(0.0f, 0.0f, 0.0f);
  glRectf(left - 1.0f, top - 1.0f, right + 1.0f, bottom + 1.0f);
  glColor3f(0.45f, 0.78f, 1.0f);
  glRectf(left, top, left + float(done) * (right - left), bottom);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(texture);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview);
  glPopAttrib();
}

bool parseDecimal(const std::string& text, double* out) {
  size_t digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else return false;
  }
  if (digits == 0 || points > 1) return false;
  *out = strtod(text.c_str(), nullptr);
  return std::isfinite(*out);
}

bool parseStartAt(const char* text, StartAt* out, std::string* error) {
  *out = StartAt();
  std::string t = text ? text : "";
  const std::string usage = " (use seconds such as 95 or 95.5, minutes and seconds such as 1:35, or scene:N with N "
                            "from 1 to 10)";
  auto bad = [&](const std::string& why) {
    *error = "bad start '" + t + "': " + why + usage;
    return false;
  };
  auto number = [](const std::string& s, double* v) { return parseDecimal(s, v); };
  if (t.empty()) return bad("empty");
  if (t.compare(0, 6, "scene:") == 0) {
    std::string n = t.substr(6);
    bool digits = !n.empty() && n.size() < 4 && n.find_first_not_of("0123456789") == std::string::npos;
    int scene = digits ? atoi(n.c_str()) : 0;
    if (scene < 1 || scene > 10) return bad("no such scene");
    out->kind = startScene;
    out->scene = scene;
    return true;
  }
  if (t[0] == '-') return bad("negative");
  double seconds = 0;
  size_t colon = t.find(':');
  if (colon != std::string::npos) {
    std::string m = t.substr(0, colon), s = t.substr(colon + 1);
    double minutes = 0, secs = 0;
    // Seconds after the colon are two digits, with an optional fraction.
    bool twoDigits = s.size() >= 2 && isdigit(static_cast<unsigned char>(s[0])) &&
                     isdigit(static_cast<unsigned char>(s[1])) && (s.size() == 2 || s[2] == '.');
    if (m.empty() || m.find_first_not_of("0123456789") != std::string::npos || !number(m, &minutes) ||
        !twoDigits || !number(s, &secs) || secs >= 60.0)
      return bad("not a time");
    seconds = minutes * 60.0 + secs;
  } else if (!number(t, &seconds)) {
    return bad("not a time");
  }
  // Far beyond any show; the run itself finds the real end.
  if (seconds > 24 * 3600.0) return bad("past the end of the show");
  out->kind = startSeconds;
  out->seconds = seconds;
  return true;
}

uint64_t frameAtOrAfter(double seconds, unsigned num, unsigned den) {
  // A time given as a whole frame's time, in decimals, lands on that frame.
  double frames = seconds * double(num) / double(den);
  return uint64_t(ceil(frames - 1e-6));
}

void setStartAt(const StartAt& where, unsigned num, unsigned den, bool audioOnly) {
  start = where;
  fpsNum = num ? num : liveFps;
  fpsDen = den ? den : 1;
  drawNothing = audioOnly;
  if (audioOnly && start.kind == startNone) start.kind = startSeconds;
  active = false;
  reached = false;
  firstFrame = 0;
  currentScene = 0;
  discarding = false;
  wallSeconds = 0;
  painted = false;
  targetSeconds = 0;
}

void clearStartAt() { setStartAt(StartAt(), liveFps, 1, false); }

bool catchingUp() {
  if (start.kind == startNone || reached) return false;
  // Until the run begins every frame counts as one before the start; a time
  // start is reached by frame number alone (also among the banner's frames).
  if (!active) return true;
  return !(start.kind == startSeconds && startReachedNow());
}

uint64_t showFrame() { return platformFrameCount() - frameBase; }

uint64_t startFrame() { return reached ? firstFrame : 0; }

double catchUpWallSeconds() { return wallSeconds; }

void catchUpBegin() {
  if (start.kind == startNone) return;
  active = true;
  frameBase = platformFrameCount();
  begun = lastProgress = Clock::now();
  progressShown = false;
  if (platformMode() == platformLive) {
    fpsNum = liveFps;
    fpsDen = 1;
  }
  platformBeginCatchUp(fpsNum, fpsDen);
  audioHoldOutput(true);
  if (start.kind == startSeconds && startReachedNow()) reach();
  else platformSetAfterSwapHook(afterCatchUpSwap);
}

void catchUpChainStarts(const uint32_t* sceneFirstOrders, int count) {
  if (!active) return;
  if (!reached && start.kind == startScene && start.scene <= count) {
    double music = audioTimeAtOrder(int(sceneFirstOrders[start.scene - 1]));
    if (music >= 0) targetSeconds = double(showFrame()) / framesPerSecond() + music;
  }
  if (!reached || drawNothing) beginDiscard();
}

void catchUpEnterScene(int number) { currentScene = number; }

void catchUpBeforeRender() {
  if (!active || reached) return;
  if (startReachedNow()) reach();
  else showProgress(false);
}

bool catchUpHandOver(uint64_t* frame, int* scene) {
  if (!active || reached || drawNothing) return false;
  *frame = start.kind == startSeconds ? frameAtOrAfter(start.seconds, fpsNum, fpsDen) : 0;
  *scene = start.kind == startScene ? start.scene : 0;
  platformSetAfterSwapHook(nullptr);
  endDiscard();
  reached = true;
  firstFrame = *frame;
  return true;
}

void catchUpArrivedAt(uint64_t frame) { firstFrame = frame; }

void catchUpBoxChanged() {
  if (discarding) beginDiscard();
}

bool catchUpFinish(bool chainCompleted) {
  bool fine = true;
  platformSetAfterSwapHook(nullptr);
  if (active && !reached) {
    if (progressShown && platformStderrIsTerminal()) fputc('\n', stderr);
    if (chainCompleted) {
      fprintf(stderr, "kalvane: the start %s is past the end of the show (it ends at %s)\n", targetText().c_str(),
              clockText(double(showFrame()) / framesPerSecond()).c_str());
      fine = false;
    }
    platformEndCatchUp();
    audioHoldOutput(false);
  }
  discarding = false;
  active = false;
  return fine;
}

bool startWithinShow() {
  if (start.kind != startSeconds || drawNothing) return true;
  double toLastScene = audioTimeAtOrder(lastSceneOrder);
  if (toLastScene < 0) return true;
  // The banner's frames come before the music; a second to spare.
  double end = toLastScene + lastSceneSeconds + 3.0 / framesPerSecond();
  if (start.seconds <= end + 1.0) return true;
  fprintf(stderr, "kalvane: the start %s is past the end of the show (it ends at about %s)\n",
          targetText().c_str(), clockText(end).c_str());
  return false;
}
