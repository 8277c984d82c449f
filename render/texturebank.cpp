/*
 * Makes the show's textures at start-up from a table. Each row names an image id, its size, a
 * filter class and the global that receives the GL texture name. loadTextureBank walks the table
 * in order, taking each image's carried pixels or a test pattern written into one shared scratch
 * buffer, and uploads it. The grey rows, which come last, are expanded to RGB before upload. Image
 * 113's pixels stay readable afterwards, and releaseTextureBank deletes and zeroes every name so
 * the bank can be built again.
 */
#include "render/texturebank.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdlib>
#include <cstring>

#include "assets/resources.h"

unsigned int texture105, texture106, texture108, texture150, texture120, texture137, texture144, texture156,
    texture178, texture121, texture179, texture142;
unsigned int texture107, texture134, texture138, texture145, texture148, texture166, texture167, texture149,
    texture113, texture136, texture140;
unsigned int texture143, texture157, texture165, texture164;
unsigned int texturesFrom153[3];
unsigned int texturesFrom158[6];
unsigned int texturesFrom168[9];

const unsigned char* image113Pixels = nullptr;

// Rows before the first filterGrey row are uploaded as RGB; from that row on every row is treated
// as grey, so grey rows must stay at the end of the table.
const BankTexture bankTextures[] = {
    {105, 512, 256, filterLinear, &texture105},
    {106, 512, 256, filterLinear, &texture106},
    {108, 512, 256, filterLinear, &texture108},
    {150, 512, 256, filterLinear, &texture150},
    {120, 512, 512, filterLinear, &texture120},
    {137, 512, 256, filterLinear, &texture137},
    {144, 512, 256, filterLinear, &texture144},
    {156, 512, 256, filterLinear, &texture156},
    {178, 512, 256, filterLinear, &texture178},
    {107, 64, 64, filterMipmapped, &texture107},
    {134, 256, 256, filterMipmapped, &texture134},
    {138, 32, 32, filterMipmapped, &texture138},
    {145, 128, 128, filterMipmapped, &texture145},
    {148, 32, 32, filterMipmapped, &texture148},
    {166, 512, 512, filterMipmapped, &texture166},
    {167, 512, 256, filterMipmapped, &texture167},
    {149, 256, 256, filterMipmapped, &texture149},
    {113, 256, 256, filterMipmapped, &texture113},
    {136, 256, 256, filterMipmapped, &texture136},
    {140, 256, 256, filterMipmapped, &texture140},
    {121, 512, 256, filterLinear, &texture121},
    {179, 256, 256, filterLinear, &texture179},
    {142, 128, 128, filterLinear, &texture142},
    {143, 256, 64, filterNearest, &texture143},
    {153, 256, 256, filterNearest, &texturesFrom153[0]},
    {154, 256, 256, filterNearest, &texturesFrom153[1]},
    {155, 256, 256, filterNearest, &texturesFrom153[2]},
    {157, 128, 512, filterNearest, &texture157},
    {165, 512, 128, filterNearest, &texture165},
    {164, 256, 256, filterNearest, &texture164},
    {158, 128, 128, filterNearest, &texturesFrom158[0]},
    {159, 128, 128, filterNearest, &texturesFrom158[1]},
    {160, 128, 128, filterNearest, &texturesFrom158[2]},
    {161, 128, 128, filterNearest, &texturesFrom158[3]},
    {162, 128, 128, filterNearest, &texturesFrom158[4]},
    {163, 128, 128, filterNearest, &texturesFrom158[5]},
    {168, 256, 256, filterGrey, &texturesFrom168[0]},
    {169, 256, 256, filterGrey, &texturesFrom168[1]},
    {170, 256, 256, filterGrey, &texturesFrom168[2]},
    {171, 256, 256, filterGrey, &texturesFrom168[3]},
    {172, 256, 256, filterGrey, &texturesFrom168[4]},
    {173, 256, 256, filterGrey, &texturesFrom168[5]},
    {174, 256, 256, filterGrey, &texturesFrom168[6]},
    {175, 256, 256, filterGrey, &texturesFrom168[7]},
    {176, 256, 256, filterGrey, &texturesFrom168[8]},
};
const int bankTextureCount = int(sizeof bankTextures / sizeof bankTextures[0]);

