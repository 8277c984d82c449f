// Inside the fixed-function layer: its answers to each entry point.
#pragma once

#include <GL/gl.h>

// True while the layer answers the GL entry points.
extern bool layerOn;

namespace layer {
#define ENTRY(type, name, params, args) type name params;
#define GLUENTRY(type, name, params, args) type name params;
#include "gles/entries.inc"
#undef ENTRY
#undef GLUENTRY
}  // namespace layer
