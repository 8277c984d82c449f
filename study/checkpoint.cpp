/*
 * Saves and restores the show's state at a frame so study mode can go back to it. Each scene's
 * global state record is copied byte for byte, together with the heap arrays it owns, whose
 * pointer offsets and sizes the records table gives. keepTopRecords must run first, at the top of
 * the chain: both putTopRecordsBack and putCheckpointBack first reset every record to that copy. A
 * checkpoint also holds the clock, music and random globals and the platform's GL state, with tick
 * values stored as offsets from a grid start. The tube's texture is settled separately because it
 * is a GL object, not bytes.
 */
#include "study/checkpoint.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "mesh/library.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "scenes/blob.h"
#include "scenes/credits.h"
#include "scenes/cross.h"
#include "scenes/gears.h"
#include "scenes/helix.h"
#include "scenes/knot.h"
#include "scenes/pipes.h"
#include "scenes/scenes.h"
#include "scenes/swarm.h"
#include "scenes/tori.h"
#include "scenes/tube.h"
#include "show/frameloop.h"
#include "show/shell.h"

namespace {

// A scene's record and the arrays it owns (allocated by its set-up, freed by
// its release): where each pointer sits in the record, and its size.
struct OwnedArray {
  // Byte offset of the pointer member inside the record.
  size_t member;
  // Computed from the current globals at call time, so keeping and putting back need the same
  // sizes (for the swarm, the same swarmSize).
  size_t (*bytes)();
};

struct SceneRecord {
  void* record;
  size_t bytes;
  OwnedArray arrays[3];
  int arrayCount;
};

size_t swarmVertexBytes() { return size_t(swarmSize) * sizeof(MeshVertex); }
size_t swarmPhaseBytes() { return size_t(swarmSize) * sizeof(float); }
size_t blobGridBytes() {
  return meshGridi3ds.vertexCount > 0 ? size_t(meshGridi3ds.vertexCount) * sizeof(MeshVertex) : 0;
}
size_t tunnelBytes() { return size_t(tunnelImageBytes); }

// Indexed by scene number minus one, so the order must follow the scene numbers; the tube is
// sixth, which tubeNumber relies on.
const SceneRecord records[sceneCount] = {
    {&swarmState,
     sizeof swarmState,
     {{offsetof(SwarmState, swarmBase), swarmVertexBytes},
      {offsetof(SwarmState, swarmPos), swarmVertexBytes},
      {offsetof(SwarmState, swarmPhase), swarmPhaseBytes}},
     3},
    {&blobState, sizeof blobState, {{offsetof(BlobState, gridWork), blobGridBytes}}, 1},
    {&crossState, sizeof crossState, {}, 0},
    {&gearsState, sizeof gearsState, {}, 0},
    {&knotState, sizeof knotState, {}, 0},
    {&tubeState, sizeof tubeState, {{offsetof(TubeState, tunnelPixels), tunnelBytes}}, 1},
    {&pipesState, sizeof pipesState, {}, 0},
    {&toriState, sizeof toriState, {}, 0},
    {&helixState, sizeof helixState, {}, 0},
    {&creditsState, sizeof creditsState, {}, 0},
};
const int tubeNumber = 6;

std::vector<unsigned char> topRecords[sceneCount];

// Returns a reference, so callers can both read the pointer and replace it with a new allocation.
unsigned char*& arrayAt(void* record, const OwnedArray& array) {
  return *reinterpret_cast<unsigned char**>(static_cast<unsigned char*>(record) + array.member);
}

void keepGl(std::vector<unsigned char>* into) {
  into->resize(platformGlStateBytes());
  platformSaveGlState(into->data());
}

void putGlBack(const std::vector<unsigned char>& from) {
  // A vector of another size, such as an empty one never kept, is skipped and GL state is left as
  // it is.
  if (from.size() == platformGlStateBytes()) platformRestoreGlState(from.data());
}

// The tube's texture, made by its set-up, is a GL object of the scene's own:
// a record put back takes the one there is (or a new one); leaving it
// behind deletes it.
void settleTubeTexture(unsigned int before, bool wanted) {
  // Deleting before zeroing lets a texture left behind by leaving the tube scene release its GL
  // name.
  if (!wanted) {
    if (before) glDeleteTextures(1, &before);
    tubeState.tunnelTexture = 0;
    return;
  }
  if (before) {
    tubeState.tunnelTexture = before;
    return;
  }
  glGenTextures(1, &tubeState.tunnelTexture);
}

}  // namespace

