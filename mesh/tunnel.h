// The tunnel map: for each texel of a 256 x 256 output image, the texel of
// the 256 x 256 source picture the tunnel shows there before scrolling.
// Entry j * 256 + k covers y = j - 128 and x = k - 256 (left of the axis);
// its high byte comes from the angle (source row), its low byte from the
// depth (source column), with the depth's carries into the high byte.
#pragma once

#include <cstdint>

const int tunnelMapSize = 256;
const int tunnelMapEntries = tunnelMapSize * tunnelMapSize;

// 65536 entries, made by buildTunnelMap and kept for the whole run.
extern uint16_t* tunnelMap;

// Allocates the table on its first call and fills every entry.
void buildTunnelMap();
// One entry, for output column x (-256..-1) and row y (-128..127).
uint16_t tunnelEntry(int x, int y);
