// Scenes four to six: the gears and streaks on their 10-ms clock, the lit
// knot with its flares, the tube flight with the software tunnel. Each runs
// in virtual mode after the scenes before it, on a scripted music position.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "show/frameloop.h"
#include "show/shell.h"
#include "mesh/library.h"
#include "mesh/tunnel.h"
#include "platform/platform.h"
#include "render/texturebank.h"
#include "scenes/gears.h"
#include "scenes/knot.h"
#include "scenes/scenes.h"
#include "scenes/tube.h"
#include "support/gl_fixture.h"
#include "support/scene_harness.h"

namespace {

const int width = 640, height = 480;
const int gearsIndex = 3, knotIndex = 4, tubeIndex = 5;
// Virtual frames of 1/60 s.
int frameAtMs(int ms) { return ms * 60 / 1000; }

class ScenesB : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!startShowGL(width, height)) GTEST_SKIP() << "no GL";
  }
  void TearDown() override { platformSetFrameRate(60, 1); }
};

// A new frame rate must not move the virtual clock (at most the fraction of
// a millisecond it had reached is dropped).
void setFrameRateKeepingClock(uint32_t num, uint32_t den) {
  uint32_t before = platformTicks();
  platformSetFrameRate(num, den);
  uint32_t after = platformTicks();
  ASSERT_LE(before - after, 1u) << "the new rate moved the clock";
  platformAdvanceClock(before - after);
}

// The shared generator's rule, run on a copy of its state.
int nextRandom(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return int((state >> 16) & 0x7FFF);
}
uint32_t stateAfter(uint32_t state, int draws) {
  for (int i = 0; i < draws; ++i) nextRandom(state);
  return state;
}

// True when every pixel of the letterbox band (rows 65..414) is black.
bool bandIsBlack(const std::vector<unsigned char>& frame, int* firstLit = nullptr) {
  for (int y = 65; y < 415; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &frame[(size_t(y) * width + x) * 3];
      if (p[0] || p[1] || p[2]) {
        if (firstLit) *firstLit = y * width + x;
        return false;
      }
    }
  return true;
}

// ================================================================ gears

struct TickRecord {
  uint32_t ticks;
  uint32_t clockAfter;  // the next frame's clock at its top
  float swingPhase;
  float firstGearAngle;
};
std::vector<TickRecord> tickRecords;

void recordTicks(int frame) {
  if (frame == 5) platformAdvanceClock(600);  // a stall before frame 6
  tickRecords.push_back({tickCount, platformTicks(), gearsState.swingPhase, gearsState.gears[0].angle});
}

TEST_F(ScenesB, GearsTicksFollowTheTenMillisecondClock) {
  ASSERT_TRUE(runChainBefore(gearsIndex));
  setFrameRateKeepingClock(250, 1);  // 4-ms frames: most frames cross no 10-ms boundary
  scriptOrders(24, 1000000);  // order 24 throughout: no caption, fades rising
  tickRecords.clear();
  const int frames = 40;
  std::vector<int> all;
  for (int i = 1; i <= frames; ++i) all.push_back(i);
  keepFrames(all);
  uint32_t clockAtStart = platformTicks();
  runSceneFor(gearsLoop, frames, recordTicks);
  ASSERT_EQ(tickRecords.size(), size_t(frames));
  const auto& pictures = keptFrames();
  ASSERT_EQ(pictures.size(), size_t(frames));

  // Whole 10-ms units since startTick at the top of each frame.
  auto unitAtTop = [&](int n) { return ((n ? tickRecords[n - 1].clockAfter : clockAtStart) - startTick) / 10; };
  int idleFrames = 0;
  for (int n = 0; n < frames; ++n) {
    uint32_t expected = unitAtTop(n) - unitAtTop(n ? n - 1 : 0);
    EXPECT_EQ(tickRecords[n].ticks, expected) << "frame " << n + 1;
    float before = n ? tickRecords[n - 1].swingPhase : 0.0f;
    EXPECT_NEAR(tickRecords[n].swingPhase - before, 1.2f * float(tickRecords[n].ticks),
                1e-3f * float(1 + tickRecords[n].ticks))
        << "frame " << n + 1;
    if (tickRecords[n].ticks != 0) continue;
    ++idleFrames;
    float angleBefore = n ? tickRecords[n - 1].firstGearAngle : 0.0f;
    EXPECT_EQ(tickRecords[n].firstGearAngle, angleBefore) << "frame " << n + 1;
    // Nothing moved after this frame: the next one draws the same picture.
    // (From frame 7 on: frame 7 sends back the streaks the stall carried
    // past z = 15, and the scenes before may leave other state for frame 1.)
    if (n >= 6 && n + 1 < frames)
      EXPECT_TRUE(pictures[n + 1] == pictures[n]) << "frames " << n + 1 << " and " << n + 2 << " differ";
  }
  EXPECT_GT(idleFrames, 10);
  // The frame after the stall runs every missed tick, and the next picture
  // shows the motion.
  EXPECT_GE(tickRecords[5].ticks, 60u);
  EXPECT_FALSE(pictures[6] == pictures[5]);
}

