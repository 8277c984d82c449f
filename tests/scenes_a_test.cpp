// The opening three scenes: the swarm (to order 6), the blob (to order 12)
// and the fogged cross (to order 24). Driven in virtual mode with a scripted
// music position, each after the scenes before it, as in the show.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "show/shell.h"
#include "mesh/library.h"
#include "platform/platform.h"
#include "render/texturebank.h"
#include "scenes/blob.h"
#include "scenes/cross.h"
#include "scenes/scenes.h"
#include "scenes/swarm.h"
#include "support/gl_fixture.h"
#include "support/scene_harness.h"

namespace {

// ------------------------------------------------------------ scripting

// The music position as a list of cues: from ms on (since the script
// started), the position is this one.
struct Cue {
  uint32_t ms;
  uint32_t position;
};
std::vector<Cue> cues;

uint32_t cuedPosition(uint32_t ms) {
  uint32_t position = cues.empty() ? 0 : cues.front().position;
  for (const Cue& cue : cues)
    if (cue.ms <= ms) position = cue.position;
  return position;
}

void playCues(std::vector<Cue> list) {
  cues = std::move(list);
  scriptPosition(cuedPosition);
}

// What each frame saw, taken right after its swap.
struct FrameSeen {
  uint32_t order, row;
  int steps;          // update steps the frame ran
  uint32_t ms;        // clock after the frame: what the next frame's steps read
  uint32_t random;    // state of the shared generator
  uint64_t swaps;     // buffer swaps so far
};
std::vector<FrameSeen> seen;
std::vector<SwarmState> swarmSeen;
std::vector<BlobState> blobSeen;
std::vector<CrossState> crossSeen;
std::function<void(int)> atFrame;

void recordFrame(int frame) {
  seen.push_back({musicOrder, musicRow, stepCounter, demoMs(), randomState(), platformFrameCount()});
  swarmSeen.push_back(swarmState);
  blobSeen.push_back(blobState);
  crossSeen.push_back(crossState);
  if (atFrame) atFrame(frame);
}

int runRecorded(const SceneLoop& loop, int maxFrames) {
  seen.clear();
  swarmSeen.clear();
  blobSeen.clear();
  crossSeen.clear();
  return runSceneFor(loop, maxFrames, recordFrame);
}

const SceneLoop* const openingLoops[3] = {&swarmLoop, &blobLoop, &crossLoop};

// The shared generator's definition, kept apart from the one under test.
uint32_t advanceRandom(uint32_t state, int draws) {
  for (int i = 0; i < draws; ++i) state = state * 214013u + 2531011u;
  return state;
}
int drawFrom(uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return int((*state >> 16) & 0x7FFF);
}

// What the scenes do runs at a small size, where frames cost little; what
// they show runs at the show's sizes (OpeningPictures).
class OpeningScenes : public ::testing::Test {
 protected:
  int width = 160, height = 120;
  void SetUp() override {
    atFrame = nullptr;
    cues.clear();
    restart();
  }
  // A fresh run: clock, random stream and music position restarted.
  void restart() { ASSERT_TRUE(startShowGL(width, height)); }
  void TearDown() override {
    atFrame = nullptr;
    keepFrames({});
    platformSetFrameRate(60, 1);
  }
  // Runs the scenes before this one on a fast script. The blob runs past
  // its 2.5-s flash, as it always does in the show: the flash switches
  // texturing off, and the cross relies on finding it on.
  void startAt(int scene) {
    ASSERT_TRUE(runChainBefore(scene < 2 ? scene : 1));
    if (scene < 2) return;
    platformSetFrameRate(20, 1);
    playCues({{0, orderRow(6, 0)}, {3000, orderRow(12, 0)}});
    ASSERT_EQ(runSceneFor(blobLoop, 10000), 1);
    platformSetFrameRate(60, 1);
  }
};

class OpeningPictures : public OpeningScenes {
 protected:
  void SetUp() override {
    width = 640;
    height = 480;
    OpeningScenes::SetUp();
  }
};

// ------------------------------------------------------------ random stream

TEST_F(OpeningScenes, DrawNineHundredTwoPerFrameAndThreeHundredFromTheSharedStream) {
  // The swarm's 900 set-up draws are the first of the run: the generator
  // starts at 41, 18467, 6334.
  uint32_t reference = 1;
  const int firstDraws[3] = {drawFrom(&reference), drawFrom(&reference), drawFrom(&reference)};
  EXPECT_EQ(firstDraws[0], 41);
  EXPECT_EQ(firstDraws[1], 18467);
  EXPECT_EQ(firstDraws[2], 6334);

  playCues({{0, orderRow(5, 0)}, {300, orderRow(6, 0)}});
  ASSERT_EQ(runRecorded(swarmLoop, 1000), 1);
  for (const FrameSeen& frame : seen) EXPECT_EQ(frame.random, advanceRandom(1, 900));

  // The blob draws twice a frame, also in frames where no time passed.
  uint32_t atBlob = randomState();
  platformSetFrameRate(5000, 1);  // most frames take no whole millisecond
  playCues({{0, orderRow(6, 0)}, {10, orderRow(12, 0)}});
  ASSERT_EQ(runRecorded(blobLoop, 1000), 1);
  int idleFrames = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].random, advanceRandom(atBlob, 2 * int(i + 1))) << "frame " << i + 1;
    if (i > 0 && seen[i].ms == seen[i - 1].ms) ++idleFrames;
  }
  EXPECT_GT(idleFrames, 10);

  // The cross draws 300 at set-up, three a particle in the order x, y, z,
  // and none in its frames.
  platformSetFrameRate(60, 1);
  uint32_t atCross = randomState();
  playCues({{0, orderRow(12, 0)}, {200, orderRow(24, 0)}});
  ASSERT_EQ(runRecorded(crossLoop, 1000), 1);
  for (const FrameSeen& frame : seen) EXPECT_EQ(frame.random, advanceRandom(atCross, 300));
  uint32_t stream = atCross;
  for (int i = 0; i < crossParticleCount; ++i) {
    float x = float(1.0 - 0.002 * (drawFrom(&stream) % 1000));
    float y = float(1.0 - 0.002 * (drawFrom(&stream) % 1000));
    drawFrom(&stream);
    EXPECT_EQ(crossState.particles[i].x, x) << i;
    EXPECT_EQ(crossState.particles[i].y, y) << i;
  }
}

