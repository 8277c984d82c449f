// GLU's image arithmetic as the layer's gluBuild2DMipmaps does it, open to
// tests. Images are tightly packed rows of `components` bytes per texel.
#pragma once

// The power of two GLU picks for a side of `size` texels.
int mipmapSide(int size);
// Box-filters in (widthIn x heightIn) to out (widthOut x heightOut).
void scaleImage(int components, int widthIn, int heightIn, const unsigned char* in, int widthOut, int heightOut,
                unsigned char* out);
// The next mipmap level: 2x2 averages, rounded; pairs where a side is 1.
void halveImage(int components, int width, int height, const unsigned char* in, unsigned char* out);
