// Colour channels computed from a fade: the product is truncated toward zero
// and handed to glColor4ub. A fade that dips a little below zero gives 0, and
// no value ever wraps round the byte.
#pragma once

inline unsigned char colourByte(float product) {
  if (!(product > 0.0f)) return 0;
  if (product >= 255.0f) return 255;
  return (unsigned char)(int(product));
}