TEST_F(OpeningScenes, SwarmShapeComesFromTheFirstDraws) {
  playCues({{0, orderRow(0, 0)}});
  ASSERT_EQ(runRecorded(swarmLoop, 1), 0);
  ASSERT_NE(swarmState.swarmBase, nullptr);
  EXPECT_EQ(swarmState.swarmBase[0].x, float(sin(41.0)));
  EXPECT_EQ(swarmState.swarmBase[0].y, float(sin(18467.0)));
  EXPECT_EQ(swarmState.swarmBase[0].z, float(sin(6334.0)));
  for (int i = 0; i < swarmSize; ++i) {
    const MeshVertex& base = swarmState.swarmBase[i];
    EXPECT_TRUE(base.u == 0 && base.v == 0 && std::fabs(base.x) <= 1 && std::fabs(base.y) <= 1 &&
                std::fabs(base.z) <= 1)
        << i;
  }
  // The phases are spread by 0.1256616 a sprite and move together.
  for (int i = 1; i < swarmSize; ++i)
    EXPECT_NEAR(swarmState.swarmPhase[i] - swarmState.swarmPhase[i - 1], 0.1256616, 2e-5) << i;
  // Every sprite breathes along its own direction, between 0.5 and 3.5
  // times its base vector.
  for (int i = 0; i < swarmSize; ++i) {
    const MeshVertex& base = swarmState.swarmBase[i];
    const MeshVertex& pos = swarmState.swarmPos[i];
    if (std::fabs(base.x) < 0.01f) continue;
    double scale = pos.x / base.x;
    EXPECT_GE(scale, 0.5 - 1e-5) << i;
    EXPECT_LE(scale, 3.5 + 1e-5) << i;
    EXPECT_NEAR(pos.y, scale * base.y, 1e-4) << i;
    EXPECT_NEAR(pos.z, scale * base.z, 1e-4) << i;
  }
}

// ------------------------------------------------------------ the swarm

TEST_F(OpeningScenes, SwarmPicturesFollowTheClockAtFifteenAndTwentyFiveSeconds) {
  // One step a frame, so each frame's change shows what its one step did at
  // the time it read. The clock jumps close to each gate and the fades are
  // set mid-way, where both directions show.
  platformSetFrameRate(1000, 1);
  playCues({{0, orderRow(0, 0)}});
  struct Sample {
    uint32_t t;  // what the frame's step read
    float picture1, picture2;
    int steps;
  };
  std::vector<Sample> samples;
  atFrame = [&](int) {
    uint32_t now = demoMs();
    if (now < 14995) {
      platformAdvanceClock(14995 - now);
    } else if (now >= 15005 && now < 24995) {
      platformAdvanceClock(24995 - now);
    } else if (now >= 25005) {
      platformPostQuit(0);
    }
    now = demoMs();
    // The frame after a jump starts mid-way again.
    if (seen.back().steps > 1) {
      swarmState.picture1Fade = 0.5f;
      swarmState.picture2Fade = 0.5f;
    }
    samples.push_back({now, swarmState.picture1Fade, swarmState.picture2Fade, 0});
    if (samples.size() > 1) samples.back().steps = seen.back().steps;
  };
  ASSERT_EQ(runRecorded(swarmLoop, 200), 0);

  struct Case {
    uint32_t t;
    double picture1, picture2;  // change in that one step
  };
  const Case cases[] = {
      {14998, 0.0001, 0}, {14999, 0.0001, 0},  {15000, -0.0001, 0.0002}, {15001, -0.0002, 0.0002},
      {24998, -0.0002, 0.0002}, {24999, -0.0002, 0.0002}, {25000, -0.0002, -0.0002}, {25001, -0.0002, -0.0002},
  };
  for (const Case& c : cases) {
    bool found = false;
    for (size_t i = 1; i < samples.size(); ++i) {
      // Sample i's values come from the step that read sample i-1's clock.
      if (samples[i - 1].t != c.t || samples[i].steps != 1) continue;
      found = true;
      EXPECT_NEAR(samples[i].picture1 - samples[i - 1].picture1, c.picture1, 1e-6) << "t " << c.t;
      EXPECT_NEAR(samples[i].picture2 - samples[i - 1].picture2, c.picture2, 1e-6) << "t " << c.t;
    }
    EXPECT_TRUE(found) << "no one-step frame at t " << c.t;
  }
}

