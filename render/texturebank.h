// The texture bank: every picture of the show as a GL texture, made once at
// start-up from the raw images the executable carries, kept until exit.
// Texture N is made from image N. Scenes only bind them.
#pragma once

#include <cstdint>

// Linear filtering.
extern unsigned int texture105, texture106, texture108, texture150, texture120, texture137, texture144,
    texture156, texture178, texture121, texture179, texture142;
// Mipmapped: magnified linearly, minified with GL_LINEAR_MIPMAP_NEAREST.
extern unsigned int texture107, texture134, texture138, texture145, texture148, texture166, texture167,
    texture149, texture113, texture136, texture140;
// Nearest filtering.
extern unsigned int texture143, texture157, texture165, texture164;
// Runs that scenes index: element i is texture 153 + i, 158 + i, 168 + i.
extern unsigned int texturesFrom153[3];
extern unsigned int texturesFrom158[6];
extern unsigned int texturesFrom168[9];  // grey images, filtered linearly

// Image 113's RGB pixels (256 x 256 x 3 bytes), readable for the whole run;
// the tunnel reads them every frame.
extern const unsigned char* image113Pixels;

enum TextureFilterClass { filterLinear, filterNearest, filterMipmapped, filterGrey };

struct BankTexture {
  int image;          // image id
  int width, height;  // as passed to the GL
  int filterClass;    // TextureFilterClass
  unsigned int* name; // the global that holds the texture name
};

// The bank in order of creation (the grey run last).
extern const BankTexture bankTextures[];
extern const int bankTextureCount;

// Makes every texture of the bank, in the order of bankTextures. Needs the GL
// context current and GL_UNPACK_ALIGNMENT 1.
void loadTextureBank();

// Expands width x height grey bytes to RGB (g, g, g), binds texture, filters
// it linearly and uploads it without mipmaps.
void uploadGreyTexture(const unsigned char* pixels, unsigned int texture, int width, int height);

// Pixels of image id at the given size (3 bytes a texel, or 1 for grey): the
// carried image, or, when the executable carries none of that size, a plain
// test pattern written into fallback (width * height * bytesPerTexel bytes).
const unsigned char* bankImagePixels(int id, int width, int height, int bytesPerTexel, unsigned char* fallback);

// Texture name made from image id, or 0 when the bank has none.
unsigned int bankTexture(int id);

// Deletes the bank's textures (tests and benchmarks that build it again).
void releaseTextureBank();
