// Checkpoints of the show's state on the 60 fps grid: at the top of a
// scene's frame, everything the frames after it depend on (the scene's
// record with its own arrays, the shared generator, the frame loop's clocks,
// the music position and the GL state the scenes set), so that a seek puts
// the nearest one back and runs on a few frames instead of replaying the
// show from its top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Checkpoint {
  uint64_t frame = 0;  // the frame about to be drawn (grid numbering)
  int scene = 0;       // 1 to 10
  int width = 0, height = 0;  // the window's size then
  // Clock readings, as offsets from the grid clock's start.
  uint64_t gridFrames = 0, gridExtraMs = 0;
  uint32_t startTickOffset = 0, playStartOffset = 0;
  int lastFrameTick = 0, elapsedMs = 0, stepCounter = 0;
  uint32_t lastTick10 = 0, tickCount = 0;
  uint32_t random = 0;
  uint32_t musicPosition = 0, musicOrder = 0, musicRow = 0;
  std::vector<unsigned char> record;  // the scene's record, then its arrays
  std::vector<unsigned char> gl;
};

// Keeps the show's state now as a checkpoint of the given frame and scene;
// gridStart is the grid clock's start (its reading at frame 0).
void keepCheckpoint(Checkpoint* into, uint64_t frame, int scene, uint32_t gridStart);
// Puts the scene records, generator, clocks and music position of a
// checkpoint back (records of the other scenes from their copies at the top
// of the chain, given), and its GL state over the state now. The grid clock
// must have been started anew (gridStart: its reading now).
void putCheckpointBack(const Checkpoint& from, uint32_t gridStart);
size_t checkpointBytes(const Checkpoint& checkpoint);

// The scene records as at the top of the chain (kept once per run).
void keepTopRecords();
// Every scene record back as at the top of the chain, the tube's texture
// (made by its set-up) deleted.
void putTopRecordsBack();
size_t topRecordBytes();