TEST_F(OpeningScenes, SwarmAddsOneSpriteAFrameHoweverLongTheStall) {
  playCues({{0, orderRow(0, 0)}});
  std::vector<uint32_t> addedAt;
  int stallFrame = 30, capFrame = 60;
  atFrame = [&](int frame) {
    if (frame == stallFrame) platformAdvanceClock(5000);
    if (frame == capFrame) {
      swarmState.swarmCount = swarmSize - 1;
      platformAdvanceClock(200);
    }
    if (frame == capFrame + 2) platformAdvanceClock(200);
  };
  ASSERT_EQ(runRecorded(swarmLoop, capFrame + 4), 0);

  // Before the stall: sprites come more than 100 ms apart, one at a time.
  int count = 0;
  for (int i = 0; i < stallFrame; ++i) {
    int added = swarmSeen[i].swarmCount - count;
    ASSERT_TRUE(added == 0 || added == 1) << "frame " << i + 1;
    if (added) addedAt.push_back(uint32_t(swarmSeen[i].lastCountTick));
    count = swarmSeen[i].swarmCount;
  }
  ASSERT_GE(addedAt.size(), 3u);
  for (size_t i = 1; i < addedAt.size(); ++i) EXPECT_GT(addedAt[i] - addedAt[i - 1], 100u);

  // Five seconds of stall add one sprite, and the next frame none.
  int before = swarmSeen[stallFrame - 1].swarmCount;
  EXPECT_GE(seen[stallFrame].steps, 5000);
  EXPECT_EQ(swarmSeen[stallFrame].swarmCount, before + 1);
  EXPECT_EQ(swarmSeen[stallFrame + 1].swarmCount, before + 1);

  // The count stops at 300.
  EXPECT_EQ(swarmSeen[capFrame].swarmCount, swarmSize);
  EXPECT_EQ(swarmSeen[capFrame + 2].swarmCount, swarmSize);
  EXPECT_GT(uint32_t(swarmSeen[capFrame + 2].lastCountTick), uint32_t(swarmSeen[capFrame].lastCountTick));
}

// A clock that moves on at every reading, so two readings never agree.
uint32_t ticksNow = 0;
std::vector<uint32_t> ticksRead;
uint32_t tickOnEveryReading() {
  ticksRead.push_back(ticksNow);
  return ticksNow++;
}

TEST_F(OpeningScenes, SwarmCountsSpritesFromTheReadingThatStartsTheFrameClock) {
  playCues({{0, orderRow(0, 0)}});
  static size_t readsInSetUp;
  static int countTickAtFirstStep;
  SceneLoop loop = swarmLoop;
  loop.setUp = [] {
    swarmLoop.setUp();
    readsInSetUp = ticksRead.size();
  };
  loop.step = [] {
    if (countTickAtFirstStep < 0) countTickAtFirstStep = swarmState.lastCountTick;
    swarmLoop.step();
  };
  countTickAtFirstStep = -1;
  ticksRead.clear();
  ticksNow = platformTicks();
  platformSetTickSource(tickOnEveryReading);
  // One frame only: every reading in the steps makes the next frame longer.
  int result = runSceneFor(loop, 1);
  platformSetTickSource(nullptr);
  ASSERT_EQ(result, 0);

  // The first reading after the set-up starts lastFrameTick; the sprite
  // clock starts from that same reading, not one of its own.
  ASSERT_GT(ticksRead.size(), readsInSetUp);
  EXPECT_EQ(countTickAtFirstStep, int(ticksRead[readsInSetUp] - startTick));
}

TEST_F(OpeningScenes, SwarmMusicGatesReadThePreviousFramesPosition) {
  playCues({{0, orderRow(3, 0)}, {500, orderRow(4, 0)}, {1500, orderRow(5, 0)}, {2500, orderRow(6, 0)}});
  ASSERT_EQ(runRecorded(swarmLoop, 1000), 1);

  auto firstFrameReading = [&](uint32_t order) {
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i].order == order) return int(i);
    return -1;
  };
  int at4 = firstFrameReading(4), at5 = firstFrameReading(5);
  ASSERT_GT(at4, 0);
  ASSERT_GT(at5, at4);
  ASSERT_LT(at5 + 1, int(seen.size()));

  // The frame that reads order 4 has already run its steps: nothing moves
  // yet. The next frame moves in all of its steps.
  EXPECT_EQ(swarmSeen[at4].swarmDepth, 10.0f);
  EXPECT_EQ(swarmSeen[at4].swarmShiftX, 0.0f);
  int steps = seen[at4 + 1].steps;
  EXPECT_NEAR(swarmSeen[at4 + 1].swarmDepth, 10.0 - 0.005 * steps, 1e-4);
  EXPECT_NEAR(swarmSeen[at4 + 1].swarmShiftX, 0.0012 * steps, 1e-5);
  EXPECT_NEAR(swarmSeen[at4 + 1].swarmShiftY, 0.0005 * steps, 1e-5);

  // Order 4 alone leaves the white cover; order 5 starts it a frame late.
  EXPECT_EQ(swarmSeen[at5].whiteFade, 0.0f);
  EXPECT_NEAR(swarmSeen[at5 + 1].whiteFade, 0.0004 * seen[at5 + 1].steps, 1e-6);
}