TEST_F(ScenesB, GearsAlphaBytesRiseClampAndFall) {
  gearsLoop.setUp();
  musicOrder = 24;
  // Rising: the gears by half a byte per tick to 255, the streaks by a
  // little over a quarter to 60, where the 240th tick is clamped.
  struct Rise {
    int ticks;
    int32_t gear, streak;
  } rises[] = {
      {1, 0x8000, 0x4002},        {2, 0x10000, 0x8004},       {239, 0x778000, 239 * 0x4002},
      {240, 0x780000, 0x3C0000},  {509, 0xFE8000, 0x3C0000},  {510, 0xFF0000, 0x3C0000},
      {700, 0xFF0000, 0x3C0000},
  };
  int done = 0;
  for (const Rise& r : rises) {
    while (done < r.ticks) {
      gearsLoop.tick();
      ++done;
    }
    EXPECT_EQ(gearsState.gearAlpha, r.gear) << r.ticks << " ticks";
    EXPECT_EQ(gearsState.streakAlpha, r.streak) << r.ticks << " ticks";
  }
  EXPECT_EQ(gearsState.streakAlpha >> 16, 60);
  EXPECT_EQ(gearsState.gearAlpha >> 16, 255);
  EXPECT_EQ(gearsState.backdropLevel, 1.0f);

  // Falling from order 28: gears a whole byte each tick, streaks one byte
  // every second tick, the backdrop to exactly 0.
  musicOrder = 28;
  for (int t = 1; t <= 300; ++t) {
    gearsLoop.tick();
    EXPECT_EQ(gearsState.gearAlpha >> 16, std::max(255 - t, 0)) << t;
    EXPECT_EQ(gearsState.gearAlpha & 0xFFFF, 0) << t;
    EXPECT_EQ(gearsState.streakAlpha >> 16, std::max(60 - (t + 1) / 2, 0)) << t;
    EXPECT_GE(gearsState.backdropLevel, 0.0f);
  }
  EXPECT_EQ(gearsState.gearAlpha, 0);
  EXPECT_EQ(gearsState.streakAlpha, 0);
  EXPECT_EQ(gearsState.backdropLevel, 0.0f);
}

