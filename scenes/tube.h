// Tube flight with software tunnel: the scene's own state and the tunnel
// image build, open to tests and benchmarks.
#pragma once

#include <cstdint>

const int tubeStripCount = 8;
const int tubeRingCount = 5;
const int tunnelImageBytes = 256 * 256 * 3;

struct TubeState {
  float stripY[tubeStripCount];     // top edges, virtual pixels
  float ringDepth[tubeRingCount];   // z translations, always below 0 when drawn
  uint32_t tunnelScroll;            // high 16 bits: the lookup offset
  float stripPhase;                 // radians
  float ringSpin;                   // degrees
  float tiltPhase;                  // radians
  float panelY;                     // top edge of the rising grey picture
  float brightness;                 // rings and strips
  float overlayAlpha;               // tunnel and grey picture
  unsigned char* tunnelPixels;      // tunnelImageBytes, RGB rows
  unsigned int tunnelTexture;
};

extern TubeState tubeState;

// Output texel i takes source texel (map[i] + offset) mod 65536 of a 256 x 256
// RGB picture, bytes in order.
void buildTunnelImage(unsigned char* out, const unsigned char* source, const uint16_t* map, uint32_t offset);