void keepTopRecords() {
  for (int k = 0; k < sceneCount; ++k) {
    const SceneRecord& r = records[k];
    topRecords[k].assign(static_cast<unsigned char*>(r.record), static_cast<unsigned char*>(r.record) + r.bytes);
  }
}

namespace {

// Every record as kept at the top of the chain (their arrays are then none).
void copyTopRecords() {
  for (int k = 0; k < sceneCount; ++k) {
    if (topRecords[k].size() == records[k].bytes) memcpy(records[k].record, topRecords[k].data(), records[k].bytes);
  }
}

}  // namespace

void putTopRecordsBack() {
  // Read before the copy, which overwrites tunnelTexture with the top-of-chain value.
  unsigned int texture = tubeState.tunnelTexture;
  copyTopRecords();
  settleTubeTexture(texture, false);
}

size_t topRecordBytes() {
  size_t bytes = 0;
  for (const std::vector<unsigned char>& record : topRecords) bytes += record.capacity();
  return bytes;
}

void keepCheckpoint(Checkpoint* into, uint64_t frame, int scene, uint32_t gridStart) {
  Checkpoint& c = *into;
  c.frame = frame;
  c.scene = scene;
  c.width = screenWidth;
  c.height = screenHeight;
  platformGridPlace(&c.gridFrames, &c.gridExtraMs);
  // Offsets from gridStart let a restore against another grid start shift the clock: startTick
  // 5000 with gridStart 4000 keeps 1000, and a restore at gridStart 9000 gives 10000.
  c.startTickOffset = startTick - gridStart;
  c.playStartOffset = audioPlayStart() - gridStart;
  c.lastFrameTick = lastFrameTick;
  c.elapsedMs = elapsedMs;
  c.stepCounter = stepCounter;
  c.lastTick10 = lastTick10;
  c.tickCount = tickCount;
  c.random = randomState();
  c.musicPosition = musicPosition;
  c.musicOrder = musicOrder;
  c.musicRow = musicRow;
  const SceneRecord& r = records[scene - 1];
  size_t bytes = r.bytes;
  for (int a = 0; a < r.arrayCount; ++a)
    if (arrayAt(r.record, r.arrays[a])) bytes += r.arrays[a].bytes();
  c.record.resize(bytes);
  unsigned char* out = c.record.data();
  memcpy(out, r.record, r.bytes);
  out += r.bytes;
  for (int a = 0; a < r.arrayCount; ++a) {
    const unsigned char* array = arrayAt(r.record, r.arrays[a]);
    if (!array) continue;
    memcpy(out, array, r.arrays[a].bytes());
    out += r.arrays[a].bytes();
  }
  // Keeps capacity near the size so checkpointBytes reflects the memory held.
  c.record.shrink_to_fit();
  keepGl(&c.gl);
}

void putCheckpointBack(const Checkpoint& c, uint32_t gridStart) {
  unsigned int texture = tubeState.tunnelTexture;
  // Resets every other scene to its top-of-chain record before this scene's record is laid over
  // it.
  copyTopRecords();
  const SceneRecord& r = records[c.scene - 1];
  const unsigned char* in = c.record.data();
  memcpy(r.record, in, r.bytes);
  in += r.bytes;
  for (int a = 0; a < r.arrayCount; ++a) {
    unsigned char*& array = arrayAt(r.record, r.arrays[a]);
    // The kept record still holds the old pointer, so non-null only tells that an array existed
    // when the checkpoint was taken.
    if (!array) continue;  // none then either
    size_t bytes = r.arrays[a].bytes();
    array = static_cast<unsigned char*>(malloc(bytes));
    // If malloc fails the pointer stays null, but the read position still advances, so later
    // arrays are read from their right place.
    if (array) memcpy(array, in, bytes);
    in += bytes;
  }
  // The texture survives only when the checkpoint belongs to the tube scene; otherwise it is
  // deleted.
  settleTubeTexture(texture, c.scene == tubeNumber);

  platformSetGridPlace(c.gridFrames, c.gridExtraMs);
  startTick = gridStart + c.startTickOffset;
  audioSetPlayStart(gridStart + c.playStartOffset);
  lastFrameTick = c.lastFrameTick;
  elapsedMs = c.elapsedMs;
  stepCounter = c.stepCounter;
  lastTick10 = c.lastTick10;
  tickCount = c.tickCount;
  setRandomState(c.random);
  musicPosition = c.musicPosition;
  musicOrder = c.musicOrder;
  musicRow = c.musicRow;
  putGlBack(c.gl);
}

size_t checkpointBytes(const Checkpoint& c) { return sizeof c + c.record.capacity() + c.gl.capacity(); }