TEST_F(ScenesB, GearsSetUpDrawsInOrderAndSentBackGearsDrawTwoEach) {
  uint32_t before = randomState();
  gearsLoop.setUp();
  EXPECT_EQ(randomState(), stateAfter(before, 1830));

  // Spin, x, y for each gear, then x, y, speed for each streak.
  uint32_t replica = before;
  for (int k = 0; k < gearCount; ++k) {
    int spin = nextRandom(replica) % 1000, x = nextRandom(replica) % 1000, y = nextRandom(replica) % 1000;
    EXPECT_EQ(gearsState.gears[k].spin, 0.8f + 0.002f * float(spin)) << k;
    EXPECT_EQ(gearsState.gears[k].x, 10.0f - 0.02f * float(x)) << k;
    EXPECT_EQ(gearsState.gears[k].y, 2.5f - 0.005f * float(y)) << k;
    EXPECT_EQ(gearsState.gears[k].z, -20.0f - 5.0f * float(k)) << k;
  }
  for (int j : {0, 1, 599}) {
    uint32_t at = stateAfter(before, 30 + 3 * j);
    int x = nextRandom(at) % 1000, y = nextRandom(at) % 1000, speed = nextRandom(at) % 1000;
    EXPECT_EQ(gearsState.streaks[j].x, 10.0f - 0.02f * float(x)) << j;
    EXPECT_EQ(gearsState.streaks[j].y, 10.0f - 0.02f * float(y)) << j;
    EXPECT_NEAR(gearsState.streaks[j].z, -20.0f - 0.1f * float(j), 1e-4f) << j;
    EXPECT_EQ(gearsState.streaks[j].speed, 0.1f + 0.00066666666f * float(speed)) << j;
  }

  // Exactly 15 stays; above 15 goes back by 55 with a new x and y (x drawn
  // first), keeping its spin and angle.
  gearsState.gears[0].z = 15.0f;
  gearsState.gears[3].z = 15.01f;
  gearsState.gears[7].z = 40.0f;
  gearsState.gears[3].angle = 123.0f;
  Gear keep0 = gearsState.gears[0], keep3 = gearsState.gears[3];
  uint32_t beforeRender = randomState();
  gearsLoop.render();
  uint32_t draws = beforeRender;
  int x3 = nextRandom(draws) % 1000, y3 = nextRandom(draws) % 1000;
  int x7 = nextRandom(draws) % 1000, y7 = nextRandom(draws) % 1000;
  EXPECT_EQ(randomState(), draws);
  EXPECT_EQ(std::memcmp(&gearsState.gears[0], &keep0, sizeof(Gear)), 0);
  EXPECT_EQ(gearsState.gears[3].z, 15.01f - 55.0f);
  EXPECT_EQ(gearsState.gears[3].x, 10.0f - 0.02f * float(x3));
  EXPECT_EQ(gearsState.gears[3].y, 2.5f - 0.005f * float(y3));
  EXPECT_EQ(gearsState.gears[3].spin, keep3.spin);
  EXPECT_EQ(gearsState.gears[3].angle, 123.0f);
  EXPECT_EQ(gearsState.gears[7].z, -15.0f);
  EXPECT_EQ(gearsState.gears[7].x, 10.0f - 0.02f * float(x7));
  EXPECT_EQ(gearsState.gears[7].y, 2.5f - 0.005f * float(y7));

  // Streaks above 15 go back by 20 and draw nothing.
  gearsState.streaks[5].z = 15.5f;
  gearsState.streaks[6].z = 15.0f;
  gearsLoop.render();
  EXPECT_EQ(randomState(), draws);
  EXPECT_EQ(gearsState.streaks[5].z, -4.5f);
  EXPECT_EQ(gearsState.streaks[6].z, 15.0f);
}

// Orders 24 to 27 for 1.5 s each, then 3 s of order 28, then 29.
uint32_t gearsScript(uint32_t ms) {
  if (ms < 6000) return 24 + ms / 1500;
  return ms < 9000 ? 28 : 29;
}

Gear previousGears[gearCount];
int gearsSentBack = 0;
uint32_t stateAfterFirstFrame = 0;

void countSendBacks(int frame) {
  if (frame == 1) stateAfterFirstFrame = randomState();
  for (int k = 0; k < gearCount; ++k) {
    if (frame > 1 && gearsState.gears[k].z < previousGears[k].z) ++gearsSentBack;
    previousGears[k] = gearsState.gears[k];
  }
}

TEST_F(ScenesB, GearsWholeSceneDrawsPerSentBackGearAndEndsBlack) {
  ASSERT_TRUE(runChainBefore(gearsIndex));
  scriptPosition(gearsScript);
  gearsSentBack = 0;
  std::vector<int> moments = {1,
                              frameAtMs(700),
                              frameAtMs(1400),
                              frameAtMs(2300),   // order 25: caption rising
                              frameAtMs(3400),
                              frameAtMs(5000),   // order 27
                              frameAtMs(6300),   // order 28: fading
                              frameAtMs(7200)};
  int last = frameAtMs(8900);
  moments.push_back(last);
  keepFrames(moments);
  ASSERT_EQ(runSceneFor(gearsLoop, 2000, countSendBacks), 1);
  EXPECT_EQ(musicOrder, 29u);
  std::string sheet = writeContactSheet("gears");
  EXPECT_FALSE(sheet.empty());

  // The first frame could send none back (the gears start at z <= -20).
  EXPECT_GT(gearsSentBack, 0);
  EXPECT_EQ(randomState(), stateAfter(stateAfterFirstFrame, 2 * gearsSentBack));

  // Gears, streaks, caption and backdrop all at 0 by the end of order 28:
  // the backdrop replaces the clear colour with black.
  const auto& pictures = keptFrames();
  ASSERT_EQ(pictures.size(), moments.size());
  int lit = -1;
  EXPECT_TRUE(bandIsBlack(pictures.back(), &lit)) << "lit pixel at " << lit % width << ", " << lit / width;
  EXPECT_FALSE(bandIsBlack(pictures.front()));
  EXPECT_EQ(gearsState.backdropLevel, 0.0f);
  // Culling is left on for the next scene.
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
}

