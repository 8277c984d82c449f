// The timeline: a bar along the bottom of the window with the ten scenes as
// spans, where the show is, its time, the music's order and row, the frame
// number and a paused mark. Drawn right before a frame is shown and taken
// away right after, so no frame of the show ever holds it.
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "scenes/credits.h"
#include "scenes/scenes.h"
#include "show/shell.h"
#include "show/startat.h"
#include "study/study.h"

// Only gates the drawing of the bar. When it is false, drawTimeline still keeps a copy of a paused
// frame.
bool timelineShown = false;

namespace {

// This is the rate of the show's frame grid. Frame numbers here become seconds by dividing by 60,
// and seconds become frames by multiplying by 60.
const unsigned gridFps = 60;
// Indexed by scene number, so slot 0 is never written. Slot sceneCount + 1 holds the frame after
// the credits. Filled only by timelineLearnScenes, and read wherever studySceneStart gives no
// start.
uint64_t estimatedStarts[sceneCount + 2] = {};  // [1..10], [11] the end

// 5 x 7 glyphs, rows from the top, '#' lit.
struct Glyph {
  char c;
  // Each of the seven rows must hold five characters, since drawText reads columns 0 to 4 of all
  // seven.
  const char* rows[7];
};
// Searched linearly. Characters with no entry here, such as the space, draw as an empty cell.
const Glyph glyphs[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {':', {"     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'|', {" # # ", " # # ", " # # ", " # # ", " # # ", " # # ", " # # "}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'b', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#### "}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'d', {"    #", "    #", " ## #", "#  ##", "#   #", "#   #", " ####"}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'f', {"  ## ", " #  #", " #   ", "###  ", " #   ", " #   ", " #   "}},
    {'g', {"     ", " ####", "#   #", "#   #", " ####", "    #", " ### "}},
    {'h', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'i', {"  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'k', {"#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # "}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#### ", "#    ", "#    "}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'s', {"     ", "     ", " ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {" #   ", " #   ", "###  ", " #   ", " #   ", " #  #", "  ## "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'w', {"     ", "     ", "#   #", "#   #", "# # #", "# # #", " # # "}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"     ", "     ", "#   #", "#   #", " ####", "    #", " ### "}},
    {'z', {"     ", "     ", "#####", "   # ", "  #  ", " #   ", "#####"}},
};

// Returns the first entry with a matching character, or nullptr. drawText treats nullptr as a
// blank cell that still moves the pen.
const Glyph* findGlyph(char c) {
  for (const Glyph& g : glyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// Pixel scale: one font pixel per 240 rows of window.
int scaleFor(int height) { return height >= 480 ? height / 240 : 1; }
// The 23 font pixels are drawTimeline's layout: 2 above the spans, 10 of span, 2 of gap, 7 of text
// and 2 below. A 1080-row window gets scale 1080 / 240 = 4 and a 92-row bar. Windows of 479 rows
// or fewer get scale 1 and 23 rows, while 480 rows already gives scale 2.
int barHeight(int s) { return 23 * s; }

// Text in window pixels, rows from the top.
void drawText(const std::string& text, int x, int y, int s) {
  // Each cell is 6 scaled pixels wide: five glyph columns and one column of spacing. Each lit '#'
  // becomes an s by s rectangle, with y growing downward as beginOverlay sets it.
  for (char c : text) {
    const Glyph* g = findGlyph(c);
    if (g) {
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (g->rows[row][col] == '#')
            glRectf(float(x + col * s), float(y + row * s), float(x + (col + 1) * s), float(y + (row + 1) * s));
    }
    x += 6 * s;
  }
}
// Uses the same 6 * s step per character as drawText, trailing spacing included, so "12:34" at s =
// 2 measures 60 pixels.
int textWidth(const std::string& text, int s) { return int(text.size()) * 6 * s; }

std::string clockText(uint64_t frame) {
  // Frame 3661 gives 366100 / 60 = 6101.67, rounded to 6102 hundredths. That prints as "1:01.02";
  // minutes keep counting past 59.
  long hundredths = lround(double(frame) * 100.0 / gridFps);
  char text[32];
  snprintf(text, sizeof text, "%ld:%02ld.%02ld", hundredths / 6000, hundredths / 100 % 60, hundredths % 100);
  return text;
}

// A start of 0 from studySceneStart counts as not known, and the estimate learned from the music
// takes its place.
uint64_t sceneStartFrame(int scene) {
  uint64_t known = studySceneStart(scene);
  return known ? known : estimatedStarts[scene];
}

// Left and right of the spans in window pixels.
void spanEdges(int width, int s, int* left, int* right) {
  *left = 2 * s;
  *right = width - 2 * s;
}

// Maps a frame linearly between the start of scene 1 and studyEstimatedEnd, clamped to the span
// edges. With first 0, end 1000, left 8 and right 1912, frame 250 lands at 8 + 0.25 * 1904 = 484.
// An empty or reversed range puts every frame at the left edge.
double xOfFrame(uint64_t frame, int left, int right) {
  uint64_t first = sceneStartFrame(1), end = studyEstimatedEnd();
  if (end <= first) return left;
  double f = (double(frame) - double(first)) / double(end - first);
  if (f < 0) f = 0;
  if (f > 1) f = 1;
  return left + f * (right - left);
}

// Everything the show has set stays as it was.
struct SavedGL {
  // glPushAttrib does not save matrices, so the top of each of the three stacks is read here and
  // loaded back by endOverlay.
  GLfloat projection[16], modelview[16], texture[16];
};
// Every call must be followed by endOverlay, which loads these matrices back and pops the
// attributes pushed here.
void beginOverlay(SavedGL* saved, int width, int height) {
  glGetFloatv(GL_PROJECTION_MATRIX, saved->projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, saved->modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, saved->texture);
  // Saves every attribute group, the matrix mode among them. The disables, scissor, viewport and
  // colour set below therefore all vanish at glPopAttrib.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  const GLenum off[] = {GL_DEPTH_TEST, GL_LIGHTING, GL_FOG, GL_BLEND, GL_CULL_FACE, GL_TEXTURE_GEN_S,
                        GL_TEXTURE_GEN_T, GL_TEXTURE_2D};
  for (GLenum capability : off) glDisable(capability);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(0, 0, width, height);
  int bar = barHeight(scaleFor(height));
  // Scissor coordinates start at the window's bottom left, so this confines all overlay drawing to
  // the bar's rows at the bottom.
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width, bar);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Top and bottom are swapped so that y = 0 is the window's top row, matching the top-down rows
  // used by drawText and drawTimeline.
  glOrtho(0.0, double(width), double(height), 0.0, -1.0, 1.0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
// Loads the matrices back before popping. The pop then also returns the matrix mode the show had.
void endOverlay(const SavedGL& saved) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(saved.projection);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(saved.texture);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(saved.modelview);
  glPopAttrib();
}

// The paused frame as shown, without the timeline, to show it again.
std::vector<unsigned char> held;
// The window size when held was read. If it differs from the current window, drawTimeline reads
// again and timelineShowHeldFrame declines to draw.
int heldWidth = 0, heldHeight = 0;
// Zero means no texture name has been made yet. timelineShowHeldFrame generates one on first use.
GLuint heldTexture = 0;
// The frame number the held pixels belong to, compared with the shown frame to decide whether to
// read again.
uint64_t heldFrame = 0;
bool showingHeld = false;  // the frame on screen is the one swapped last

void holdFrame(int width, int height) {
  GLint pack = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
  // A packing of 1 makes each row exactly width * 3 bytes, the size the buffer is given. With 4, a
  // width of 5 would produce 16-byte rows.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  held.resize(size_t(width) * size_t(height) * 3);
  // Rows arrive bottom row first. timelineShowHeldFrame relies on this by drawing with y growing
  // upward.
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, held.data());
  // Puts back the show's own packing, which glPushAttrib would not restore.
  glPixelStorei(GL_PACK_ALIGNMENT, pack);
  heldWidth = width;
  heldHeight = height;
}

}  // namespace

// Returns false when nothing is held or the window has changed size. Otherwise it draws the held
// picture over the whole window, draws the timeline on it, presents, and erases the bar from the
// buffer again.
bool timelineShowHeldFrame() {
  int width = screenWidth, height = screenHeight;
  if (held.empty() || width != heldWidth || height != heldHeight) return false;
  GLfloat projection[16], modelview[16], texture[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, texture);
  // Pixel-store settings are client state, which glPushAttrib does not save, so the unpack
  // alignment is kept by hand and restored after the upload.
  GLint unpack = 1;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  // Unlike beginOverlay, this switches the scissor off, since the quad must cover the whole window
  // and not just the bar.
  const GLenum off[] = {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_LIGHTING, GL_FOG, GL_BLEND, GL_CULL_FACE,
                        GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T};
  for (GLenum capability : off) glDisable(capability);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Here y grows upward, so texture row 0, the bottom row read by holdFrame, lands at the bottom
  // of the window.
  glOrtho(0.0, double(width), 0.0, double(height), -1.0, 1.0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (!heldTexture) glGenTextures(1, &heldTexture);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, heldTexture);
  // Nearest filtering on a texture drawn at exactly window size copies each held pixel to exactly
  // one screen pixel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // (A texture of any size samples only so in WebGL; it is drawn 1:1.)
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
  // Matches holdFrame's tight rows of width * 3 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, held.data());
  // GL_REPLACE ignores colour and lighting, so the quad shows the stored pixels unchanged.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(0.0f, 0.0f);
  glTexCoord2f(1.0f, 0.0f);
  glVertex2f(float(width), 0.0f);
  glTexCoord2f(1.0f, 1.0f);
  glVertex2f(float(width), float(height));
  glTexCoord2f(0.0f, 1.0f);
  glVertex2f(0.0f, float(height));
  glEnd();
  glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(projection);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(texture);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(modelview);
  glPopAttrib();
  // While set, drawTimeline takes its position from studyShownFrame and does not read the screen
  // back, because the screen now shows the held copy.
  showingHeld = true;
  drawTimeline();
  showingHeld = false;
  platformPresentNow();
  // The bar is cleared right after presenting, so later frames and reads start without it.
  eraseTimeline();
  return true;
}

// Reports capacity, the storage the vector keeps allocated, which can exceed its size.
size_t timelineKeptBytes() { return held.capacity(); }

void timelineForgetHeldFrame() {
  held.clear();
  // Clears, then asks to give the storage back. An empty held makes drawTimeline read afresh at
  // the next pause.
  held.shrink_to_fit();
  // (Its texture went with the last run's GL context.)
  heldTexture = 0;
}

// Scene 1 starts at order 0, and each later scene at the order where the previous scene's loop
// ends. An order whose time comes back negative falls back to 30 seconds per scene.
void timelineLearnScenes(uint64_t chainFirstFrame) {
  int orders[sceneCount];
  double seconds[sceneCount];
  for (int k = 0; k < sceneCount; ++k) orders[k] = k == 0 ? 0 : int(sceneLoops[k - 1]->endOrder);
  // Fills one time in seconds per order; a negative time marks an order the audio cannot place.
  audioTimesAtOrders(orders, seconds, sceneCount);
  for (int k = 0; k < sceneCount; ++k) {
    // The scene begins with the frame after the one that read its order.
    double t = seconds[k] < 0 ? 30.0 * k : seconds[k];
    // With t = 12.34 s, ceil(740.4) = 741 frames plus one gives a start 742 frames after
    // chainFirstFrame. Scene 1 starts at chainFirstFrame itself.
    estimatedStarts[k + 1] = chainFirstFrame + (k == 0 ? 0 : uint64_t(std::ceil(t * gridFps)) + 1);
  }
  // The end slot adds the credits' length in frames, truncated, plus one. 45000 ms would add 2700
  // + 1.
  estimatedStarts[sceneCount + 1] = estimatedStarts[sceneCount] + uint64_t((creditsLengthMs / 1000.0) * gridFps) + 1;
}

// Gives 0 for numbers outside 1..sceneCount, the same value sceneStartFrame reads as unknown.
uint64_t studyEstimatedSceneStart(int scene) {
  return scene >= 1 && scene <= sceneCount ? estimatedStarts[scene] : 0;
}

// Builds on the last scene's known start when there is one, so it can differ from
// estimatedStarts[sceneCount + 1].
uint64_t studyEstimatedEnd() {
  uint64_t lastStart = sceneStartFrame(sceneCount);
  uint64_t end = lastStart + uint64_t((creditsLengthMs / 1000.0) * gridFps) + 1;
  return end;
}

// Must run before a frame is presented, and does nothing without a window or while seeking. The
// paused copy is read before any bar is drawn, so the copy is bare even when the bar is shown.
void drawTimeline() {
  int width = screenWidth, height = screenHeight;
  if (width <= 0 || height <= 0 || studySeeking()) return;
  uint64_t shown = showingHeld ? studyShownFrame() : studyFrameNow();
  // A frame the show pauses on is kept as it is, to be shown again bare.
  if (!showingHeld && studyPaused() &&
      (heldWidth != width || heldHeight != height || held.empty() || heldFrame != shown)) {
    // Reads only when the size or the frame has changed, or after the copy was forgotten. A long
    // pause therefore reads the screen once.
    holdFrame(width, height);
    heldFrame = shown;
  }
  if (!timelineShown) return;
  int s = scaleFor(height);
  int bar = barHeight(s);
  SavedGL saved;
  beginOverlay(&saved, width, height);
  int top = height - bar;
  glColor3f(0.0f, 0.0f, 0.0f);
  glRectf(0.0f, float(top), float(width), float(height));
  int left, right;
  spanEdges(width, s, &left, &right);
  int current = studyScene();
  // Spans sit 2s below the bar's top and are 10s tall. The line of figures starts 2s below them,
  // so its 7 rows end 2s above the window's bottom.
  int spanTop = top + 2 * s, spanBottom = spanTop + 10 * s;
  for (int k = 1; k <= sceneCount; ++k) {
    double x0 = xOfFrame(sceneStartFrame(k), left, right);
    double x1 = k < sceneCount ? xOfFrame(sceneStartFrame(k + 1), left, right) : right;
    // The current scene is drawn in blue; the others alternate between two greys by odd and even
    // number.
    if (k == current) glColor3f(0.20f, 0.42f, 0.70f);
    else if (k % 2) glColor3f(0.22f, 0.22f, 0.26f);
    else glColor3f(0.30f, 0.30f, 0.35f);
    // Trimming s from the right end leaves a gap of one font pixel between neighbouring spans.
    glRectf(float(x0), float(spanTop), float(x1) - float(s), float(spanBottom));
    // The scene's number and name, or as much of it as fits.
    std::string label = std::to_string(k) + " " + sceneLoops[k - 1]->name;
    // The full label needs 3s to spare. Failing that, the number alone is tried, and it is drawn
    // only if it leaves 2s.
    if (textWidth(label, s) > int(x1 - x0) - 3 * s) label = std::to_string(k);
    if (textWidth(label, s) <= int(x1 - x0) - 2 * s) {
      glColor3f(0.92f, 0.92f, 0.92f);
      drawText(label, int(x0) + 2 * s, spanTop + 2 * s, s);
    }
  }
  // Where the show is.
  double x = xOfFrame(shown, left, right);
  glColor3f(1.0f, 0.85f, 0.2f);
  // The position marker is 2s wide, centred on x, and reaches from s below the bar's top to s
  // below the spans.
  glRectf(float(x) - float(s), float(top + s), float(x) + float(s), float(spanBottom + s));
  // The line of figures.
  char orderRow[64];
  snprintf(orderRow, sizeof orderRow, "order %u row %u", musicOrder, musicRow);
  // Stays empty before the first scene, when studyScene gives less than 1.
  std::string name = current >= 1 ? std::to_string(current) + " " + sceneLoops[current - 1]->name : "";
  std::string text = clockText(shown) + "  frame " + std::to_string(shown) + "  " + orderRow + "  scene " + name;
  if (studyPaused()) text += "  | paused";
  // Three forms, each shorter than the last, are tried against the width less 2s of margin on each
  // side. The third form is drawn whatever its width.
  if (textWidth(text, s) > width - 4 * s) {
    text = clockText(shown) + "  frame " + std::to_string(shown) + "  " + orderRow + "  " + name;
    if (studyPaused()) text += "  |";
  }
  if (textWidth(text, s) > width - 4 * s) {
    snprintf(orderRow, sizeof orderRow, "o%u r%u", musicOrder, musicRow);
    text = clockText(shown) + " f" + std::to_string(shown) + " " + orderRow + " " + name;
    if (studyPaused()) text += " |";
  }
  glColor3f(1.0f, 1.0f, 1.0f);
  drawText(text, left, spanBottom + 2 * s, s);
  endOverlay(saved);
}

void eraseTimeline() {
  int width = screenWidth, height = screenHeight;
  // Clears only the bar's rows to black, and does nothing when platformShownFramesClear reports
  // true. The push keeps the show's clear colour, scissor and enables.
  if (width <= 0 || height <= 0 || platformShownFramesClear()) return;
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, width, barHeight(scaleFor(height)));
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
}

// Here y counts from the window's top, so only the bar's bottom rows answer. This is the inverse
// of xOfFrame: at width 1920 and s = 4, x = 960 gives f = 952 / 1904 = 0.5, halfway between the
// first start and the end.
bool timelineFrameAt(int x, int y, uint64_t* frame) {
  int width = screenWidth, height = screenHeight;
  int s = scaleFor(height);
  if (y < height - barHeight(s) || y >= height) return false;
  int left, right;
  spanEdges(width, s, &left, &right);
  // Stops a window 4s wide or narrower from dividing by zero or a negative width.
  if (right <= left) return false;
  double f = double(x - left) / double(right - left);
  if (f < 0) f = 0;
  if (f > 1) f = 1;
  uint64_t first = sceneStartFrame(1), end = studyEstimatedEnd();
  *frame = first + uint64_t(f * double(end - first));
  return true;
}
