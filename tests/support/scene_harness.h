// Running scenes under test: the GL state the entry point leaves before the
// first scene, a scripted music position, the chain fast-forwarded up to a
// scene, bounded runs and contact sheets of chosen frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/frameloop.h"

// Offscreen GL at width x height, assets prepared, letterbox on, the clock
// and the random stream restarted, 60 frames a second, scripted music at
// order 0. False when no GL is available.
bool startShowGL(int width, int height);

// Scripted position from now on: order = firstOrder + ms / msPerOrder, the
// row growing by rowsPerOrder over each order.
void scriptOrders(uint32_t firstOrder, uint32_t msPerOrder, uint32_t rowsPerOrder = 96);
// Or any function of the milliseconds since the call.
void scriptPosition(uint32_t (*position)(uint32_t ms));
inline uint32_t orderRow(uint32_t order, uint32_t row) { return order | row << 16; }

// Runs the scenes before chain index `scene` (0-based) on a fast script, so
// that scene starts from the state they leave. False if one did not end.
bool runChainBefore(int scene);

// Runs a scene until it ends or maxFrames frames have been drawn (then the
// quit message stops it, with no clean-up). onFrame runs after each swap
// with the frame's number from 1. Returns the scene's result.
int runSceneFor(const SceneLoop& scene, int maxFrames, void (*onFrame)(int frame) = nullptr);

// Frames (numbered from 1 within the next runSceneFor) to keep for a
// contact sheet; written by writeContactSheet as <test-out>/<name>.png,
// four frames a row at half size. Returns the path.
void keepFrames(const std::vector<int>& frames);
std::string writeContactSheet(const std::string& name);
// The kept frames themselves (full size, rows from the top).
const std::vector<std::vector<unsigned char>>& keptFrames();
// CRC-32 of each kept frame's RGB, in the order kept.
std::vector<uint32_t> keptFrameSums();
