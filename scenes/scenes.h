// The ten scenes of the show, in play order. Each routine runs its scene's
// frame loop and returns 1 when the scene reached its end, 0 when the quit
// message arrived.
#pragma once

#include "show/frameloop.h"

int swarmScene();    // breathing particle swarm and wide-angle ball, to order 6
int blobScene();     // flickering blob and rippling grid, to order 12
int crossScene();    // fogged particle cross around a lit ball, to order 24
int gearsScene();    // flying gears and light streaks, to order 29
int knotScene();     // lit knot with flares and scrolling picture, to order 36
int tubeScene();     // tube flight with software tunnel, to order 40
int pipesScene();    // pipes and sparkles over a map, to order 44
int toriScene();     // expanding torus crosses, to order 49
int helixScene();    // photo helix with ticker columns, to order 56
int creditsScene();  // closing credits, 34 seconds from order 56

// The loop records, in play order (tests and capture look at them).
extern const SceneLoop swarmLoop, blobLoop, crossLoop, gearsLoop, knotLoop, tubeLoop, pipesLoop, toriLoop,
    helixLoop, creditsLoop;

const int sceneCount = 10;
extern int (*const sceneChain[sceneCount])();
extern const SceneLoop* const sceneLoops[sceneCount];

// Scenes leave out draws that add nothing to the frame (an additive layer of
// alpha 0, anything under a white cover of full strength). Tests switch this
// off to check that the frames come out the same either way.
extern bool leaveOutHiddenDraws;

// Sprites near enough to the eye sample only their texture's full-size
// level, which is what the mipmapped filter samples for them anyway; it
// spares the renderer the level choice at every pixel. Tests switch this off
// to check that the frames come out the same either way.
extern bool nearSpritesSkipMipmaps;

// The shared random generator: never reseeded, only scenes draw from it, in
// play order. Kept apart from the C library's generator, which other
// libraries in the process may draw from.
namespace demo {
int rand();  // 0..32767
}
// Tests restart the stream for a fresh run and look at its state; study
// mode puts a state it kept back.
void resetRandom();
uint32_t randomState();
void setRandomState(uint32_t value);
