/*
 * Linear congruential generator: a 32-bit state yields 15-bit values; tests can save and restore
 * it.
 */
#include "scenes/scenes.h"

namespace {
uint32_t state = 1;
}

int demo::rand() {
  state = state * 214013u + 2531011u;
  return int((state >> 16) & 0x7FFF);
}

void resetRandom() { state = 1; }

uint32_t randomState() { return state; }
void setRandomState(uint32_t value) { state = value; }
