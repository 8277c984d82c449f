// Lit knot with flares and scrolling picture: the scene's own state, open to
// tests and benchmarks.
#pragma once

struct KnotState {
  float brightness;  // grey level of backdrop and pictures, level of the squares
  float knotX;
  float stripX;      // left edge of the wide picture, virtual pixels
  float caption1Alpha;
  float caption2Alpha;
  float pitch, yaw, roll;  // degrees
};

extern KnotState knotState;

// Left edge of the scrolling picture: the ceiling of stripX.
int stripLeftEdge(float stripX);