// ------------------------------------------------------------ the blob

TEST_F(OpeningScenes, BlobFadeToBlackReadsTheFramesOwnPosition) {
  struct Case {
    uint32_t order, row;
    bool fades;
  };
  const Case cases[] = {{9, 90, false}, {10, 0, false}, {10, 32, false}, {10, 33, true}, {11, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " row " << c.row);
    restart();
    startAt(1);
    playCues({{0, orderRow(c.order, c.row)}});
    ASSERT_EQ(runRecorded(blobLoop, 2), 0);
    // Already the first frame's one step sees the frame's own position.
    EXPECT_EQ(seen[0].steps, 1);
    EXPECT_EQ(blobSeen[0].brightness, c.fades ? 1.0f - 0.0004f : 1.0f);
    int steps = seen[0].steps + seen[1].steps;
    EXPECT_NEAR(blobSeen[1].brightness, c.fades ? 1.0 - 0.0004 * steps : 1.0, 1e-5);
    // The flash fades whatever the position.
    EXPECT_NEAR(blobSeen[1].fadeAlpha, 1.0 - 0.0004 * steps, 1e-5);
  }
}

TEST_F(OpeningScenes, BlobRipplesEightVerticesAPhase) {
  // A strip of 24 vertices at height 0: the ripple only adds, 0 to 1, and
  // vertices j and j + 1 share a phase unless j + 1 is a multiple of 8.
  std::vector<MeshVertex> flat(24);
  for (int j = 0; j < 24; ++j) flat[j] = {0.25f, 0.5f, float(j), 0.0f, -float(j)};
  TriMesh grid = {24, 0, flat.data(), nullptr};
  std::vector<MeshVertex> work(24);
  rippleGrid(grid, work.data(), 0.3f, 1.1f, 20.0f);
  for (int j = 0; j < 24; ++j) {
    EXPECT_EQ(work[j].u, 0.25f);
    EXPECT_EQ(work[j].x, float(j));
    EXPECT_EQ(work[j].z, -float(j));
    EXPECT_GE(work[j].y, 0.0f);
    EXPECT_LE(work[j].y, 1.0f);
  }
  EXPECT_EQ(work[7].y, work[0].y);
  EXPECT_NE(work[8].y, work[7].y);
  EXPECT_EQ(work[15].y, work[8].y);
  EXPECT_NE(work[16].y, work[15].y);
}

// ------------------------------------------------------------ the cross

TEST_F(OpeningScenes, CrossGatesReadTheFramesOwnPosition) {
  // Per step, by the order the frame reads.
  struct Case {
    uint32_t order;
    double brightness, skyRed, skyBlue, sink, caption1, caption2;
  };
  const Case cases[] = {
      {13, 0.0002, 0.000134, 0.000098, -0.003, 0.0002, 0},
      {14, 0.0002, 0.000134, 0.000098, -0.003, 0, 0},
      {18, 0.0002, 0.000134, 0.000098, -0.003, -0.0004, 0.0002},
      {19, 0.0002, 0.000134, 0.000098, -0.003, -0.0004, 0},
      {20, 0, 0, 0, 0, -0.0004, 0},
      {21, -0.0002, -0.000134, -0.000098, 0.002, -0.0004, 0},
      {23, -0.0002, -0.000134, -0.000098, 0.002, -0.0004, -0.0004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order);
    restart();
    startAt(2);
    playCues({{0, orderRow(c.order, 0)}});
    // Mid-way values, where every fade can go either way.
    atFrame = [](int frame) {
      if (frame != 1) return;
      crossState.brightness = 0.5f;
      crossState.skyRed = crossState.skyBlue = 0.3f;
      crossState.sink = 5.0f;
      crossState.caption1Alpha = crossState.caption2Alpha = 0.3f;
    };
    ASSERT_EQ(runRecorded(crossLoop, 2), 0);
    const CrossState& a = crossSeen[0];
    const CrossState& b = crossSeen[1];
    // The first frame already acted on its own position.
    if (c.brightness > 0) EXPECT_GT(a.brightness, 0.0f);
    if (c.brightness == 0) EXPECT_EQ(a.brightness, 0.0f);
    int steps = seen[1].steps;
    ASSERT_GT(steps, 1);
    EXPECT_NEAR(b.brightness - 0.5, c.brightness * steps, 1e-5);
    EXPECT_NEAR(b.skyRed - 0.3, c.skyRed * steps, 1e-5);
    EXPECT_NEAR(b.skyBlue - 0.3, c.skyBlue * steps, 1e-5);
    EXPECT_NEAR(b.sink - 5.0, c.sink * steps, 1e-4);
    EXPECT_NEAR(b.caption1Alpha - 0.3, c.caption1 * steps, 1e-5);
    EXPECT_NEAR(b.caption2Alpha - 0.3, c.caption2 * steps, 1e-5);
    atFrame = nullptr;
  }
}