namespace {

// The one scratch buffer for test patterns is sized for the largest table image, 512 x 512 RGB
// (786432 bytes); a grey 256 x 256 x 1 image fits as well.
const int largestImageBytes = 512 * 512 * 3;
const int image113Bytes = 256 * 256 * 3;

// Stand-in for an image the executable does not carry: a checkerboard of
// 16-texel squares, tinted by the id, with a ramp along the rows so the
// texture's orientation shows.
void writeTestPattern(int id, int width, int height, int bytesPerTexel, unsigned char* out) {
  for (int t = 0; t < height; ++t) {
    for (int s = 0; s < width; ++s) {
      // Example: texel (20, 5) lies in square (1, 0), and 1 ^ 0 = 1, so it is light.
      bool light = ((s >> 4) ^ (t >> 4)) & 1;
      unsigned char* texel = out + (size_t(t) * width + s) * bytesPerTexel;
      if (bytesPerTexel == 1) {
        // Grey light squares are 192 + (id & 31), for example 200 for image 168; dark squares
        // follow the row, from 32 to 95.
        texel[0] = (unsigned char)(light ? 192 + (id & 31) : 32 + (t & 63));
      } else {
        texel[0] = (unsigned char)(id & 255);
        texel[1] = (unsigned char)(light ? 255 - (s & 127) : s & 127);
        texel[2] = (unsigned char)(t & 255);
      }
    }
  }
}

// filterGrey is not handled here, since grey textures get their filters in uploadGreyTexture;
// filterLinear and any other class filter linearly both ways.
void setFilters(int filterClass) {
  GLint mag = filterClass == filterNearest ? GL_NEAREST : GL_LINEAR;
  GLint min = filterClass == filterNearest     ? GL_NEAREST
              : filterClass == filterMipmapped ? GL_LINEAR_MIPMAP_NEAREST
                                               : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
}

// Image 113's pixels stay readable: the carried image itself, or a kept copy
// of its test pattern.
void keepImage113(const unsigned char* pixels, const unsigned char* fallback) {
  // Allocated on the first build and reused on every later build, so rebuilding the bank does not
  // allocate again.
  static unsigned char* keptPattern = nullptr;
  // A carried image is kept by its pointer. Only the pattern needs a copy, because fallback is
  // overwritten by the next row and freed at the end of loadTextureBank.
  if (pixels != fallback) {
    image113Pixels = pixels;
    return;
  }
  if (!keptPattern) keptPattern = static_cast<unsigned char*>(malloc(image113Bytes));
  // When the copy cannot be allocated, image113Pixels keeps its previous value.
  if (!keptPattern) return;
  memcpy(keptPattern, fallback, image113Bytes);
  image113Pixels = keptPattern;
}

}  // namespace

const unsigned char* bankImagePixels(int id, int width, int height, int bytesPerTexel, unsigned char* fallback) {
  size_t bytes = size_t(width) * height * bytesPerTexel;
  Resource resource;
  // A larger resource is accepted, and only its first width * height * bytesPerTexel bytes are
  // read. A smaller one (for example under 65536 bytes for a 256 x 256 grey image) gets the
  // pattern instead.
  if (findResource(id, &resource) && resource.data && resource.size >= bytes) return resource.data;
  writeTestPattern(id, width, height, bytesPerTexel, fallback);
  return fallback;
}

void uploadGreyTexture(const unsigned char* pixels, unsigned int texture, int width, int height) {
  // On bad input nothing is bound or uploaded, so the texture keeps whatever it held.
  if (!pixels || width <= 0 || height <= 0) return;
  size_t texels = size_t(width) * height;
  unsigned char* rgb = static_cast<unsigned char*>(malloc(texels * 3));
  if (!rgb) return;
  for (size_t i = 0; i < texels; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = pixels[i];
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  // The GL keeps its own copy.
  free(rgb);
}

void loadTextureBank() {
  unsigned char* fallback = static_cast<unsigned char*>(malloc(largestImageBytes));
  // Without the scratch buffer no texture is made, and every name stays as it was.
  if (!fallback) return;

  // Stays at the count when the table has no grey row, which leaves the grey loop empty.
  int greyStart = bankTextureCount;
  for (int row = 0; row < bankTextureCount; ++row) {
    const BankTexture& entry = bankTextures[row];
    if (entry.filterClass == filterGrey) {
      greyStart = row;
      break;
    }
    const unsigned char* pixels = bankImagePixels(entry.image, entry.width, entry.height, 3, fallback);
    // Writes the new name straight into the row's global through its pointer.
    glGenTextures(1, entry.name);
    glBindTexture(GL_TEXTURE_2D, *entry.name);
    setFilters(entry.filterClass);
    if (entry.filterClass == filterMipmapped)
      gluBuild2DMipmaps(GL_TEXTURE_2D, 3, entry.width, entry.height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, entry.width, entry.height, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    // Must run before the next row reuses fallback.
    if (entry.image == 113) keepImage113(pixels, fallback);
  }

  // The nine grey textures get their names at once, then their pixels.
  glGenTextures(9, texturesFrom168);
  for (int row = greyStart; row < bankTextureCount; ++row) {
    const BankTexture& entry = bankTextures[row];
    const unsigned char* pixels = bankImagePixels(entry.image, entry.width, entry.height, 1, fallback);
    uploadGreyTexture(pixels, *entry.name, entry.width, entry.height);
  }
  free(fallback);
}

// Uses a linear search and returns the first matching row. It also returns 0 before
// loadTextureBank and after releaseTextureBank, because the globals start and end at zero.
unsigned int bankTexture(int id) {
  for (int row = 0; row < bankTextureCount; ++row)
    if (bankTextures[row].image == id) return *bankTextures[row].name;
  return 0;
}

void releaseTextureBank() {
  for (int row = 0; row < bankTextureCount; ++row) {
    // Zeroing every name means a second call deletes nothing and bankTexture reports 0.
    if (*bankTextures[row].name) glDeleteTextures(1, bankTextures[row].name);
    *bankTextures[row].name = 0;
  }
}
