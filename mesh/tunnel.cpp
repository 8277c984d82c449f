#include "mesh/tunnel.h"

#include <cmath>
#include <cstdlib>

uint16_t* tunnelMap = nullptr;

uint16_t tunnelEntry(int x, int y) {
  // x is at most -1, so r is never 0.
  int d = x * x + y * y;
  double r = std::sqrt(double(d));
  double a = std::atan2(double(y), double(x));
  // 81.528... is 256 / 3.14: the half-turn spans a little over 256 rows;
  // the small cos(24 r) term ripples the row boundaries along r.
  double u = std::cos(24.0 * r) * 0.08333333333333333 + a * 81.52866242038216;
  // Depth grows towards the axis, bent into three lobes per turn.
  double v = std::cos(3.0 * a) * 70.0 + 5000.0 / r;
  int32_t tu = int32_t(u);
  int32_t tv = int32_t(v);
  // tv is added to the whole value: above 255 it carries into the high byte.
  uint32_t entry = (uint32_t(tu) & 255u) * 256u + uint32_t(tv);
  return uint16_t(entry & 0xFFFFu);
}

void buildTunnelMap() {
  if (!tunnelMap) tunnelMap = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * tunnelMapEntries));
  if (!tunnelMap) return;
  for (int j = 0; j < tunnelMapSize; ++j)
    for (int k = 0; k < tunnelMapSize; ++k) tunnelMap[j * tunnelMapSize + k] = tunnelEntry(k - 256, j - 128);
}
