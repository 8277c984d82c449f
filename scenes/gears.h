// Flying gears and light streaks: the scene's own state, open to tests and
// benchmarks. Motion and the gear, streak and backdrop fades run on the
// 10-ms tick clock; the caption fade runs on the 1-ms update steps.
#pragma once

#include <cstdint>

const int gearCount = 10;
const int streakCount = 600;

struct Gear {
  float angle;  // degrees
  float spin;   // degrees added per tick
  float x, y, z;  // position before the 1.5 offset of the draw
};

struct Streak {
  float x, y, z;  // front end
  float speed;    // z units added per tick
};

struct GearsState {
  Gear gears[gearCount];
  Streak streaks[streakCount];
  float backdropLevel;  // grey level and alpha of the backdrop
  int32_t gearAlpha;    // 16.16 fixed point; integer part is the alpha byte, cap 255.0
  int32_t streakAlpha;  // 16.16 fixed point; cap 60.0
  float captionAlpha;
  float swingPhase;
};

extern GearsState gearsState;

const int32_t gearAlphaCap = 0xFF0000;
const int32_t streakAlphaCap = 0x3C0000;