// Largest float below which adding 0.01f gives exactly target.
float beforeStep(float target) {
  float z = target - 0.01f;
  for (int i = 0; i < 8 && z + 0.01f != target; ++i) z = std::nextafter(z, z + 0.01f < target ? 100.0f : -100.0f);
  return z;
}

TEST_F(OpeningScenes, CrossParticlesWrapOnlyAboveTwentyFive) {
  startAt(2);
  platformSetFrameRate(1000, 1);  // one step a frame
  playCues({{0, orderRow(14, 0)}});
  const float atLimit = beforeStep(25.0f);
  ASSERT_EQ(atLimit + 0.01f, 25.0f);
  atFrame = [&](int frame) {
    if (frame != 1) return;
    crossState.particles[0].z = atLimit;  // 25 after the next step: stays
    crossState.particles[1].z = 25.0f;    // 25.01: wraps
    crossState.particles[2].z = 49.99f;   // 50: wraps to 0
  };
  ASSERT_EQ(runRecorded(crossLoop, 2), 0);
  ASSERT_EQ(seen[1].steps, 1);
  // Particles that start above 25 wrap in the first frame, before they are
  // drawn, and the wrap is stored.
  for (int i = 0; i < crossParticleCount; ++i) EXPECT_LE(crossSeen[0].particles[i].z, 25.0f) << i;
  EXPECT_EQ(crossSeen[1].particles[0].z, 25.0f);
  EXPECT_NEAR(crossSeen[1].particles[1].z, -24.99, 1e-5);
  EXPECT_NEAR(crossSeen[1].particles[2].z, 0.0, 1e-5);
}

// ------------------------------------------------------------ all three

