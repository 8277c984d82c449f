// Scene: photo helix with ticker columns. Its state is one record, so that
// tests can set a moment up and look at what a step or a frame did.
#pragma once

#include <cstdint>

const int helixTileCount = 36;

struct HelixState {
  float tileHeight[helixTileCount];  // height of each tile on the helix
  float swingPhase;    // swing of the pipe and climbing speed of the tiles
  float helixSpin;     // turn of the helix about its axis, degrees
  int32_t tickerA;     // 16.16 top edges of the two ticker columns, from y = 65
  int32_t tickerB;
  int32_t towerY;      // 16.16 top edge of the tower picture, from y = 65
  float backdropFade;
  float titleFade;     // tower and title pictures
  float helixFade;     // pipe and tiles
  float tickerAlpha;
  float overlayAlpha;  // grey caption, 0..0.8
};

extern HelixState helixState;

// Whole pixels of a 16.16 value, rounding toward minus infinity.
inline int32_t fixedWhole(int32_t value) { return value >> 16; }
