// The last four scenes: pipes and sparkles, torus crosses, photo helix and
// closing credits. Single steps and frames on set-up state, then whole runs
// in chain order on a scripted music position, with the fade gates of every
// frame checked, pixel checks on chosen frames and contact sheets.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "show/frameloop.h"
#include "show/shell.h"
#include "platform/audio.h"
#include "render/texturebank.h"
#include "scenes/colourbyte.h"
#include "scenes/credits.h"
#include "scenes/helix.h"
#include "scenes/pipes.h"
#include "scenes/scenes.h"
#include "scenes/tori.h"
#include "support/gl_fixture.h"
#include "support/scene_harness.h"

namespace {

const int chainPipes = 6, chainTori = 7, chainHelix = 8, chainCredits = 9;

// ------------------------------------------------------------ scripted music

// A music position made of stretches: each holds one order for some
// milliseconds while its row runs from firstRow to lastRow.
struct Stretch {
  uint32_t order, ms, firstRow, lastRow;
};
std::vector<Stretch> stretches;

uint32_t stretchScript(uint32_t ms) {
  for (const Stretch& s : stretches) {
    if (ms < s.ms) return orderRow(s.order, s.firstRow + (s.lastRow - s.firstRow) * ms / s.ms);
    ms -= s.ms;
  }
  return orderRow(stretches.back().order, stretches.back().lastRow);
}

void playStretches(const std::vector<Stretch>& script) {
  stretches = script;
  scriptPosition(stretchScript);
}

// Frames a second of the scene runs below (the harness starts at 60).
uint32_t fps = 60;
// Frame number (from 1) whose position read falls at ms into the script.
int frameAt(uint32_t ms) { return int(uint64_t(ms) * fps / 1000) + 1; }

// ------------------------------------------------------------ frame traces

// What the steps (or ticks) of a frame saw.
struct Seen {
  uint32_t order, row, ticks;
};

// A value of the scene's state and the direction its gate lets it move in a
// frame: +1 rises, 0 holds, -1 falls.
struct Probe {
  const char* name;
  float (*value)();
  int (*expect)(const Seen& seen, float before);
  bool seesOwnFrame;    // its steps see the position read in the same frame
  const char* mustMeet;  // directions the run has to drive it in: "+", "0", "-"
};

struct FrameRecord {
  uint32_t order, row, ticks, ms;
  std::vector<float> values;
};

std::vector<FrameRecord> trace;
const std::vector<Probe>* probes = nullptr;
void (*alsoOnFrame)(int frame) = nullptr;

void recordFrame(int frame) {
  // The offscreen surface's swap retires nothing by itself; without this the
  // software renderer queues every frame of the run.
  glFinish();
  FrameRecord r{musicOrder, musicRow, tickCount, demoMs(), {}};
  if (probes)
    for (const Probe& p : *probes) r.values.push_back(p.value());
  trace.push_back(r);
  if (alsoOnFrame) alsoOnFrame(frame);
}

int rise(float before, float limit) { return before < limit ? 1 : 0; }
int fall(float before) { return before > 0.0f ? -1 : 0; }
int sign(float d) { return d > 0.0f ? 1 : d < 0.0f ? -1 : 0; }

// Checks every frame's change against its gate; each direction the probe
// names must have been met, so the script really drove every gate.
void checkGates(const std::vector<Probe>& list, uint32_t orderBefore, uint32_t rowBefore) {
  ASSERT_GE(trace.size(), 2u);
  for (size_t p = 0; p < list.size(); ++p) {
    int met[3] = {0, 0, 0};
    int failures = 0;
    for (size_t f = 1; f < trace.size(); ++f) {
      const FrameRecord& now = trace[f];
      Seen seen{now.order, now.row, now.ticks};
      if (!list[p].seesOwnFrame) {
        seen.order = f ? trace[f - 1].order : orderBefore;
        seen.row = f ? trace[f - 1].row : rowBefore;
      }
      float before = trace[f - 1].values[p];
      int want = list[p].expect(seen, before);
      int got = sign(now.values[p] - before);
      ++met[want + 1];
      if (got != want && failures++ < 3)
        ADD_FAILURE() << list[p].name << " frame " << f + 1 << " order " << seen.order << " row " << seen.row
                      << ": " << before << " -> " << now.values[p] << ", wanted direction " << want;
    }
    const std::string must = list[p].mustMeet;
    if (must.find('-') != std::string::npos) EXPECT_GT(met[0], 0) << list[p].name << " never had to fall";
    if (must.find('0') != std::string::npos) EXPECT_GT(met[1], 0) << list[p].name << " never had to hold";
    if (must.find('+') != std::string::npos) EXPECT_GT(met[2], 0) << list[p].name << " never had to rise";
  }
}

float largest(size_t probe) {
  float m = -1e30f;
  for (const FrameRecord& r : trace) m = std::max(m, r.values[probe]);
  return m;
}
float smallest(size_t probe) {
  float m = 1e30f;
  for (const FrameRecord& r : trace) m = std::min(m, r.values[probe]);
  return m;
}

// ------------------------------------------------------------ pixels

// A 2 x 2 texture of one grey level, to stand in for a picture in a check.
unsigned int plainTexture(unsigned char level) {
  unsigned char texels[2 * 2 * 3];
  for (unsigned char& t : texels) t = level;
  unsigned int name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  return name;
}

// Draws the scene's frame once more, after its swap, with some pictures
// replaced, so that the back buffer can be read. Nothing but the pictures
// differs from the frame just shown.
void renderAgainWith(const SceneLoop& loop, const std::vector<std::pair<unsigned int*, unsigned int>>& stand) {
  std::vector<unsigned int> saved;
  for (const auto& s : stand) {
    saved.push_back(*s.first);
    *s.first = s.second;
  }
  loop.render();
  for (size_t i = 0; i < stand.size(); ++i) *stand[i].first = saved[i];
}

bool sameRgb(Rgb p, int r, int g, int b, int tolerance = 0) {
  return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
}

// Number of pixels of the letterbox band (rows 65..414 at 640 x 480) that are
// not black in the back buffer.
int litBandPixels() {
  std::vector<unsigned char> rgb = readFrame(640, 480);
  int lit = 0;
  for (int y = 65; y <= 414; ++y)
    for (int x = 0; x < 640; ++x) {
      const unsigned char* p = &rgb[(size_t(y) * 640 + x) * 3];
      if (p[0] || p[1] || p[2]) ++lit;
    }
  return lit;
}

// Runs a scene of the chain on a script, tracing the probes every frame.
int runTraced(const SceneLoop& loop, const std::vector<Probe>& list, const std::vector<Stretch>& script,
              std::vector<int> sheetFrames, void (*onFrame)(int)) {
  trace.clear();
  probes = &list;
  alsoOnFrame = onFrame;
  playStretches(script);
  keepFrames(sheetFrames);
  uint32_t totalMs = 0;
  for (const Stretch& s : script) totalMs += s.ms;
  int result = runSceneFor(loop, frameAt(totalMs) + 600, recordFrame);
  probes = nullptr;
  alsoOnFrame = nullptr;
  keepFrames({});
  return result;
}

// The last order each scene runs to, and the first frame that reads it ends
// the scene.
void expectEndedAtOrder(uint32_t endOrder) {
  ASSERT_FALSE(trace.empty());
  EXPECT_GE(trace.back().order, endOrder);
  for (size_t f = 0; f + 1 < trace.size(); ++f) ASSERT_LT(trace[f].order, endOrder) << "frame " << f + 1;
}

class LateScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startShowGL(640, 480));
    trace.clear();
    fps = 60;
  }
  void TearDown() override {
    platformSetFrameRate(60, 1);
    audioSetPositionScript(nullptr);
    platformClearMessages();
  }
};