// ================================================================ knot

TEST_F(ScenesB, KnotLightComesThroughTheLastStreaksMatrixAndTheKnotNeverFades) {
  ASSERT_TRUE(runChainBefore(knotIndex));
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // The gears scene's last streak: a turn about y, its front end's y.
  EXPECT_NEAR(m[5], 1.0f, 1e-6f);
  EXPECT_NEAR(m[1], 0.0f, 1e-6f);
  EXPECT_NEAR(m[13], gearsState.streaks[streakCount - 1].y, 1e-5f) << "not the last streak's matrix";
  const GLfloat local[4] = {0.8f, 0.0f, -3.0f, 1.0f};
  GLfloat expected[4];
  for (int r = 0; r < 4; ++r) {
    expected[r] = 0;
    for (int c = 0; c < 4; ++c) expected[r] += m[c * 4 + r] * local[c];
  }
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));  // so the knot's first 2D layers are culled

  scriptOrders(32, 1000000);  // brightness never rises
  runSceneFor(knotLoop, 2);
  GLfloat position[4];
  glGetLightfv(GL_LIGHT0, GL_POSITION, position);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(position[i], expected[i], 1e-4f) << i;
  EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHT1));

  // With everything else at brightness 0 only the knot, lit by the lights,
  // shows: at the right, nothing on the left.
  if (meshSolmuAse.faceCount == 0) GTEST_SKIP() << "no solmu.ase in data/";
  EXPECT_EQ(knotState.brightness, 0.0f);
  knotState.knotX = 1.6f;
  knotLoop.render();
  std::vector<unsigned char> frame = readFrame(width, height);
  int litLeft = 0, litRight = 0;
  for (int y = 65; y < 415; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &frame[(size_t(y) * width + x) * 3];
      if (p[0] || p[1] || p[2]) (x < 360 ? litLeft : litRight)++;
    }
  EXPECT_EQ(litLeft, 0);
  EXPECT_GT(litRight, 500);
}

struct KnotSample {
  uint32_t order;
  float brightness, knotX;
};
std::vector<KnotSample> knotSamples;
void sampleKnot(int) { knotSamples.push_back({musicOrder, knotState.brightness, knotState.knotX}); }

// Orders 29 to 31 for earlyMs each, then 32 to 34 for 300 ms each.
uint32_t earlyMs = 1000;
uint32_t knotScript(uint32_t ms) {
  if (ms < 3 * earlyMs) return 29 + ms / earlyMs;
  return 32 + std::min<uint32_t>((ms - 3 * earlyMs) / 300, 3);
}

TEST_F(ScenesB, KnotBrightnessStopsShortWhenEarlyOrdersAreShort) {
  ASSERT_TRUE(runChainBefore(knotIndex));
  struct Case {
    uint32_t earlyMs;
    float brightnessLow, brightnessHigh;  // held from order 32 to 34
  } cases[] = {
      {1000, 0.58f, 0.61f},   // 3 s before order 32: 60 % of the way
      {2100, 1.0f, 1.0002f},  // 6.3 s: full, passing 1 by less than one step
  };
  for (const Case& c : cases) {
    knotSamples.clear();
    earlyMs = c.earlyMs;
    scriptPosition(knotScript);
    runSceneFor(knotLoop, frameAtMs(3 * c.earlyMs + 800), sampleKnot);
    const KnotSample* first32 = nullptr;
    for (const KnotSample& s : knotSamples) {
      if (s.order < 32) continue;
      if (!first32) first32 = &s;
      EXPECT_EQ(s.brightness, first32->brightness) << "order " << s.order;
      EXPECT_EQ(s.knotX, first32->knotX) << "order " << s.order;
    }
    ASSERT_NE(first32, nullptr);
    EXPECT_EQ(knotSamples.back().order, 34u);
    EXPECT_GE(first32->brightness, c.brightnessLow) << c.earlyMs;
    EXPECT_LT(first32->brightness, c.brightnessHigh) << c.earlyMs;
    if (c.earlyMs == 1000) {
      // Both moved on the same steps.
      EXPECT_NEAR(first32->knotX, 2.8f - first32->brightness, 1e-3f);
    } else {
      EXPECT_LE(first32->knotX, 1.6f);
      EXPECT_GT(first32->knotX, 1.6f - 0.0002f);
    }
  }
}

