#include "gles/layer.h"

#include "gles/fixedgl.h"

bool layerOn = false;

bool fixedGlStart(void* (*)(const char*), std::string* why) {
  if (why) *why = "the OpenGL ES 2 layer is not built yet";
  return false;
}
void fixedGlStop() { layerOn = false; }
bool fixedGlActive() { return layerOn; }

namespace layer {
template <typename T> struct Zero { static T value() { return T(); } };
template <> struct Zero<void> { static void value() {} };
#define ENTRY(type, name, params, args) \
  type name params { return Zero<type>::value(); }
#define GLUENTRY ENTRY
#include "gles/entries.inc"
}  // namespace layer
