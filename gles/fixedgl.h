// The show's own fixed-function GL on OpenGL ES 2.
//
// This room defines, with C linkage, every OpenGL 1.1 and GLU entry point
// the program calls (the list is gles/entries.inc). While the layer is off
// each one forwards to the system's libGL.so.1 / libGLU.so.1, so the program
// behaves exactly as if it called them directly. Once fixedGlStart succeeds
// on a current OpenGL ES 2 context, they answer from the layer instead:
// - immediate mode (lines, triangles, quads, strips,
//   fans and polygons) batched into vertex buffers;
// - client vertex, normal and texture-coordinate arrays with 8, 16 and
//   32-bit indices (32-bit through OES_element_index_uint, else expanded);
// - the modelview, projection and texture matrix stacks, glOrtho,
//   gluPerspective and gluOrtho2D; glRectf;
// - per-vertex lighting as GL 1.1 defines it: up to eight positional or
//   directional lights with ambient, diffuse and specular parts,
//   attenuation, front materials with shininess, the global ambient light,
//   light positions taken through the modelview when given, normals through
//   its inverse transpose, GL_NORMALIZE;
// - linear, exponential and squared-exponential fog on the eye-space depth;
// - eye-linear texture-coordinate generation for s and t;
// - display lists, recorded into buffers and replayed with the state changes
//   they hold;
// - flat shading (the last vertex of each primitive gives its colour) and
//   smooth shading; glPolygonMode(GL_LINE) drawn as lines;
// - glPushAttrib/glPopAttrib for every attribute group the layer keeps;
// - texture environments GL_MODULATE, GL_REPLACE, GL_DECAL and GL_ADD;
//   gluBuild2DMipmaps (scaled to powers of two, box-filtered levels);
// - blending, depth test and mask, scissor, culling, colour mask, line width,
//   smooth lines (widened quads fading over their last pixel, as Mesa draws
//   GL_LINE_SMOOTH);
// - the glGet queries the program makes, texture parameters and level sizes
//   answered from the layer's own record.
// Shaders are GLSL ES 1.00; a handful of program variants keyed by feature
// bits, the rest of the state as uniforms.
// Beyond GL 1.1, RGB textures packed GL_UNSIGNED_SHORT_5_6_5 (the picture
// of a 16-bit window). GL's error flags are kept one per code, handed out
// oldest first. Calls GL 1.1 refuses between glBegin and glEnd are refused
// (GL_INVALID_OPERATION, nothing done), while a list is compiled as well:
// then, not when the list runs.
// Left out, as the program never asks for them: spot lights, two-sided
// lighting, texture borders (GL_CLAMP clamps to the edge), colour and index
// arrays, and texture uploads compiled into a display list (they happen
// when met). Refused as GL refuses what it lacks, with a line the first
// time: points (GL_INVALID_ENUM); turning on any GL 1.1 capability but
// those above (alpha test, stencil test, clip planes, polygon offset,
// stipples, logic op, colour material, evaluators, 1D textures, q and r
// generation: GL_INVALID_ENUM; turning them off is taken, as they are off,
// and dithering is the ES context's own); glCallList and glMaterial
// between glBegin and glEnd (GL_INVALID_OPERATION: the layer draws each
// glBegin/glEnd as one batch under one material).
// A program variant the context will not build drops what needs it and is
// told once (fixedGlFault). KALVANE_TEST_GLES_BROKEN (feature names: lighting,
// texture, flat, fog, smooth-line) makes the variants with any of them fail
// to compile, for the tests.
#pragma once

#include <cstddef>
#include <string>

// Takes over the GL entry points on the current OpenGL ES 2 context, looking
// ES functions up through `lookup`. False, with the reason in *why, when the
// context lacks something the layer needs (the entry points stay forwarding).
bool fixedGlStart(void* (*lookup)(const char* name), std::string* why);
// Frees the layer's GL objects (the context must still be current) and goes
// back to forwarding.
void fixedGlStop();
bool fixedGlActive();
// The first drawing the layer had to drop since it started, as one line
// ("" while none): a program variant the ES context would not build. The
// variant is not tried again; what needs it stays undrawn, without further
// lines (the caller says this one where it fits).
const std::string& fixedGlFault();

// The layer's whole state as plain bytes (0 while the layer is off), for a
// checkpoint to put back later; textures and lists are not part of it.
size_t fixedGlStateBytes();
void fixedGlSaveState(void* out);
void fixedGlRestoreState(const void* in);