TEST_F(OpeningScenes, FadesStopWithinOneIncrementOfTheirLimits) {
  // The whole opening at 10 frames a second, each fade given time to finish.
  platformSetFrameRate(10, 1);
  playCues({{0, orderRow(4, 0)}, {4000, orderRow(5, 0)}, {7000, orderRow(6, 0)}});
  ASSERT_EQ(runRecorded(swarmLoop, 10000), 1);
  const SwarmState swarm = swarmSeen.back();
  const SwarmState swarmBefore = swarmSeen[swarmSeen.size() - 2];

  playCues({{0, orderRow(6, 0)}, {3000, orderRow(10, 33)}, {6000, orderRow(12, 0)}});
  ASSERT_EQ(runRecorded(blobLoop, 10000), 1);
  const BlobState blob = blobSeen.back();
  const BlobState blobBefore = blobSeen[blobSeen.size() - 2];

  playCues({{0, orderRow(13, 0)}, {4000, orderRow(18, 0)}, {8000, orderRow(19, 0)}, {12000, orderRow(20, 0)},
            {13000, orderRow(23, 0)}, {19000, orderRow(24, 0)}});
  // The last two frames of each order.
  std::vector<CrossState> atOrderEnd, beforeOrderEnd;
  uint32_t lastOrder = 13;
  atFrame = [&](int) {
    if (musicOrder != lastOrder) {
      atOrderEnd.push_back(crossSeen[crossSeen.size() - 2]);
      beforeOrderEnd.push_back(crossSeen[crossSeen.size() - 3]);
    }
    lastOrder = musicOrder;
  };
  ASSERT_EQ(runRecorded(crossLoop, 10000), 1);
  ASSERT_EQ(atOrderEnd.size(), 5u);
  atOrderEnd.push_back(crossSeen.back());
  beforeOrderEnd.push_back(crossSeen[crossSeen.size() - 2]);
  const CrossState &after13 = atOrderEnd[0], &before13 = beforeOrderEnd[0];
  const CrossState &after18 = atOrderEnd[1], &before18 = beforeOrderEnd[1];
  const CrossState &after19 = atOrderEnd[2], &before19 = beforeOrderEnd[2];
  const CrossState& after20 = atOrderEnd[3];
  const CrossState &after23 = atOrderEnd[5], &before23 = beforeOrderEnd[5];

  struct Case {
    const char* what;
    float value, before;  // at the end, a frame before the end
    float limit, rate;    // rate < 0: falling towards the limit
  };
  const Case cases[] = {
      {"swarm whiteFade", swarm.whiteFade, swarmBefore.whiteFade, 1.0f, 0.0004f},
      {"swarm swarmShiftX", swarm.swarmShiftX, swarmBefore.swarmShiftX, 4.2f, 0.0012f},
      {"swarm swarmShiftY", swarm.swarmShiftY, swarmBefore.swarmShiftY, 1.5f, 0.0005f},
      {"swarm swarmDepth", swarm.swarmDepth, swarmBefore.swarmDepth, -5.0f, -0.005f},
      {"blob fadeAlpha", blob.fadeAlpha, blobBefore.fadeAlpha, 0.0f, -0.0004f},
      {"blob brightness", blob.brightness, blobBefore.brightness, 0.0f, -0.0004f},
      {"cross caption1Alpha up", after13.caption1Alpha, before13.caption1Alpha, 0.6f, 0.0002f},
      {"cross caption1Alpha down", after18.caption1Alpha, before18.caption1Alpha, 0.0f, -0.0004f},
      {"cross caption2Alpha up", after18.caption2Alpha, before18.caption2Alpha, 0.6f, 0.0002f},
      {"cross brightness up", after19.brightness, before19.brightness, 1.0f, 0.0002f},
      {"cross skyRed up", after19.skyRed, before19.skyRed, 0.67f, 0.000134f},
      {"cross skyGreen up", after19.skyGreen, before19.skyGreen, 0.7f, 0.00014f},
      {"cross skyBlue up", after19.skyBlue, before19.skyBlue, 0.49f, 0.000098f},
      {"cross sink", after19.sink, before19.sink, 0.0f, -0.003f},
      {"cross brightness down", after23.brightness, before23.brightness, 0.0f, -0.0002f},
      {"cross skyRed down", after23.skyRed, before23.skyRed, 0.0f, -0.000134f},
      {"cross skyGreen down", after23.skyGreen, before23.skyGreen, 0.0f, -0.00014f},
      {"cross skyBlue down", after23.skyBlue, before23.skyBlue, 0.0f, -0.000098f},
      {"cross caption2Alpha down", after23.caption2Alpha, before23.caption2Alpha, 0.0f, -0.0004f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value, c.before) << "still moving";
    if (c.rate > 0) {
      EXPECT_GE(c.value, c.limit);
      EXPECT_LT(c.value, c.limit + c.rate);
    } else {
      EXPECT_LE(c.value, c.limit);
      EXPECT_GT(c.value, c.limit + c.rate);
    }
  }
  // Order 20 holds everything but the first caption.
  EXPECT_EQ(after20.brightness, after19.brightness);
  EXPECT_EQ(after20.skyRed, after19.skyRed);
  EXPECT_EQ(after20.sink, after19.sink);
  // Past order 20 the cross sinks without end, 2 units a second.
  EXPECT_NEAR(after23.sink - after20.sink, 0.002 * 6000, 0.5);
  // The material's highlight keeps its blue at 1.
  EXPECT_EQ(after23.materialSpecular[2], 1.0f);
  EXPECT_EQ(after23.materialSpecular[0], after23.brightness);
  EXPECT_EQ(after23.materialShininess, 50.0f * after23.brightness);
  // The fade ends just below zero here; the GL, which takes no negative
  // shininess, must not have been given one.
  EXPECT_LT(after23.brightness, 0.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OpeningScenes, EachSceneEndsInTheFrameThatReadsItsEndOrder) {
  for (int scene = 0; scene < 3; ++scene) {
    const SceneLoop& loop = *openingLoops[scene];
    SCOPED_TRACE(loop.name);
    restart();
    startAt(scene);
    uint32_t end = loop.endOrder;
    playCues({{0, orderRow(end - 1, 60)}, {500, orderRow(end, 0)}});
    ASSERT_EQ(runRecorded(loop, 1000), 1);
    ASSERT_GE(seen.size(), 20u);
    EXPECT_EQ(seen.back().order, end);
    for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_LT(seen[i].order, end) << "frame " << i + 1;
  }
  EXPECT_EQ(swarmLoop.endOrder, 6u);
  EXPECT_EQ(blobLoop.endOrder, 12u);
  EXPECT_EQ(crossLoop.endOrder, 24u);
  // The arrays of the first two are released at their end.
  EXPECT_EQ(swarmState.swarmBase, nullptr);
  EXPECT_EQ(swarmState.swarmPhase, nullptr);
  EXPECT_EQ(blobState.gridWork, nullptr);
}

TEST_F(OpeningScenes, QuitMessageLeavesEachSceneAtOnce) {
  for (int scene = 0; scene < 3; ++scene) {
    const SceneLoop& loop = *openingLoops[scene];
    SCOPED_TRACE(loop.name);
    restart();
    startAt(scene);
    playCues({{0, orderRow(loop.endOrder - 1, 0)}});
    uint64_t swapsBefore = platformFrameCount();
    // The harness posts the quit message after the third frame's swap.
    EXPECT_EQ(runRecorded(loop, 3), 0);
    ASSERT_EQ(seen.size(), 3u);
    // Nothing drawn after it; the cross swaps once more in its set-up.
    EXPECT_EQ(platformFrameCount() - swapsBefore, 3u + (scene == 2 ? 1u : 0u));
    EXPECT_EQ(platformFrameCount(), seen.back().swaps);
    // Nothing more drawn from the generator either.
    EXPECT_EQ(randomState(), seen.back().random);
    // Returning on the quit message releases nothing.
    if (scene == 0) EXPECT_NE(swarmState.swarmBase, nullptr);
  }
}

// ------------------------------------------------------------ pictures

// Counts the pixels of rows [top, bottom) that fail the test.
int countPixels(const std::vector<unsigned char>& rgb, int width, int top, int bottom,
                bool (*fails)(const unsigned char*)) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < width; ++x)
      if (fails(&rgb[(size_t(y) * width + x) * 3])) ++n;
  return n;
}
bool notWhite(const unsigned char* p) { return p[0] < 255 || p[1] < 255 || p[2] < 255; }
bool nearlyWhiteFails(const unsigned char* p) { return p[0] < 250 || p[1] < 250 || p[2] < 250; }

// Pixels of rows [top, bottom) that differ between two frames.
int differingPixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int width, int top,
                    int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < width; ++x) {
      size_t i = (size_t(y) * width + x) * 3;
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++n;
    }
  return n;
}