TEST_F(ScenesB, KnotStripStopsAtMinus640AndIsPlacedByItsCeiling) {
  knotState = KnotState();
  knotState.stripX = 640.0f;
  musicOrder = 31;
  int steps = 0;
  while (knotState.stripX > -640.0f && steps < 30000) {
    knotLoop.step();
    ++steps;
  }
  EXPECT_LE(knotState.stripX, -640.0f);
  EXPECT_GT(knotState.stripX, -640.0f - 0.07f);
  EXPECT_NEAR(steps, 1280 / 0.07, 50);  // about 18.3 s
  float stopped = knotState.stripX;
  for (int i = 0; i < 1000; ++i) knotLoop.step();
  EXPECT_EQ(knotState.stripX, stopped);

  const struct {
    float x;
    int left;
  } edges[] = {{-0.5f, 0}, {-1.2f, -1}, {0.0f, 0}, {2.1f, 3}, {639.93f, 640}, {-640.02f, -640}};
  for (const auto& e : edges) EXPECT_EQ(stripLeftEdge(e.x), e.left) << e.x;
}

TEST_F(ScenesB, KnotContactSheet) {
  ASSERT_TRUE(runChainBefore(knotIndex));
  scriptOrders(29, 1800);  // orders 29..35, 1.8 s each
  // The set-up's two swaps come first in the harness's swap count.
  std::vector<int> moments;
  for (int ms : {300, 1500, 2900, 4300, 6500, 8500, 10000, 11100, 12400}) moments.push_back(2 + frameAtMs(ms));
  keepFrames(moments);
  ASSERT_EQ(runSceneFor(knotLoop, 1000), 1);
  EXPECT_EQ(musicOrder, 36u);
  EXPECT_FALSE(writeContactSheet("knot").empty());
  EXPECT_EQ(keptFrames().size(), moments.size());
  // Fading during order 35 takes the backdrop and squares to black.
  EXPECT_LE(knotState.brightness, 0.0f);
}

// ================================================================ tube

TEST_F(ScenesB, TubeStripsAndRingsWrapInTheirStep) {
  tubeState = TubeState();
  musicOrder = 36;
  // A start that lands on exactly -64 after one step.
  float exact = -64.0f + 0.08f;
  ASSERT_EQ(exact - 0.08f, -64.0f);
  const struct {
    float before, after;
  } strips[] = {{exact, 448.0f}, {-63.95f, 448.0f}, {-500.0f, 448.0f}, {-63.9f, -63.9f - 0.08f}, {448.0f, 448.0f - 0.08f}};
  const struct {
    float before, after;
  } rings[] = {{-0.005f, -46.5f}, {-0.01f, -46.5f}, {-0.02f, -0.02f + 0.01f}, {-46.5f, -46.5f + 0.01f}, {3.0f, -46.5f}};
  for (int j = 0; j < 5; ++j) tubeState.stripY[j] = strips[j].before;
  for (int j = 0; j < 5; ++j) tubeState.ringDepth[j] = rings[j].before;
  tubeState.tunnelScroll = 0xFFFFF000u;
  tubeLoop.step();
  for (int j = 0; j < 5; ++j) EXPECT_EQ(tubeState.stripY[j], strips[j].after) << "strip from " << strips[j].before;
  for (int j = 0; j < 5; ++j) EXPECT_EQ(tubeState.ringDepth[j], rings[j].after) << "ring from " << rings[j].before;
  // The scroll wraps modulo 2^32; the offset moves one texel every 16 steps.
  EXPECT_EQ(tubeState.tunnelScroll, 0u);
  for (int i = 0; i < 16; ++i) tubeLoop.step();
  EXPECT_EQ(tubeState.tunnelScroll >> 16, 1u);
}

