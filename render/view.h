// View helpers and the start-up asset preparation.
//
// 2D drawing uses a virtual screen of 640 x 480 pixels with y growing
// downward, whatever the real size; the letterbox band is its rows 65..414.
// Every routine reads screenWidth and screenHeight at each call.
#pragma once

#include <cstdint>

// Near plane of setPerspective and the start-up projection: 0.1 as a float,
// widened to double.
const double perspectiveNear = double(0.1f);
const double perspectiveFar = 1000.0;

// Draws texture over the virtual rectangle (x, y, w, h), its first row along
// the top edge. Binds the texture; sets nothing else (texturing, colour and
// projection are the caller's, normally beginOrtho2D first). The corners run
// clockwise on screen, so culling back faces hides the quad.
void drawTexturedRect(int x, int y, int w, int h, unsigned int texture);

// Projection: 0..screenWidth by screenHeight..0; clears the depth buffer;
// modelview: a translation by (0.375, 0.375, 0) to hit pixel centres.
void beginOrtho2D();

// Perspective at the window's aspect; the modelview matrix is left alone.
void setPerspective(float fovY);

// Perspective at the integer aspect screenWidth / screenHeight (1 at every
// offered resolution, so the picture is stretched by 4/3 against
// setPerspective). A window taller than wide gets aspect 1, not 0.
void setPerspectiveRange(float fovY, float zNear, float zFar);

// Builds the texture bank, the mesh library and the tunnel map and leaves
// the render state the first scene starts from. Called once with the GL
// context current, while the loading banner's 2D modelview still holds.
void prepareAssets();

// The virtual-to-screen rule of drawTexturedRect, for x (and right edges)
// and for y (and bottom edges), by screenWidth.
int virtualToScreenX(int64_t value);
int virtualToScreenY(int64_t value);

// One quad over the whole window, corners (0, 0) to (screenWidth,
// screenHeight) in the projection of beginOrtho2D; texturing, colour and
// blending are the caller's (white covers and fades to black).
void fillWindow();