// First and one-past-last screen row of the letterbox band.
void bandRows(int width, int height, int* top, int* bottom) {
  if (width == 640) {
    *top = 65;
    *bottom = 415;
  } else {
    ASSERT_EQ(width, 1024);
    *top = height - 104 - 560;
    *bottom = height - 104;
  }
}

TEST_F(OpeningPictures, SwarmWhiteCoverFillsTheBandAndNothingElse) {
  const int sizes[2][2] = {{640, 480}, {1024, 768}};
  for (const auto& size : sizes) {
    int w = size[0], h = size[1];
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    ASSERT_TRUE(startShowGL(w, h));
    platformSetFrameRate(20, 1);
    playCues({{0, orderRow(3, 0)}, {500, orderRow(5, 0)}, {4000, orderRow(6, 0)}});
    keepFrames({8, 70});  // at 0.4 s, before the cover; at 3.5 s, full cover
    ASSERT_EQ(runRecorded(swarmLoop, 1000), 1);
    ASSERT_EQ(keptFrames().size(), 2u);
    ASSERT_GE(swarmSeen[69].whiteFade, 1.0f);
    int top = 0, bottom = 0;
    bandRows(w, h, &top, &bottom);
    const std::vector<unsigned char>& before = keptFrames()[0];
    const std::vector<unsigned char>& white = keptFrames()[1];
    EXPECT_GT(countPixels(before, w, top, bottom, notWhite), w * (bottom - top) / 2);
    EXPECT_EQ(countPixels(white, w, top, bottom, notWhite), 0);
    // Outside the band nothing changes.
    EXPECT_EQ(differingPixels(before, white, w, 0, top), 0);
    EXPECT_EQ(differingPixels(before, white, w, bottom, h), 0);
    writeContactSheet("scenes_a_white_cover_" + std::to_string(w));
  }
  restart();
}