TEST_F(ScenesB, TunnelImageLooksUpTheMapWithAWrappingOffset) {
  // Source texel t holds (t mod 256, t div 256, 90).
  std::vector<unsigned char> source(tunnelImageBytes);
  for (int t = 0; t < 65536; ++t) {
    source[3 * t] = uint8_t(t & 255);
    source[3 * t + 1] = uint8_t(t >> 8);
    source[3 * t + 2] = 90;
  }
  std::vector<uint16_t> map(tunnelMapEntries, 0);
  std::vector<unsigned char> out(tunnelImageBytes);
  const struct {
    int index;
    uint16_t entry;
    uint32_t offset;
    uint16_t texel;
  } cases[] = {
      {128 * 256, 0xFFCE, 0x40, 0x000E},  // wraps past 65535
      {0, 0xFFFF, 1, 0x0000},
      {300, 0x0000, 0xFFFF, 0xFFFF},
      {65535, 0x1234, 0, 0x1234},
      {1000, 0x00FF, 1, 0x0100},  // the low byte carries into the row
  };
  for (const auto& c : cases) {
    map[c.index] = c.entry;
    buildTunnelImage(out.data(), source.data(), map.data(), c.offset);
    EXPECT_EQ(out[3 * c.index], c.texel & 255) << c.index;
    EXPECT_EQ(out[3 * c.index + 1], c.texel >> 8) << c.index;
    EXPECT_EQ(out[3 * c.index + 2], 90) << c.index;
    map[c.index] = 0;
  }

  // The show's own map and image 113: the entry for x = -256, y = 0.
  ASSERT_NE(tunnelMap, nullptr);
  ASSERT_NE(image113Pixels, nullptr);
  ASSERT_EQ(tunnelMap[128 * 256], 0xFFCE);
  buildTunnelImage(out.data(), image113Pixels, tunnelMap, 0x40);
  EXPECT_EQ(std::memcmp(&out[3 * 128 * 256], image113Pixels + 3 * 0x000E, 3), 0);
}

// Orders 36 (2 s), 37 (4 s), 38 (2 s), 39 (6 s, 96 rows), then 40.
uint32_t tubeScript(uint32_t ms) {
  if (ms < 2000) return 36;
  if (ms < 6000) return 37;
  if (ms < 8000) return 38;
  if (ms < 14000) return orderRow(39, (ms - 8000) * 96 / 6000);
  return 40;
}

int ringsAtOrPastViewer = 0, stripsOutOfRange = 0;
int uploadChecked = 0;
void watchTube(int frame) {
  for (float z : tubeState.ringDepth)
    if (z >= 0.0f) ++ringsAtOrPastViewer;
  for (float y : tubeState.stripY)
    if (y <= -64.0f || y > 448.0f) ++stripsOutOfRange;
  if (frame == frameAtMs(4000)) {
    // The texture holds this frame's tunnel image.
    std::vector<unsigned char> expected(tunnelImageBytes), uploaded(tunnelImageBytes);
    buildTunnelImage(expected.data(), image113Pixels, tunnelMap, tubeState.tunnelScroll >> 16);
    glBindTexture(GL_TEXTURE_2D, tubeState.tunnelTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, uploaded.data());
    uploadChecked = expected == uploaded ? 1 : -1;
  }
}

TEST_F(ScenesB, TubeWholeSceneWrapsFadesAndUploadsEachFrame) {
  ASSERT_TRUE(runChainBefore(tubeIndex));
  scriptPosition(tubeScript);
  ringsAtOrPastViewer = stripsOutOfRange = uploadChecked = 0;
  std::vector<int> moments;
  for (int ms : {300, 1800, 3000, 5900, 7500, 9000, 11000, 12500, 13980}) moments.push_back(frameAtMs(ms));
  keepFrames(moments);
  ASSERT_EQ(runSceneFor(tubeLoop, 2000, watchTube), 1);
  EXPECT_EQ(musicOrder, 40u);
  EXPECT_FALSE(writeContactSheet("tube").empty());

  EXPECT_EQ(ringsAtOrPastViewer, 0);
  EXPECT_EQ(stripsOutOfRange, 0);
  EXPECT_EQ(uploadChecked, 1);
  EXPECT_EQ(tubeState.tunnelPixels, nullptr);  // released at the end
  // Rings, strips, tunnel and picture all faded by the end of order 39.
  const auto& pictures = keptFrames();
  ASSERT_EQ(pictures.size(), moments.size());
  int lit = -1;
  EXPECT_TRUE(bandIsBlack(pictures.back(), &lit)) << "lit pixel at " << lit % width << ", " << lit / width;
  EXPECT_LE(tubeState.brightness, 0.0f);
  EXPECT_LE(tubeState.overlayAlpha, 0.0f);
}

}  // namespace