// ------------------------------------------------------------ colour bytes

TEST(ColourByte, TruncatesAndNeverLeavesTheByte) {
  struct Case {
    float product;
    int expected;
  } cases[] = {
      {155.0f * -0.0015f, 0},  // a fade just below zero
      {-0.0f, 0},       {0.99f, 0},      {1.0f, 1},     {154.99f, 154},
      {155.0f * 1.0004f, 155},  // a fade one increment past 1
      {255.0f * 1.0004f, 255}, {-200.0f, 0},  {300.0f, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(int(colourByte(c.product)), c.expected) << c.product;
}

// ------------------------------------------------------------ pipes: steps

// The float x with x + increment == target exactly (as the step adds it).
float oneStepBefore(float target, float increment) {
  float x = target - increment;
  for (int i = 0; i < 64 && x + increment != target; ++i)
    x = x + increment < target ? std::nextafter(x, 1e9f) : std::nextafter(x, -1e9f);
  return x;
}

TEST_F(LateScenes, PipesSetUpDrawsTwentyThreeValuesFromTheSharedStream) {
  // Earlier scenes leave the stream anywhere; draw a few to move it on.
  for (int i = 0; i < 7; ++i) demo::rand();
  uint32_t state = randomState();
  auto next = [&state]() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
  };
  pipesLoop.setUp();
  for (int q = 0; q < pipesSparkleCount; ++q) {
    EXPECT_EQ(pipesState.sparkleX[q], float(-10 - q));
    EXPECT_EQ(pipesState.sparklePhase[q], float(next() % 1000)) << q;
  }
  for (int k = 0; k < pipesPipeCount; ++k) EXPECT_EQ(pipesState.pipeAngle[k], float(next() % 1000)) << k;
  EXPECT_EQ(randomState(), state);
  EXPECT_EQ(pipesState.brightness, 0.0f);
  EXPECT_EQ(pipesState.overlayAlpha, 0.0f);
}

TEST_F(LateScenes, PipesSparkleResetsOnlyAboveTen) {
  struct Case {
    float afterIncrement;  // where the step's increment takes the sparkle
    float expected;
  } cases[] = {
      {10.0f, 10.0f},                          // exactly 10 stays for this step
      {std::nextafter(10.0f, 11.0f), -10.0f},  // above 10: back to -10 exactly
      {9.5f, 9.5f},
      {-10.0f, -10.0f},
  };
  musicOrder = 40;
  musicRow = 0;
  for (const Case& c : cases) {
    pipesLoop.setUp();
    float before = oneStepBefore(c.afterIncrement, 0.005f);
    ASSERT_EQ(before + 0.005f, c.afterIncrement);
    pipesState.sparkleX[3] = before;
    pipesLoop.step();
    EXPECT_EQ(pipesState.sparkleX[3], c.expected) << c.afterIncrement;
  }
  // A sparkle left at exactly 10 goes back on the next step.
  pipesLoop.setUp();
  pipesState.sparkleX[0] = 10.0f;
  pipesLoop.step();
  EXPECT_EQ(pipesState.sparkleX[0], -10.0f);
}

// ------------------------------------------------------------ tori: frames

TEST_F(LateScenes, ToriRadiusWrapsOncePerFrameAndOnlyAboveThree) {
  struct Case {
    float before, after;
  } cases[] = {
      {3.0f, 3.0f},  // drawn as 3, mirrored by sin(6)
      {std::nextafter(3.0f, 4.0f), std::nextafter(3.0f, 4.0f) - 3.0f},
      {2.99f, 2.99f},
      {6.5f, 3.5f},  // a long stall: one wrap a frame, the rest next frame
  };
  for (const Case& c : cases) {
    toriLoop.setUp();
    toriState.crossRadius[4] = c.before;
    toriLoop.render();
    EXPECT_EQ(toriState.crossRadius[4], c.after) << c.before;
    // Ticks only add; the wrap waits for the next frame.
    toriLoop.tick();
    EXPECT_EQ(toriState.crossRadius[4], c.after + 0.01f) << c.before;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ------------------------------------------------------------ helix: steps

TEST_F(LateScenes, HelixTickerJumpsFromMinus512To512) {
  struct Case {
    int32_t before, after;
  } cases[] = {
      {0, -4096},
      {-511 * 65536 + 4096, -511 * 65536},  // integer part still -511
      {-511 * 65536, 512 * 65536},          // -511.0625 has integer part -512
      {-512 * 65536 + 4096, 512 * 65536},
      {-513 * 65536, -513 * 65536 - 4096},  // only -512 itself is tested
  };
  musicOrder = 49;
  for (const Case& c : cases) {
    helixLoop.setUp();
    helixState.tickerA = c.before;
    helixState.tickerB = c.before;
    helixLoop.step();
    EXPECT_EQ(helixState.tickerA, c.after) << c.before;
    EXPECT_EQ(helixState.tickerB, c.after) << c.before;
  }
}

TEST_F(LateScenes, HelixTowerStopsAtTheFirstIntegerPartOf94OrLess) {
  struct Case {
    int32_t before, after;
  } cases[] = {
      {350 * 65536, 350 * 65536 - 3072},
      {95 * 65536, 95 * 65536 - 3072},           // moves to 94.95..., then stops
      {95 * 65536 - 3072, 95 * 65536 - 3072},
      {94 * 65536 + 65535, 94 * 65536 + 65535},  // integer part 94: stays
  };
  musicOrder = 49;
  for (const Case& c : cases) {
    helixLoop.setUp();
    helixState.towerY = c.before;
    helixLoop.step();
    EXPECT_EQ(helixState.towerY, c.after) << c.before;
  }
  // From the start it stops with integer part 94 (y = 159) and stays.
  helixLoop.setUp();
  int32_t previous = helixState.towerY;
  int moving = 0;
  for (int i = 0; i < 8000; ++i) {
    helixLoop.step();
    ASSERT_LE(helixState.towerY, previous);
    if (helixState.towerY != previous) ++moving;
    previous = helixState.towerY;
  }
  EXPECT_EQ(fixedWhole(helixState.towerY), 94);
  EXPECT_EQ(moving, (350 - 95) * 65536 / 3072 + 1);
}

TEST_F(LateScenes, HelixTileAtExactly1295ClimbsOnceMore) {
  musicOrder = 49;
  // Find the height from which one step lands exactly on 12.95.
  float start = 12.95f - 0.0042f;
  bool found = false;
  for (int i = 0; i < 200 && !found; ++i) {
    helixLoop.setUp();
    helixState.tileHeight[0] = start;
    helixLoop.step();
    float got = helixState.tileHeight[0];
    if (got == 12.95f) found = true;
    else start = (got == 0.0f || got > 12.95f) ? std::nextafter(start, 0.0f) : std::nextafter(start, 20.0f);
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(helixState.tileHeight[0], 12.95f);
  helixLoop.step();
  EXPECT_EQ(helixState.tileHeight[0], 0.0f);  // not the overshoot
  // The tiles start as a running float sum of 0.35.
  helixLoop.setUp();
  float sum = 0.0f;
  for (int k = 0; k < helixTileCount; ++k, sum += 0.35f) EXPECT_EQ(helixState.tileHeight[k], sum) << k;
}

// ------------------------------------------------------------ credits: steps

TEST_F(LateScenes, CreditsCardRestsAt384) {
  musicOrder = 56;
  musicRow = 0;
  creditsLoop.setUp();
  float previous = creditsState.cardX[0];
  int moves = 0;
  for (int i = 0; i < 5000; ++i) {
    creditsLoop.step();
    if (creditsState.cardX[0] != previous) ++moves;
    ASSERT_LE(creditsState.cardX[0], previous);
    previous = creditsState.cardX[0];
  }
  EXPECT_LE(creditsState.cardX[0], 384.0f);
  EXPECT_GT(creditsState.cardX[0], 384.0f - 0.08f);
  EXPECT_EQ(int(std::ceil(creditsState.cardX[0])), 384);
  EXPECT_NEAR(moves, (641 - 384) / 0.08, 3.0);
  EXPECT_EQ(creditsState.cardX[1], 641.0f);  // before order 58 only card 0 moves
}

// ------------------------------------------------------------ credits: end

uint32_t creditsPosition = 0;
uint32_t fixedCreditsPosition(uint32_t) { return creditsPosition; }

TEST_F(LateScenes, CreditsEndAfter34000MsWhateverTheMusic) {
  struct Case {
    uint32_t position;
    uint32_t fps;
  } cases[] = {
      {orderRow(56, 0), 10},
      {orderRow(61, 40), 15},  // the knot flies on through the near plane
      {orderRow(62, 0), 8},
      {orderRow(70, 3), 12},   // past the last order the scene still runs
  };
  for (const Case& c : cases) {
    platformSetFrameRate(c.fps, 1);
    creditsPosition = c.position;
    scriptPosition(fixedCreditsPosition);
    trace.clear();
    int result = runSceneFor(creditsLoop, 40 * int(c.fps), recordFrame);
    ASSERT_EQ(result, 1) << c.position;
    // Frame f reads the clock where frame f - 1 left it (the virtual clock
    // moves at the swap); the first frame reads the set-up time.
    auto readAt = [](size_t f) { return f == 0 ? creditsState.sceneStart : trace[f - 1].ms; };
    size_t last = trace.size() - 1;
    EXPECT_GT(readAt(last) - creditsState.sceneStart, creditsLengthMs) << c.position;
    EXPECT_LE(readAt(last - 1) - creditsState.sceneStart, creditsLengthMs) << c.position;
    EXPECT_EQ(creditsState.running, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  platformSetFrameRate(60, 1);
}

// ------------------------------------------------------------ whole runs

const std::vector<Probe> pipesProbes = {
    {"brightness", [] { return pipesState.brightness; },
     [](const Seen& s, float b) {
       if (s.order < 43) return rise(b, 1.0f);
       if (s.order == 43 && s.row > 85) return fall(b);
       return 0;
     },
     false, "+0-"},
    {"overlayAlpha", [] { return pipesState.overlayAlpha; },
     [](const Seen& s, float a) {
       if (s.order == 41) return rise(a, 0.8f);
       if (s.order >= 43) return fall(a);
       return 0;
     },
     false, "+0-"},
};

bool pipesBlackChecked = false;
int pipesBlackLit = -1;
void pipesOnFrame(int) {
  // Once everything has faded, colour bytes of slightly negative products
  // must be 0, not wrapped: the band is black.
  if (!pipesBlackChecked && pipesState.brightness <= 0.0f && pipesState.overlayAlpha <= 0.0f) {
    pipesBlackChecked = true;
    renderAgainWith(pipesLoop, {});
    pipesBlackLit = litBandPixels();
  }
}

TEST_F(LateScenes, PipesRunFadesByItsGatesToBlackAndEndsAtOrder44) {
  ASSERT_TRUE(runChainBefore(chainPipes));
  fps = 30;  // the gates do not depend on the frame rate; fewer frames to draw
  platformSetFrameRate(fps, 1);
  uint32_t orderBefore = musicOrder, rowBefore = musicRow;
  pipesBlackChecked = false;
  pipesBlackLit = -1;
  std::vector<Stretch> script = {
      {40, 3000, 0, 95},
      {41, 2500, 0, 95},  // the caption gets half way up...
      {42, 1000, 0, 95},  // ...and holds there
      {43, 1500, 0, 85},  // caption fading, brightness held
      {43, 4500, 86, 95},  // everything fades
      {44, 60000, 0, 0},
  };
  std::vector<int> sheet = {frameAt(300),  frameAt(1500), frameAt(3000), frameAt(4500),
                            frameAt(6000), frameAt(7500), frameAt(8500), frameAt(9800)};
  ASSERT_EQ(runTraced(pipesLoop, pipesProbes, script, sheet, pipesOnFrame), 1);
  writeContactSheet("pipes");
  expectEndedAtOrder(44);
  checkGates(pipesProbes, orderBefore, rowBefore);
  EXPECT_LE(largest(0), 1.0f + 0.0004f);
  EXPECT_GE(smallest(0), -0.0015f);
  EXPECT_LE(largest(1), 0.8f + 0.0002f);
  EXPECT_GE(smallest(1), -0.0002f);
  ASSERT_TRUE(pipesBlackChecked);
  EXPECT_EQ(pipesBlackLit, 0);
}

const std::vector<Probe> toriProbes = {
    {"overlayAlpha", [] { return toriState.overlayAlpha; },
     [](const Seen& s, float a) {
       if (s.order == 44) return rise(a, 0.8f);
       if (s.order >= 46) return fall(a);
       return 0;
     },
     false, "+0-"},
    // Ticks run after the swap and see the position of their own frame.
    {"brightness", [] { return toriState.brightness; },
     [](const Seen& s, float) { return s.ticks > 0 && s.order >= 48 ? -1 : 0; }, true, "0-"},
    // The crosses move on ticks only; a frame without one leaves them.
    {"spinX", [] { return toriState.spinX; }, [](const Seen& s, float) { return s.ticks > 0 ? 1 : 0; }, true,
     "+0"},
};

bool toriEdgeChecked = false;
Rgb toriBottomRow = {0, 0, 0};
bool toriBlackChecked = false;
int toriBlackLit = -1;
void toriOnFrame(int frame) {
  if (frame == 2 && !toriEdgeChecked) {
    // The background quad stops one row short of the band's bottom, which
    // keeps the clear colour (brightness 1 here).
    toriEdgeChecked = true;
    renderAgainWith(toriLoop, {});
    toriBottomRow = pixelAt(20, 414);
  }
  if (!toriBlackChecked && toriState.brightness < -0.05f && toriState.overlayAlpha <= 0.0f) {
    toriBlackChecked = true;
    renderAgainWith(toriLoop, {});
    toriBlackLit = litBandPixels();
  }
  // A stall now and then: the next frame runs all its ticks at once.
  if (frame % 97 == 0) platformAdvanceClock(55);
}

TEST_F(LateScenes, ToriRunFadesByItsGatesAndTicksToBlackAndEndsAtOrder49) {
  ASSERT_TRUE(runChainBefore(chainTori));
  uint32_t orderBefore = musicOrder, rowBefore = musicRow;
  // Frames of 8.3 ms: some see a 10-ms tick, some none.
  fps = 120;
  platformSetFrameRate(fps, 1);
  toriEdgeChecked = toriBlackChecked = false;
  toriBlackLit = -1;
  std::vector<Stretch> script = {
      {44, 4500, 0, 95}, {45, 1000, 0, 95}, {46, 2500, 0, 95},
      {47, 2000, 0, 95}, {48, 2000, 0, 95}, {49, 60000, 0, 0},
  };
  std::vector<int> sheet = {frameAt(200),  frameAt(1500), frameAt(3000), frameAt(4800),
                            frameAt(6500), frameAt(9000), frameAt(10300), frameAt(11000)};
  ASSERT_EQ(runTraced(toriLoop, toriProbes, script, sheet, toriOnFrame), 1);
  writeContactSheet("tori");
  expectEndedAtOrder(49);
  checkGates(toriProbes, orderBefore, rowBefore);
  EXPECT_LE(largest(0), 0.8f + 0.0002f);
  // Every tick adds the same turn: spins follow the 10-ms clock exactly.
  uint32_t ticks = 0;
  for (size_t f = 0; f < trace.size(); ++f) ticks += trace[f].ticks;
  EXPECT_NEAR(toriState.spinX, 0.2 * ticks, 0.002 * ticks);
  EXPECT_NEAR(toriState.spinY, -0.25 * ticks, 0.002 * ticks);
  ASSERT_TRUE(toriEdgeChecked);
  EXPECT_TRUE(sameRgb(toriBottomRow, 70, 93, 76, 1))
      << int(toriBottomRow.r) << "," << int(toriBottomRow.g) << "," << int(toriBottomRow.b);
  ASSERT_TRUE(toriBlackChecked);
  EXPECT_EQ(toriBlackLit, 0);
}

// The tori leave out a caption of alpha 0 and tori whose alpha or colour
// bytes are 0. Run twice on one script, with those draws left out and drawn
// in full, the frames must not differ in a single pixel.
TEST_F(LateScenes, ToriFramesAreTheSameWithHiddenDrawsLeftOut) {
  ASSERT_TRUE(runChainBefore(chainTori));
  fps = 20;
  // The caption rises, then falls to 0 in order 46; in order 48 the tori
  // fade until their alpha bytes are 0.
  const std::vector<Stretch> script = {{44, 1000, 0, 95}, {46, 5000, 0, 95}, {48, 2000, 0, 95}, {49, 60000, 0, 0}};
  std::vector<int> frames;
  for (int f = 1; f <= frameAt(8000); f += 2) frames.push_back(f);
  std::vector<uint32_t> sums[2];
  bool captionGone = false, toriGone = false;
  // Both runs start at the clock and position the chain left (the tick
  // clock's phase decides how many ticks each frame runs); the tori set up
  // all other state they draw with.
  const uint32_t clock = platformTicks(), position = musicPosition;
  for (int run = 0; run < 2; ++run) {
    platformSetFrameRate(fps, 1);
    platformResetVirtualClock(clock);
    musicPosition = position;
    musicOrder = position & 0xFFFF;
    musicRow = position >> 16;
    leaveOutHiddenDraws = run == 0;
    int result = runTraced(toriLoop, {}, script, frames, nullptr);
    leaveOutHiddenDraws = true;
    ASSERT_EQ(result, 1);
    sums[run] = keptFrameSums();
    captionGone = captionGone || toriState.overlayAlpha <= 0.0f;
    toriGone = toriGone || toriState.brightness * 150.0f < 1.0f;
  }
  ASSERT_EQ(sums[0].size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(sums[0][i], sums[1][i]) << "frame " << frames[i];
  EXPECT_TRUE(captionGone);
  EXPECT_TRUE(toriGone);
}

const std::vector<Probe> helixProbes = {
    {"tickerAlpha", [] { return helixState.tickerAlpha; },
     [](const Seen& s, float a) {
       if (s.order >= 51 && s.order <= 54) return rise(a, 1.0f);
       if (s.order == 55) return fall(a);
       return 0;
     },
     true, "+0-"},
    {"helixFade", [] { return helixState.helixFade; },
     [](const Seen& s, float h) {
       if (s.order >= 50 && s.order != 55) return rise(h, 1.0f);
       if (s.order == 55) return fall(h);
       return 0;
     },
     true, "+0-"},
    {"titleFade", [] { return helixState.titleFade; },
     [](const Seen& s, float t) { return s.order < 51 ? rise(t, 1.0f) : fall(t); }, true, "+0-"},
    {"backdropFade", [] { return helixState.backdropFade; },
     [](const Seen& s, float f) {
       if (s.order < 51) return rise(f, 1.0f);
       if (s.order == 55) return fall(f);
       return 0;
     },
     true, "+0-"},
    {"overlayAlpha", [] { return helixState.overlayAlpha; },
     [](const Seen& s, float a) {
       if (s.order == 51) return rise(a, 0.8f);
       if (s.order == 52) return fall(a);
       return 0;
     },
     true, "+0-"},
};

bool helixTowerChecked = false;
Rgb helixAboveTower, helixTowerTop;
int helixJumpsA = 0, helixJumpsB = 0;
int32_t helixLastA = 0, helixLastB = 0;
int32_t helixLowestTower = 0, helixTickerLow = 0, helixTickerHigh = 0;
bool helixTowerRose = false;
void helixOnFrame(int frame) {
  if (frame > 1) {
    if (fixedWhole(helixState.tickerA) > fixedWhole(helixLastA)) ++helixJumpsA;
    if (fixedWhole(helixState.tickerB) > fixedWhole(helixLastB)) ++helixJumpsB;
  }
  helixLastA = helixState.tickerA;
  helixLastB = helixState.tickerB;
  for (int32_t t : {helixState.tickerA, helixState.tickerB}) {
    helixTickerLow = std::min(helixTickerLow, fixedWhole(t));
    helixTickerHigh = std::max(helixTickerHigh, fixedWhole(t));
  }
  if (fixedWhole(helixState.towerY) > helixLowestTower) helixTowerRose = frame > 1;
  helixLowestTower = std::min(helixLowestTower, fixedWhole(helixState.towerY));
  if (!helixTowerChecked && musicOrder == 49 && fixedWhole(helixState.towerY) <= 94 &&
      helixState.titleFade >= 1.0f) {
    // The tower in white over a black backdrop and title: its top row is 159.
    helixTowerChecked = true;
    unsigned int white = plainTexture(255), black = plainTexture(0);
    float spin = helixState.helixSpin;
    renderAgainWith(helixLoop, {{&texture164, white}, {&texture178, black}, {&texture165, black}});
    helixState.helixSpin = spin;
    helixAboveTower = pixelAt(300, 158);
    helixTowerTop = pixelAt(300, 159);
    unsigned int names[2] = {white, black};
    glDeleteTextures(2, names);
  }
}

TEST_F(LateScenes, HelixRunFadesByItsGatesScrollsAndEndsAtOrder56) {
  ASSERT_TRUE(runChainBefore(chainHelix));
  fps = 30;  // the gates do not depend on the frame rate; fewer frames to draw
  platformSetFrameRate(fps, 1);
  helixTowerChecked = false;
  helixJumpsA = helixJumpsB = 0;
  helixLowestTower = 100000;
  helixTickerLow = 100000;
  helixTickerHigh = -100000;
  helixTowerRose = false;
  std::vector<Stretch> script = {
      {49, 6000, 0, 95}, {50, 2500, 0, 95}, {51, 3000, 0, 95}, {52, 3000, 0, 95},
      {53, 500, 0, 95},  {54, 1000, 0, 95}, {55, 3500, 0, 95}, {56, 60000, 0, 0},
  };
  std::vector<int> sheet = {frameAt(1000),  frameAt(3000),  frameAt(6000),  frameAt(8000),
                            frameAt(10000), frameAt(12000), frameAt(15500), frameAt(18000)};
  ASSERT_EQ(runTraced(helixLoop, helixProbes, script, sheet, helixOnFrame), 1);
  writeContactSheet("helix");
  expectEndedAtOrder(56);
  checkGates(helixProbes, 0, 0);
  EXPECT_LE(largest(4), 0.8f + 0.0003f);
  // 19.5 s at 1/16 pixel a millisecond: A (from 0) jumps at 8.2 s, B (from
  // 512) at 16.4 s; neither column leaves -512..512.
  EXPECT_EQ(helixJumpsA, 1);
  EXPECT_EQ(helixJumpsB, 1);
  EXPECT_GE(helixTickerLow, -512);
  EXPECT_LE(helixTickerHigh, 512);
  // The tower rises to integer part 94 (y = 159) and never moves back.
  EXPECT_EQ(helixLowestTower, 94);
  EXPECT_FALSE(helixTowerRose);
  ASSERT_TRUE(helixTowerChecked);
  EXPECT_TRUE(sameRgb(helixAboveTower, 0, 0, 0));
  EXPECT_TRUE(sameRgb(helixTowerTop, 255, 255, 255));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

const std::vector<Probe> creditsProbes = {
    {"brightness", [] { return creditsState.brightness; },
     [](const Seen& s, float b) {
       if (s.order < 62) return rise(b, 1.0f);
       if (s.order == 62) return fall(b);
       return 0;
     },
     true, "+0-"},
    {"cardX0", [] { return creditsState.cardX[0]; },
     [](const Seen& s, float x) { return s.order < 58 && x > 384.0f ? -1 : 0; }, true, "0-"},
    {"cardX1", [] { return creditsState.cardX[1]; },
     [](const Seen& s, float x) { return s.order >= 58 && x > 384.0f ? -1 : 0; }, true, "0-"},
    {"cardX2", [] { return creditsState.cardX[2]; },
     [](const Seen& s, float x) { return (s.order == 60 || s.order == 61) && x > 384.0f ? -1 : 0; }, true,
     "0-"},
    {"cardAlpha0", [] { return creditsState.cardAlpha[0]; },
     [](const Seen& s, float a) { return s.order >= 58 ? fall(a) : 0; }, true, "0-"},
    {"cardAlpha1", [] { return creditsState.cardAlpha[1]; },
     [](const Seen& s, float a) { return s.order == 60 || s.order == 61 ? fall(a) : 0; }, true, "0-"},
    {"cardAlpha2", [] { return creditsState.cardAlpha[2]; },
     [](const Seen& s, float a) { return s.order == 61 && s.row > 10 ? fall(a) : 0; }, true, "0-"},
    {"endAlpha", [] { return creditsState.endAlpha; },
     [](const Seen& s, float a) { return s.order == 61 && s.row > 10 ? rise(a, 1.0f) : 0; }, true, "+0"},
    {"knotOffset", [] { return creditsState.knotOffset; },
     [](const Seen& s, float) { return s.order == 61 && s.row > 10 ? -1 : 0; }, true, "0-"},
};

bool creditsCardChecked = false;
Rgb creditsCardLeft[2], creditsCardBottom[2];
void creditsOnFrame(int) {
  if (!creditsCardChecked && musicOrder < 58 && creditsState.cardX[0] <= 384.0f) {
    // Card 0 in white, everything else black: its left edge is column 384
    // and its bottom row 320.
    creditsCardChecked = true;
    unsigned int white = plainTexture(255), black = plainTexture(0);
    renderAgainWith(creditsLoop, {{&texturesFrom153[0], white},
                                  {&texturesFrom153[1], black},
                                  {&texturesFrom153[2], black},
                                  {&texture156, black},
                                  {&texture140, black},
                                  {&texture149, black}});
    creditsCardLeft[0] = pixelAt(383, 100);
    creditsCardLeft[1] = pixelAt(384, 100);
    creditsCardBottom[0] = pixelAt(500, 320);
    creditsCardBottom[1] = pixelAt(500, 321);
    unsigned int names[2] = {white, black};
    glDeleteTextures(2, names);
  }
}

TEST_F(LateScenes, CreditsRunFadesByItsGatesAndEndsByTime) {
  ASSERT_TRUE(runChainBefore(chainCredits));
  fps = 30;  // the gates do not depend on the frame rate; fewer frames to draw
  platformSetFrameRate(fps, 1);
  creditsCardChecked = false;
  std::vector<Stretch> script = {
      {56, 2000, 0, 95}, {57, 2000, 0, 95}, {58, 2000, 0, 95}, {59, 2000, 0, 95}, {60, 2000, 0, 95},
      {61, 500, 0, 10},  // cards 1 and 2 under way
      {61, 6000, 11, 95},  // the knot flies off, the closing picture fades in
      {62, 60000, 0, 95},
  };
  std::vector<int> sheet = {frameAt(300),   frameAt(2500),  frameAt(5000),  frameAt(9000),
                            frameAt(11000), frameAt(13500), frameAt(16500), frameAt(30000)};
  ASSERT_EQ(runTraced(creditsLoop, creditsProbes, script, sheet, creditsOnFrame), 1);
  writeContactSheet("credits");
  checkGates(creditsProbes, 0, 0);
  for (int k = 0; k < creditsCardCount; ++k) EXPECT_EQ(int(std::ceil(creditsState.cardX[k])), 384) << k;
  // Ends by time with the music in order 62.
  EXPECT_EQ(trace.back().order, 62u);
  EXPECT_EQ(creditsState.running, 0);
  ASSERT_TRUE(creditsCardChecked);
  EXPECT_TRUE(sameRgb(creditsCardLeft[0], 0, 0, 0));
  EXPECT_TRUE(sameRgb(creditsCardLeft[1], 255, 255, 255));
  EXPECT_TRUE(sameRgb(creditsCardBottom[0], 255, 255, 255));
  EXPECT_TRUE(sameRgb(creditsCardBottom[1], 0, 0, 0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
