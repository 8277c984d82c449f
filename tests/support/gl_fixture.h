// Offscreen GL for tests: a virtual-mode window at a chosen size with the
// show's settings set to match, pixel read-back and PNG output.
#pragma once

#include <string>
#include <vector>

// Starts (or resizes) the offscreen context at width x height and sets
// screenWidth/screenHeight. False when no GL is available.
bool startOffscreenGL(int width, int height);
// Closes the window and SDL, so the next test starts from scratch.
void stopOffscreenGL();
// Grows by one with every new GL context (textures and lists die with one).
int offscreenGLGeneration();

struct Rgb {
  unsigned char r, g, b;
};
// Reads the back buffer; y counts from the top row, as on screen.
Rgb pixelAt(int x, int y);
std::vector<unsigned char> readFrame(int width, int height);  // rows from the top
// Writes the current back buffer as <test-out>/<name>.png; returns the path.
std::string saveFrame(const std::string& name);
std::string testOutDir();