// The swarm leaves out layers of alpha 0 and everything under a full white
// cover, and draws near sprites without their texture's mipmaps. Run twice
// on one script, with those shortcuts and without, its frames must not
// differ in a single pixel, nor may a later frame miss state that a
// left-out draw would have set.
TEST_F(OpeningPictures, SwarmFramesAreTheSameWithItsShortcuts) {
  std::vector<int> frames;
  for (int f = 1; f <= 100; f += 2) frames.push_back(f);
  std::vector<uint32_t> sums[2];
  for (int run = 0; run < 2; ++run) {
    restart();
    leaveOutHiddenDraws = nearSpritesSkipMipmaps = run == 0;
    platformSetFrameRate(20, 1);
    // Order 3 for half a second (picture 2 still at 0), then a jump to 21.5 s
    // (picture 1 faded out), the white cover from order 5, the end at order 6.
    playCues({{0, orderRow(3, 0)}, {22000, orderRow(5, 0)}, {26000, orderRow(6, 0)}});
    atFrame = [](int frame) {
      if (frame == 10) platformAdvanceClock(21000);
    };
    keepFrames(frames);
    int result = runRecorded(swarmLoop, 1000);
    leaveOutHiddenDraws = nearSpritesSkipMipmaps = true;
    ASSERT_EQ(result, 1);
    sums[run] = keptFrameSums();
    keepFrames({});
  }
  ASSERT_EQ(sums[0].size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(sums[0][i], sums[1][i]) << "frame " << frames[i];

  // The script passed through every case that leaves something out.
  auto some = [](bool (*test)(const SwarmState&)) { return std::any_of(swarmSeen.begin(), swarmSeen.end(), test); };
  EXPECT_TRUE(some([](const SwarmState& s) { return s.picture2Fade <= 0.0f && s.swarmCount > 0; }));
  EXPECT_TRUE(some([](const SwarmState& s) { return s.picture1Fade <= 0.0f && s.picture2Fade > 0.0f; }));
  EXPECT_TRUE(some([](const SwarmState& s) { return s.whiteFade > 0.0f && s.whiteFade < 1.0f; }));
  EXPECT_TRUE(some([](const SwarmState& s) { return s.whiteFade >= 1.0f; }));
  // Sprites far off (sampled from smaller levels) and near ones, in kept frames.
  EXPECT_TRUE(some([](const SwarmState& s) { return s.swarmCount > 0 && s.swarmDepth >= 9.0f && s.whiteFade < 1.0f; }));
  EXPECT_TRUE(some([](const SwarmState& s) { return s.swarmCount > 0 && s.swarmDepth <= 0.0f && s.whiteFade < 1.0f; }));
}

TEST_F(OpeningPictures, BlobOpensWithAWhiteFlashThatFadesInTwoAndAHalfSeconds) {
  startAt(1);
  platformSetFrameRate(20, 1);
  playCues({{0, orderRow(7, 0)}});
  keepFrames({1, 25, 60});  // at 0.05, 1.25 and 3 s
  ASSERT_EQ(runRecorded(blobLoop, 60), 0);
  ASSERT_EQ(keptFrames().size(), 3u);
  const int band = 350 * 640;
  const std::vector<unsigned char>& first = keptFrames()[0];
  const std::vector<unsigned char>& half = keptFrames()[1];
  const std::vector<unsigned char>& after = keptFrames()[2];
  EXPECT_EQ(countPixels(first, 640, 65, 415, nearlyWhiteFails), 0);
  EXPECT_EQ(differingPixels(first, after, 640, 0, 65), 0);
  EXPECT_EQ(differingPixels(first, after, 640, 415, 480), 0);
  // Half-way every band pixel is at least half white.
  auto belowHalf = [](const unsigned char* p) { return p[0] < 120 || p[1] < 120 || p[2] < 120; };
  EXPECT_EQ(countPixels(half, 640, 65, 415, belowHalf), 0);
  // After 2.5 s the flash is gone.
  EXPECT_LE(blobSeen[59].fadeAlpha, 0.0f);
  EXPECT_GT(countPixels(after, 640, 65, 415, nearlyWhiteFails), band / 2);
}

// Mean colour of the screen rectangle and of the texture's matching texels,
// for a texture drawn over the band (0, 65, 640, 350) at 640 x 480.
void meanColours(const std::vector<unsigned char>& frame, unsigned int texture, int x0, int x1, double screen[3],
                 double texel[3]) {
  for (int c = 0; c < 3; ++c) screen[c] = texel[c] = 0;
  long n = 0;
  for (int y = 70; y < 410; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) screen[c] += frame[(size_t(y) * 640 + x) * 3 + c];
  for (int c = 0; c < 3; ++c) screen[c] /= double(n);

  int tw = 0, th = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  std::vector<unsigned char> pixels(size_t(tw) * th * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  n = 0;
  int s0 = x0 * tw / 640, s1 = x1 * tw / 640;
  for (int t = (70 - 65) * th / 350; t < (410 - 65) * th / 350; ++t)
    for (int s = s0; s < s1; ++s, ++n)
      for (int c = 0; c < 3; ++c) texel[c] += pixels[(size_t(t) * tw + s) * 3 + c];
  for (int c = 0; c < 3; ++c) texel[c] /= double(n);
}

TEST_F(OpeningPictures, CrossShowsPicture137OnlyAfterOrder20) {
  // From order 20 on nothing brightens, so the band is dark but for the
  // ball; from order 21 picture 137 comes in at full strength (the fade
  // w = 1 - brightness is already 1).
  startAt(2);
  playCues({{0, orderRow(20, 0)}, {500, orderRow(21, 0)}, {1000, orderRow(24, 0)}});
  keepFrames({20, 45});  // at 0.33 s in order 20, at 0.75 s in order 21
  ASSERT_EQ(runRecorded(crossLoop, 1000), 1);
  ASSERT_EQ(keptFrames().size(), 2u);
  writeContactSheet("scenes_a_picture137");
  // Frames count swaps, and the set-up swapped once.
  ASSERT_EQ(seen[18].order, 20u);
  ASSERT_EQ(seen[43].order, 21u);
  for (int x0 : {0, 520}) {
    SCOPED_TRACE(testing::Message() << "columns from " << x0);
    double screen[3], texel[3];
    meanColours(keptFrames()[0], texture137, x0, x0 + 120, screen, texel);
    for (int c = 0; c < 3; ++c) EXPECT_LT(screen[c], 3.0) << c;
    meanColours(keptFrames()[1], texture137, x0, x0 + 120, screen, texel);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(screen[c], texel[c], 6.0) << c;
  }
}

// ------------------------------------------------------------ contact sheets

TEST_F(OpeningPictures, ContactSheetsOfTheOpening) {
  // On the show's timeline (5 s an order, 96 rows) at 8 frames a second:
  // 125 ms a frame adds a sprite every frame, about as many as 60 frames a
  // second give over the swarm's 30 s.
  platformSetFrameRate(8, 1);
  scriptOrders(0, 5000);
  // 2, 8, 14, 18, 21, 24, 27 and 29.5 s: the first picture, the second,
  // the swarm gliding in from order 4, the white cover from order 5.
  keepFrames({16, 64, 112, 144, 168, 192, 216, 236});
  ASSERT_EQ(runRecorded(swarmLoop, 1000), 1);
  std::string swarmSheet = writeContactSheet("scenes_a_swarm");

  // 0.125, 1, 5, 12.5, 20, 23, 25 and 28.75 s: the flash, the blob and the
  // grid, the fade to black from order 10, row 33.
  scriptOrders(6, 5000);
  keepFrames({1, 8, 40, 100, 160, 184, 200, 230});
  ASSERT_EQ(runRecorded(blobLoop, 1000), 1);
  std::string blobSheet = writeContactSheet("scenes_a_blob");

  // 1, 4, 8, 20, 32, 42, 48 and 58 s (the set-up's swap is frame 1): the
  // rise, caption 168 in order 13, the steady cross, caption 169 in order
  // 18, order 20, the fade with picture 137 from order 21.
  scriptOrders(12, 5000);
  keepFrames({9, 33, 65, 161, 257, 337, 385, 465});
  ASSERT_EQ(runRecorded(crossLoop, 1000), 1);
  std::string crossSheet = writeContactSheet("scenes_a_cross");

  for (const std::string& path : {swarmSheet, blobSheet, crossSheet}) {
    FILE* file = fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr) << path;
    if (file) fclose(file);
  }
}

}  // namespace
