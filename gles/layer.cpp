// The layer's record of the GL 1.1 state: enables, matrices, lights,
// materials, fog, texture objects, the attribute stack and the queries.
// Nothing here touches the ES context but textures, pixel storage,
// clearing and queries; the rest reaches it when something is drawn.
#include "gles/layer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "gles/fixedgl.h"

// True only between a successful fixedGlStart and fixedGlStop; the exported entry points test it
// to choose between the layer and the system library.
bool layerOn = false;
// The ES functions looked up at start, copied in only once every one was found.
EsFunctions es;
// Made by fixedGlStart, deleted by fixedGlStop or a failed drawStart, and null while the layer is
// off, so everything reading it needs the layer on.
LayerContext* ctx = nullptr;

namespace {

void copy4(float* to, const float* from) { memcpy(to, from, 4 * sizeof(float)); }
void set4(float* to, float a, float b, float c, float d) {
  to[0] = a;
  to[1] = b;
  to[2] = c;
  to[3] = d;
}

// GL 1.1's initial state.
void initialState(AttribState& s) {
  // Zeroing first leaves every field not set below at 0 or false: every enable off, shininess 0,
  // the clear colour and fog colour black.
  memset(&s, 0, sizeof s);
  set4(s.color, 1, 1, 1, 1);
  set4(s.texCoord, 0, 0, 0, 1);
  s.normal[2] = 1;
  // Only light 0 starts with white diffuse and specular; lights 1 to 7 start black. Every light
  // starts directional along +z with constant attenuation 1 and the other two 0.
  for (int i = 0; i < 8; ++i) {
    LightRecord& l = s.light[i];
    set4(l.ambient, 0, 0, 0, 1);
    float one = i == 0 ? 1.0f : 0.0f;
    set4(l.diffuse, one, one, one, 1);
    set4(l.specular, one, one, one, 1);
    set4(l.position, 0, 0, 1, 0);
    l.attenuation[0] = 1;
  }
  set4(s.material.ambient, 0.2f, 0.2f, 0.2f, 1);
  set4(s.material.diffuse, 0.8f, 0.8f, 0.8f, 1);
  set4(s.material.specular, 0, 0, 0, 1);
  set4(s.material.emission, 0, 0, 0, 1);
  set4(s.modelAmbient, 0.2f, 0.2f, 0.2f, 1);
  s.shadeModel = GL_SMOOTH;
  s.fogMode = GL_EXP;
  s.fogDensity = 1;
  s.fogStart = 0;
  s.fogEnd = 1;
  s.texEnvMode = GL_MODULATE;
  set4(s.texGenPlaneS, 1, 0, 0, 0);
  set4(s.texGenPlaneT, 0, 1, 0, 0);
  s.polygonModeFront = s.polygonModeBack = GL_FILL;
  s.frontFace = GL_CCW;
  s.cullFaceMode = GL_BACK;
  s.lineWidth = 1;
  s.blendSrc = GL_ONE;
  s.blendDst = GL_ZERO;
  s.colorMask[0] = s.colorMask[1] = s.colorMask[2] = s.colorMask[3] = true;
  s.depthFunc = GL_LESS;
  s.depthMask = true;
  s.clearDepth = 1;
  s.matrixMode = GL_MODELVIEW;
  s.fogHint = GL_DONT_CARE;
}

// The flag behind each capability the layer keeps, or null for any other, which sends
// setCapability to its remaining cases; GL_LIGHT0 to GL_LIGHT7 map onto the lights array by
// offset.
bool* capability(GLenum cap) {
  AttribState& s = ctx->state;
  switch (cap) {
    case GL_LIGHTING: return &s.lighting;
    case GL_FOG: return &s.fog;
    case GL_TEXTURE_2D: return &s.texture2d;
    case GL_TEXTURE_GEN_S: return &s.texGenS;
    case GL_TEXTURE_GEN_T: return &s.texGenT;
    case GL_NORMALIZE: return &s.normalize;
    case GL_BLEND: return &s.blend;
    case GL_DEPTH_TEST: return &s.depthTest;
    case GL_CULL_FACE: return &s.cullFace;
    case GL_SCISSOR_TEST: return &s.scissorTest;
    case GL_LINE_SMOOTH: return &s.lineSmooth;
    default:
      if (cap >= GL_LIGHT0 && cap < GL_LIGHT0 + 8) return &s.lights[cap - GL_LIGHT0];
      return nullptr;
  }
}

// GL 1.1's capabilities the layer leaves out, all off in GL's initial
// state, by name.
const char* leftOutCapability(GLenum cap) {
  switch (cap) {
    case GL_ALPHA_TEST: return "GL_ALPHA_TEST";
    case GL_AUTO_NORMAL: return "GL_AUTO_NORMAL";
    case GL_COLOR_LOGIC_OP: return "GL_COLOR_LOGIC_OP";
    case GL_COLOR_MATERIAL: return "GL_COLOR_MATERIAL";
    case GL_INDEX_LOGIC_OP: return "GL_INDEX_LOGIC_OP";
    case GL_LINE_STIPPLE: return "GL_LINE_STIPPLE";
    case GL_POINT_SMOOTH: return "GL_POINT_SMOOTH";
    case GL_POLYGON_OFFSET_FILL: return "GL_POLYGON_OFFSET_FILL";
    case GL_POLYGON_OFFSET_LINE: return "GL_POLYGON_OFFSET_LINE";
    case GL_POLYGON_OFFSET_POINT: return "GL_POLYGON_OFFSET_POINT";
    case GL_POLYGON_SMOOTH: return "GL_POLYGON_SMOOTH";
    case GL_POLYGON_STIPPLE: return "GL_POLYGON_STIPPLE";
    case GL_STENCIL_TEST: return "GL_STENCIL_TEST";
    case GL_TEXTURE_1D: return "GL_TEXTURE_1D";
    case GL_TEXTURE_GEN_Q: return "GL_TEXTURE_GEN_Q";
    case GL_TEXTURE_GEN_R: return "GL_TEXTURE_GEN_R";
    default: break;
  }
  // These enum values are consecutive, so the ranges cover each clip plane and each one- and
  // two-dimensional evaluator map.
  if (cap >= GL_CLIP_PLANE0 && cap <= GL_CLIP_PLANE5) return "GL_CLIP_PLANEi";
  if ((cap >= GL_MAP1_COLOR_4 && cap <= GL_MAP1_VERTEX_4) || (cap >= GL_MAP2_COLOR_4 && cap <= GL_MAP2_VERTEX_4))
    return "evaluators (GL_MAPn_...)";
  return nullptr;
}

// Turning on a left-out capability prints its name once, then sets GL_INVALID_ENUM; an unknown cap
// sets GL_INVALID_ENUM with no line. Only the layer's own flags count as a state change.
void setCapability(GLenum cap, bool on) {
  if (bool* flag = capability(cap)) {
    *flag = on;
    stateChanged();
    return;
  }
  // Dithering is the ES context's own, on at first in both.
  if (cap == GL_DITHER) {
    if (on) es.enable(GL_DITHER);
    else es.disable(GL_DITHER);
    return;
  }
  // A capability left out is off and stays so: turning it off is what GL
  // would do; turning it on is refused as GL refuses a capability it lacks.
  if (const char* name = leftOutCapability(cap)) {
    if (!on) return;
    leftOut(name);
  }
  setError(GL_INVALID_ENUM);
}

// Column-major: the element in row r, column c is m[c * 4 + r], so this is M times the column
// vector.
void transformPoint(const Mat4& m, const float* in, float* out) {
  for (int r = 0; r < 4; ++r)
    out[r] = m.m[r] * in[0] + m.m[4 + r] * in[1] + m.m[8 + r] * in[2] + m.m[12 + r] * in[3];
}

// A plane given in object coordinates, as the eye sees it: p * M^-1.
void eyePlane(const float* plane, float* out) {
  // A singular modelview is taken as the identity, leaving the plane as given. The plane is a row
  // vector times the inverse: out[c] uses column c of the inverse.
  Mat4 inverse;
  if (!invert(ctx->modelview.back(), &inverse)) inverse = identityMatrix();
  for (int c = 0; c < 4; ++c)
    out[c] = plane[0] * inverse.m[c * 4] + plane[1] * inverse.m[c * 4 + 1] + plane[2] * inverse.m[c * 4 + 2] +
             plane[3] * inverse.m[c * 4 + 3];
}

// GL 1.1's GL_CLAMP (border colour at the edge) is nearest to ES's clamp
// to edge: the layer keeps no borders.
GLint esWrap(GLint wrap) { return wrap == GL_CLAMP ? GL_CLAMP_TO_EDGE : wrap; }

// Only the groups in mask come back, and a field in several groups (the light enables, fog,
// texturing, culling, smooth lines, normalize, blend, depth and scissor tests) comes back when any
// of them is set. Only the texture parameters below reach ES here.
void restoreAttribs(GLbitfield mask, const AttribState& saved) {
  AttribState& s = ctx->state;
  if (mask & GL_CURRENT_BIT) {
    copy4(s.color, saved.color);
    copy4(s.texCoord, saved.texCoord);
    memcpy(s.normal, saved.normal, sizeof s.normal);
  }
  if (mask & (GL_ENABLE_BIT | GL_LIGHTING_BIT)) {
    s.lighting = saved.lighting;
    // The per-light enable flags come back with either bit; the lights' colours, positions and
    // attenuations only with GL_LIGHTING_BIT.
    memcpy(s.lights, saved.lights, sizeof s.lights);
  }
  if (mask & GL_ENABLE_BIT) {
    s.fog = saved.fog;
    s.texture2d = saved.texture2d;
    s.texGenS = saved.texGenS;
    s.texGenT = saved.texGenT;
    s.normalize = saved.normalize;
    s.blend = saved.blend;
    s.depthTest = saved.depthTest;
    s.cullFace = saved.cullFace;
    s.scissorTest = saved.scissorTest;
    s.lineSmooth = saved.lineSmooth;
  }
  if (mask & GL_LIGHTING_BIT) {
    memcpy(s.light, saved.light, sizeof s.light);
    s.material = saved.material;
    copy4(s.modelAmbient, saved.modelAmbient);
    s.shadeModel = saved.shadeModel;
  }
  if (mask & GL_FOG_BIT) {
    s.fog = saved.fog;
    s.fogMode = saved.fogMode;
    s.fogDensity = saved.fogDensity;
    s.fogStart = saved.fogStart;
    s.fogEnd = saved.fogEnd;
    copy4(s.fogColor, saved.fogColor);
  }
  if (mask & GL_TEXTURE_BIT) {
    s.texture2d = saved.texture2d;
    s.texGenS = saved.texGenS;
    s.texGenT = saved.texGenT;
    s.boundTexture = saved.boundTexture;
    s.texEnvMode = saved.texEnvMode;
    copy4(s.texGenPlaneS, saved.texGenPlaneS);
    copy4(s.texGenPlaneT, saved.texGenPlaneT);
    // The parameters of the texture bound when pushed go back to it (a
    // texture deleted since has left the name 0 in the saved state).
    auto found = ctx->textures.find(saved.boundTexture);
    // With texture 0, or a texture no longer in the records, no parameters are put back.
    if (saved.boundTexture != 0 && found != ctx->textures.end()) {
      TextureRecord& t = found->second;
      t.minFilter = saved.texMinFilter;
      t.magFilter = saved.texMagFilter;
      t.wrapS = saved.texWrapS;
      t.wrapT = saved.texWrapT;
      // ES is bound to the saved texture to take its parameters; glPopAttrib binds the restored
      // texture once more afterwards.
      es.bindTexture(GL_TEXTURE_2D, saved.boundTexture);
      es.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, t.minFilter);
      es.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t.magFilter);
      es.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, esWrap(t.wrapS));
      es.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, esWrap(t.wrapT));
    }
  }
  if (mask & GL_POLYGON_BIT) {
    s.cullFace = saved.cullFace;
    s.polygonModeFront = saved.polygonModeFront;
    s.polygonModeBack = saved.polygonModeBack;
    s.frontFace = saved.frontFace;
    s.cullFaceMode = saved.cullFaceMode;
  }
  if (mask & GL_LINE_BIT) {
    s.lineWidth = saved.lineWidth;
    s.lineSmooth = saved.lineSmooth;
  }
  if (mask & GL_COLOR_BUFFER_BIT) {
    s.blend = saved.blend;
    s.blendSrc = saved.blendSrc;
    s.blendDst = saved.blendDst;
    memcpy(s.colorMask, saved.colorMask, sizeof s.colorMask);
    copy4(s.clearColor, saved.clearColor);
  }
  if (mask & GL_DEPTH_BUFFER_BIT) {
    s.depthTest = saved.depthTest;
    s.depthFunc = saved.depthFunc;
    s.depthMask = saved.depthMask;
    s.clearDepth = saved.clearDepth;
  }
  if (mask & GL_VIEWPORT_BIT) memcpy(s.viewport, saved.viewport, sizeof s.viewport);
  if (mask & GL_SCISSOR_BIT) {
    s.scissorTest = saved.scissorTest;
    memcpy(s.scissorBox, saved.scissorBox, sizeof s.scissorBox);
  }
  if (mask & GL_TRANSFORM_BIT) {
    s.matrixMode = saved.matrixMode;
    s.normalize = saved.normalize;
  }
  if (mask & GL_HINT_BIT) s.fogHint = saved.fogHint;
}

// Bytes per texel of byte client data; any other format, GL_LUMINANCE or GL_ALPHA among them,
// counts as one byte.
int texelBytes(GLenum format) {
  switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    default: return 1;
  }
}

// The ES format that keeps what a GL 1.1 internal format keeps.
GLenum baseFormat(GLint internalFormat, GLenum format) {
  // The bare numbers 1 to 4 are GL 1.1's component counts. An internal format not listed falls
  // back to the client format, so the texels go up unconverted.
  switch (internalFormat) {
    case 1: case GL_LUMINANCE: case GL_LUMINANCE8: return GL_LUMINANCE;
    case 2: case GL_LUMINANCE_ALPHA: case GL_LUMINANCE8_ALPHA8: return GL_LUMINANCE_ALPHA;
    case GL_ALPHA: case GL_ALPHA8: return GL_ALPHA;
    case 3: case GL_RGB: case GL_RGB8: case GL_RGB5: case GL_R3_G3_B2: case GL_RGB4: return GL_RGB;
    case 4: case GL_RGBA: case GL_RGBA8: case GL_RGBA4: case GL_RGB5_A1: return GL_RGBA;
    default: return format;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers.

Mat4 identityMatrix() {
  // Value-initialised to zeros before the diagonal is set.
  Mat4 m = {};
  m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1;
  return m;
}

// r = a * b in column-major order, so b acts on a vertex first: multiply(current, f) is GL's
// glMultMatrix.
Mat4 multiply(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      r.m[c * 4 + row] = a.m[row] * b.m[c * 4] + a.m[4 + row] * b.m[c * 4 + 1] + a.m[8 + row] * b.m[c * 4 + 2] +
                         a.m[12 + row] * b.m[c * 4 + 3];
  return r;
}

// Returns false and leaves *out untouched when the determinant is exactly 0; each caller chooses
// what to use then.
bool invert(const Mat4& in, Mat4* out) {
  // Cofactors, in double for the small scales the scenes use.
  const float* m = in.m;
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Expanded along the input's first column with the cofactors already found.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == 0) return false;
  for (int i = 0; i < 16; ++i) out->m[i] = float(inv[i] / det);
  return true;
}

// A code already pending is not queued twice, and codes come out in the order first raised;
// glGetError takes them from the front.
void setError(GLenum error) {
  for (GLenum held : ctx->errors)
    if (held == error) return;
  ctx->errors.push_back(error);
}

// The set of lines already printed is static, so each text prints once per process, across starts
// and stops of the layer.
void leftOut(const std::string& what) {
  static std::set<std::string> said;
  if (said.insert(what).second) fprintf(stderr, "kalvane: the GL 1.1 layer on OpenGL ES leaves out %s\n", what.c_str());
}

// Any mode but projection and texture selects modelview; glMatrixMode only ever stores one of the
// three.
Mat4& currentMatrix() {
  switch (ctx->state.matrixMode) {
    case GL_PROJECTION: return ctx->projection.back();
    case GL_TEXTURE: return ctx->texture.back();
    default: return ctx->modelview.back();
  }
}

void stateChanged() { ++ctx->serial; }

// operator[] makes a default record for a name not seen yet, texture 0 included, so this always
// yields a record.
TextureRecord& boundTextureRecord() { return ctx->textures[ctx->state.boundTexture]; }

// ---------------------------------------------------------------------------
// Start and stop.

bool fixedGlStart(void* (*lookup)(const char* name), std::string* why) {
  std::string ignored;
  // The reason may be asked for or not; a start while already on succeeds without looking anything
  // up again.
  if (!why) why = &ignored;
  if (layerOn) return true;
  if (!lookup) {
    *why = "no way to look up OpenGL ES functions";
    return false;
  }
  // Looked up into a local table, so a failed start leaves es as it was.
  EsFunctions found;
  bool missing = false;
// Every function is looked up, but the reason names only the first one missing.
#define ES_LOOKUP(type, member, name)                                   \
  found.member = reinterpret_cast<type>(lookup(name));                  \
  if (!found.member && !missing) {                                      \
    *why = std::string("the OpenGL ES context has no ") + name;         \
    missing = true;                                                     \
  }
  ES_FUNCTIONS(ES_LOOKUP)
#undef ES_LOOKUP
  if (missing) return false;
  // The lookup must not hand back the layer's own exported functions.
  if (reinterpret_cast<void*>(found.clear) == reinterpret_cast<void*>(&::glClear) ||
      reinterpret_cast<void*>(found.enable) == reinterpret_cast<void*>(&::glEnable)) {
    *why = "the OpenGL ES functions looked up are the layer's own";
    return false;
  }
  // A desktop version string does not begin with "OpenGL ES", so sscanf fails on it; "OpenGL ES
  // 3.0" gives major 3.
  const char* version = reinterpret_cast<const char*>(found.getString(GL_VERSION));
  int major = 0;
  if (!version || sscanf(version, "OpenGL ES %d", &major) != 1 || major < 2) {
    *why = std::string("the context is not OpenGL ES 2 or later (") + (version ? version : "no version") + ")";
    return false;
  }
  es = found;
  ctx = new LayerContext;
  initialState(ctx->state);
  // Each matrix stack starts with one identity entry, and glPopMatrix never takes the last, so
  // back() is always valid.
  ctx->modelview.assign(1, identityMatrix());
  ctx->projection.assign(1, identityMatrix());
  ctx->texture.assign(1, identityMatrix());
  // GL's initial client arrays: off, four floats, stride 0, no pointer.
  ctx->vertexArray = ctx->normalArray = ctx->texCoordArray = ClientArray{false, 4, GL_FLOAT, 0, nullptr};
  // The viewport and scissor box start as the ES context has them.
  es.getIntegerv(GL_VIEWPORT, ctx->state.viewport);
  es.getIntegerv(GL_SCISSOR_BOX, ctx->state.scissorBox);
  es.getFloatv(GL_ALIASED_LINE_WIDTH_RANGE, ctx->lineWidthRange);
  const char* extensions = reinterpret_cast<const char*>(es.getString(GL_EXTENSIONS));
  // ES 3 has 32-bit indices itself; before that the extension name is searched for in the
  // extension string.
  ctx->elementIndexUint = major >= 3 || (extensions && strstr(extensions, "GL_OES_element_index_uint"));
  // When drawStart fails the context record is deleted and layerOn stays false, so the entry
  // points keep forwarding; why then holds drawStart's reason.
  if (!drawStart(why)) {
    delete ctx;
    ctx = nullptr;
    return false;
  }
  layerOn = true;
  return true;
}

void fixedGlStop() {
  if (!layerOn) return;
  // The lists and the drawing's GL objects are freed first, while ctx still exists.
  listsStop();
  drawStop();
  delete ctx;
  ctx = nullptr;
  layerOn = false;
}

bool fixedGlActive() { return layerOn; }

// A checkpoint of the layer's state (every attribute, the current matrices,
// the client arrays, the pixel alignments) as plain bytes, and putting one
// back: the GL objects themselves (textures, lists) are left as they are.
namespace {
// Only the top of each matrix stack goes in; deeper entries and the attribute stack are left as
// they are on restore. The client array pointers are kept as raw addresses.
struct LayerSnapshot {
  AttribState state;
  Mat4 modelview, projection, texture;
  ClientArray vertexArray, normalArray, texCoordArray;
  GLint packAlignment, unpackAlignment;
};
}  // namespace

// 0 while off, so the caller sets nothing aside.
size_t fixedGlStateBytes() { return layerOn ? sizeof(LayerSnapshot) : 0; }

// Needs the layer on. The bound texture's parameters live in its record, so they go into the state
// as glPushAttrib puts them for GL_TEXTURE_BIT, letting the restore set them back.
void fixedGlSaveState(void* out) {
  LayerSnapshot snapshot;
  snapshot.state = ctx->state;
  const TextureRecord& bound = boundTextureRecord();
  snapshot.state.texMinFilter = bound.minFilter;
  snapshot.state.texMagFilter = bound.magFilter;
  snapshot.state.texWrapS = bound.wrapS;
  snapshot.state.texWrapT = bound.wrapT;
  snapshot.modelview = ctx->modelview.back();
  snapshot.projection = ctx->projection.back();
  snapshot.texture = ctx->texture.back();
  snapshot.vertexArray = ctx->vertexArray;
  snapshot.normalArray = ctx->normalArray;
  snapshot.texCoordArray = ctx->texCoordArray;
  snapshot.packAlignment = ctx->packAlignment;
  snapshot.unpackAlignment = ctx->unpackAlignment;
  memcpy(out, &snapshot, sizeof snapshot);
}

void fixedGlRestoreState(const void* in) {
  LayerSnapshot snapshot;
  memcpy(&snapshot, in, sizeof snapshot);
  // Through the attribute stack, which also sets the ES context's own state.
  ctx->attribStack.emplace_back(GL_ALL_ATTRIB_BITS, snapshot.state);
  layer::glPopAttrib();
  // Written into the top entries, so each stack keeps its current depth.
  ctx->modelview.back() = snapshot.modelview;
  ctx->projection.back() = snapshot.projection;
  ctx->texture.back() = snapshot.texture;
  ctx->vertexArray = snapshot.vertexArray;
  ctx->normalArray = snapshot.normalArray;
  ctx->texCoordArray = snapshot.texCoordArray;
  // Through the layer's glPixelStorei, so ES gets the alignments as well.
  layer::glPixelStorei(GL_PACK_ALIGNMENT, snapshot.packAlignment);
  layer::glPixelStorei(GL_UNPACK_ALIGNMENT, snapshot.unpackAlignment);
  stateChanged();
}

// ---------------------------------------------------------------------------
// The entry points.

namespace layer {

void glColor3f(GLfloat r, GLfloat g, GLfloat b) { glColor4f(r, g, b, 1); }
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  // Each byte maps 0..255 onto 0..1: 255 gives 1.0, 128 about 0.502.
  glColor4f(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
void glTexCoord2d(GLdouble s, GLdouble t) { glTexCoord2f(GLfloat(s), GLfloat(t)); }

void glEnable(GLenum cap) {
  RECORD_CALL(glEnable(cap));
  setCapability(cap, true);
}
void glDisable(GLenum cap) {
  RECORD_CALL(glDisable(cap));
  setCapability(cap, false);
}

// Client array state changes at once and is not recorded, as GL executes client-state calls
// immediately. Any other array name sets GL_INVALID_ENUM.
void glEnableClientState(GLenum array) {
  if (array == GL_VERTEX_ARRAY) ctx->vertexArray.enabled = true;
  else if (array == GL_NORMAL_ARRAY) ctx->normalArray.enabled = true;
  else if (array == GL_TEXTURE_COORD_ARRAY) ctx->texCoordArray.enabled = true;
  else setError(GL_INVALID_ENUM);
}
void glDisableClientState(GLenum array) {
  if (array == GL_VERTEX_ARRAY) ctx->vertexArray.enabled = false;
  else if (array == GL_NORMAL_ARRAY) ctx->normalArray.enabled = false;
  else if (array == GL_TEXTURE_COORD_ARRAY) ctx->texCoordArray.enabled = false;
  else setError(GL_INVALID_ENUM);
}
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  // Only float data with two to four components is taken; anything else sets GL_INVALID_VALUE and
  // keeps the old array. The enabled flag survives a new pointer.
  if (size < 2 || size > 4 || type != GL_FLOAT || stride < 0) return setError(GL_INVALID_VALUE);
  ctx->vertexArray = ClientArray{ctx->vertexArray.enabled, size, type, stride, pointer};
}
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* pointer) {
  if (size < 1 || size > 4 || type != GL_FLOAT || stride < 0) return setError(GL_INVALID_VALUE);
  ctx->texCoordArray = ClientArray{ctx->texCoordArray.enabled, size, type, stride, pointer};
}
void glNormalPointer(GLenum type, GLsizei stride, const GLvoid* pointer) {
  if (type != GL_FLOAT || stride < 0) return setError(GL_INVALID_VALUE);
  // Normals are always three floats.
  ctx->normalArray = ClientArray{ctx->normalArray.enabled, 3, type, stride, pointer};
}

// Matrices.
void glMatrixMode(GLenum mode) {
  RECORD_CALL(glMatrixMode(mode));
  if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) return setError(GL_INVALID_ENUM);
  ctx->state.matrixMode = mode;
}
void glLoadIdentity() {
  RECORD_CALL(glLoadIdentity());
  currentMatrix() = identityMatrix();
  stateChanged();
}
void glLoadMatrixf(const GLfloat* m) {
  Mat4 matrix;
  // The matrix is copied before recording, so the list keeps its values whatever becomes of the
  // caller's array.
  memcpy(matrix.m, m, sizeof matrix.m);
  // When listExecuting() is false the call is only recorded; otherwise it is also applied now.
  if (listRecording()) {
    // The replay loads into whichever matrix mode is current when it runs.
    listRecord([=] {
      currentMatrix() = matrix;
      stateChanged();
    });
    if (!listExecuting()) return;
  }
  currentMatrix() = matrix;
  stateChanged();
}
void glPushMatrix() {
  RECORD_CALL(glPushMatrix());
  std::vector<Mat4>& stack = ctx->state.matrixMode == GL_PROJECTION ? ctx->projection
                             : ctx->state.matrixMode == GL_TEXTURE  ? ctx->texture
                                                                    : ctx->modelview;
  // Modelview holds 32 entries, projection and texture 2; a push at the limit sets
  // GL_STACK_OVERFLOW and changes nothing.
  size_t depth = ctx->state.matrixMode == GL_MODELVIEW ? 32 : 2;
  if (stack.size() >= depth) return setError(GL_STACK_OVERFLOW);
  // The new top is a copy of the old, so nothing drawn changes and stateChanged is not needed.
  stack.push_back(stack.back());
}
void glPopMatrix() {
  RECORD_CALL(glPopMatrix());
  std::vector<Mat4>& stack = ctx->state.matrixMode == GL_PROJECTION ? ctx->projection
                             : ctx->state.matrixMode == GL_TEXTURE  ? ctx->texture
                                                                    : ctx->modelview;
  // The bottom entry is never popped; trying sets GL_STACK_UNDERFLOW.
  if (stack.size() <= 1) return setError(GL_STACK_UNDERFLOW);
  stack.pop_back();
  stateChanged();
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  RECORD_CALL(glRotatef(angle, x, y, z));
  float length = std::sqrt(x * x + y * y + z * z);
  // A zero axis cannot be normalised, so the call changes nothing.
  if (length == 0) return;
  x /= length;
  y /= length;
  z /= length;
  float radians = angle * float(M_PI / 180.0);
  float c = std::cos(radians), s = std::sin(radians), t = 1 - c;
  Mat4 r = identityMatrix();
  // The axis-angle rotation in column-major order, applied on the right. Example: 90 degrees about
  // z gives c = 0 and s = 1, so m[1] = 1 and m[4] = -1, turning x onto y.
  r.m[0] = x * x * t + c;
  r.m[1] = y * x * t + z * s;
  r.m[2] = x * z * t - y * s;
  r.m[4] = x * y * t - z * s;
  r.m[5] = y * y * t + c;
  r.m[6] = y * z * t + x * s;
  r.m[8] = x * z * t + y * s;
  r.m[9] = y * z * t - x * s;
  r.m[10] = z * z * t + c;
  currentMatrix() = multiply(currentMatrix(), r);
  stateChanged();
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
  RECORD_CALL(glScalef(x, y, z));
  Mat4& m = currentMatrix();
  // Scaling the first three columns in place is the current matrix times diag(x, y, z, 1).
  for (int i = 0; i < 4; ++i) {
    m.m[i] *= x;
    m.m[4 + i] *= y;
    m.m[8 + i] *= z;
  }
  stateChanged();
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  RECORD_CALL(glTranslatef(x, y, z));
  Mat4& m = currentMatrix();
  // Column 3 gains M * (x, y, z, 0), the current matrix times a translation; on the identity, (1,
  // 2, 3) lands in m[12] to m[14].
  for (int i = 0; i < 4; ++i) m.m[12 + i] += m.m[i] * x + m.m[4 + i] * y + m.m[8 + i] * z;
  stateChanged();
}

// Lighting, fog, texture-coordinate generation.
void glLightfv(GLenum light, GLenum pname, const GLfloat* params) {
  if (light < GL_LIGHT0 || light >= GL_LIGHT0 + 8) return setError(GL_INVALID_ENUM);
  // The number of floats each parameter reads, so the recorded copy holds just those.
  int count = pname == GL_POSITION || pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR ? 4 : 1;
  if (listRecording()) {
    std::vector<float> copy(params, params + count);
    // The replay calls glLightfv again with the copied values, so a recorded position goes through
    // the modelview current at that call.
    listRecord([=] { layer::glLightfv(light, pname, copy.data()); });
    if (!listExecuting()) return;
  }
  LightRecord& l = ctx->state.light[light - GL_LIGHT0];
  switch (pname) {
    case GL_AMBIENT: copy4(l.ambient, params); break;
    case GL_DIFFUSE: copy4(l.diffuse, params); break;
    case GL_SPECULAR: copy4(l.specular, params); break;
    // Positions are kept as the eye sees them at the time they are given.
    case GL_POSITION: transformPoint(ctx->modelview.back(), params, l.position); break;
    case GL_CONSTANT_ATTENUATION: l.attenuation[0] = params[0]; break;
    case GL_LINEAR_ATTENUATION: l.attenuation[1] = params[0]; break;
    case GL_QUADRATIC_ATTENUATION: l.attenuation[2] = params[0]; break;
    // An unknown pname sets GL_INVALID_ENUM and, returning early, is not counted as a state
    // change.
    default: return setError(GL_INVALID_ENUM);
  }
  stateChanged();
}

void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params) {
  // GL takes materials between glBegin and glEnd, vertex by vertex; the
  // layer lights each glBegin/glEnd with one material and cannot.
  if (insideBeginEnd()) {
    // The refusal comes before the recording step, so a glMaterial between glBegin and glEnd is
    // not recorded either.
    leftOut("glMaterial between glBegin and glEnd");
    return setError(GL_INVALID_OPERATION);
  }
  int count = pname == GL_SHININESS ? 1 : 4;
  if (listRecording()) {
    std::vector<float> copy(params, params + count);
    listRecord([=] { layer::glMaterialfv(face, pname, copy.data()); });
    if (!listExecuting()) return;
  }
  // Lighting is one-sided, so only the front material is ever seen.
  if (face == GL_BACK) return;
  MaterialRecord& m = ctx->state.material;
  switch (pname) {
    case GL_AMBIENT: copy4(m.ambient, params); break;
    case GL_DIFFUSE: copy4(m.diffuse, params); break;
    case GL_AMBIENT_AND_DIFFUSE:
      copy4(m.ambient, params);
      copy4(m.diffuse, params);
      break;
    case GL_SPECULAR: copy4(m.specular, params); break;
    case GL_EMISSION: copy4(m.emission, params); break;
    case GL_SHININESS:
      // Shininess outside 0..128 sets GL_INVALID_VALUE and keeps the old value.
      if (params[0] < 0 || params[0] > 128) return setError(GL_INVALID_VALUE);
      m.shininess = params[0];
      break;
    default: return setError(GL_INVALID_ENUM);
  }
  stateChanged();
}

void glFogf(GLenum pname, GLfloat param) { glFogfv(pname, &param); }
void glFogi(GLenum pname, GLint param) {
  // An integer goes through as a float; the fog mode enums come back exactly, as small integers
  // are exact in a float.
  GLfloat value = GLfloat(param);
  glFogfv(pname, &value);
}
void glFogfv(GLenum pname, const GLfloat* params) {
  int count = pname == GL_FOG_COLOR ? 4 : 1;
  if (listRecording()) {
    std::vector<float> copy(params, params + count);
    listRecord([=] { layer::glFogfv(pname, copy.data()); });
    if (!listExecuting()) return;
  }
  AttribState& s = ctx->state;
  switch (pname) {
    case GL_FOG_MODE: {
      GLenum mode = GLenum(params[0]);
      if (mode != GL_LINEAR && mode != GL_EXP && mode != GL_EXP2) return setError(GL_INVALID_ENUM);
      s.fogMode = mode;
      break;
    }
    case GL_FOG_DENSITY:
      if (params[0] < 0) return setError(GL_INVALID_VALUE);
      s.fogDensity = params[0];
      break;
    case GL_FOG_START: s.fogStart = params[0]; break;
    case GL_FOG_END: s.fogEnd = params[0]; break;
    case GL_FOG_COLOR:
      // Each colour part is clamped to 0..1 as GL clamps it.
      for (int i = 0; i < 4; ++i) s.fogColor[i] = std::fmin(std::fmax(params[i], 0.0f), 1.0f);
      break;
    // GL_FOG_INDEX is accepted and kept nowhere.
    case GL_FOG_INDEX: break;
    default: return setError(GL_INVALID_ENUM);
  }
  stateChanged();
}

void glTexGeni(GLenum coord, GLenum pname, GLint param) {
  RECORD_CALL(glTexGeni(coord, pname, param));
  // Eye-linear is the one mode the layer generates (and GL's initial one).
  if (pname != GL_TEXTURE_GEN_MODE || (coord != GL_S && coord != GL_T)) return setError(GL_INVALID_ENUM);
  // Only the request is checked: nothing is stored, as every accepted call asks for eye-linear.
  if (param != GL_EYE_LINEAR) return setError(GL_INVALID_ENUM);
}
void glTexGenfv(GLenum coord, GLenum pname, const GLfloat* params) {
  // A mode request goes to glTexGeni before this function records anything.
  if (pname == GL_TEXTURE_GEN_MODE) return glTexGeni(coord, pname, GLint(params[0]));
  if (listRecording()) {
    std::vector<float> copy(params, params + 4);
    listRecord([=] { layer::glTexGenfv(coord, pname, copy.data()); });
    if (!listExecuting()) return;
  }
  if (pname != GL_EYE_PLANE || (coord != GL_S && coord != GL_T)) return setError(GL_INVALID_ENUM);
  // Only the eye plane of s or t is taken, converted through the inverse of the modelview current
  // at this call and kept in eye space.
  eyePlane(params, coord == GL_S ? ctx->state.texGenPlaneS : ctx->state.texGenPlaneT);
  stateChanged();
}

// Textures: the ES objects carry the pixels; the layer keeps sizes and
// parameters to answer queries and to know when a texture is complete.
void glGenTextures(GLsizei n, GLuint* textures) { es.genTextures(n, textures); }
void glDeleteTextures(GLsizei n, const GLuint* textures) {
  for (GLsizei i = 0; i < n; ++i) {
    // Name 0 is skipped. Each deleted name leaves the records, the current binding and every
    // pushed binding, so a later glPopAttrib cannot rebind it.
    if (!textures[i]) continue;
    ctx->textures.erase(textures[i]);
    if (ctx->state.boundTexture == textures[i]) ctx->state.boundTexture = 0;
    for (auto& saved : ctx->attribStack)
      if (saved.second.boundTexture == textures[i]) saved.second.boundTexture = 0;
  }
  es.deleteTextures(n, textures);
  // The ES context falls back to texture 0 as well.
  es.bindTexture(GL_TEXTURE_2D, ctx->state.boundTexture);
}
void glBindTexture(GLenum target, GLuint texture) {
  RECORD_CALL(glBindTexture(target, texture));
  if (target != GL_TEXTURE_2D) return setError(GL_INVALID_ENUM);
  ctx->state.boundTexture = texture;
  // Binding an unseen name makes its record with default parameters.
  ctx->textures[texture];
  es.bindTexture(GL_TEXTURE_2D, texture);
  stateChanged();
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const GLvoid* pixels) {
  // Besides GL 1.1's bytes, the 5-6-5 packing ES keeps RGB in (a picture
  // as deep as a 16-bit window's), taken as it is.
  bool packed = type == GL_UNSIGNED_SHORT_5_6_5;
  if (target != GL_TEXTURE_2D || (type != GL_UNSIGNED_BYTE && !packed)) return setError(GL_INVALID_ENUM);
  // Levels 0 to 15, the range the record below is indexed with; the border must be 0.
  if (level < 0 || level >= 16 || width < 0 || height < 0 || border != 0) return setError(GL_INVALID_VALUE);
  GLenum base = baseFormat(internalFormat, format);
  if (packed && (format != GL_RGB || base != GL_RGB)) return setError(GL_INVALID_OPERATION);
  // ES is bound to the layer's texture first, so the upload lands there whatever ES had bound.
  es.bindTexture(GL_TEXTURE_2D, ctx->state.boundTexture);
  // With no pixels ES only allocates, and a format that matches needs no conversion; both go up as
  // given.
  if (!pixels || base == format) {
    es.texImage2D(GL_TEXTURE_2D, level, GLint(base), width, height, 0, base, GLenum(type), pixels);
  } else {
    // ES keeps what it is given: convert the texels to the format asked to
    // keep (RGB <-> RGBA and the like), reading rows at the unpack alignment.
    int from = texelBytes(format), to = texelBytes(base);
    size_t rowBytes = size_t(width) * from;
    // Example: 5 RGB texels are 15 bytes; at alignment 4 the rows start 16 bytes apart.
    size_t stride = (rowBytes + ctx->unpackAlignment - 1) / ctx->unpackAlignment * ctx->unpackAlignment;
    std::vector<unsigned char> converted(size_t(width) * height * to);
    const unsigned char* in = static_cast<const unsigned char*>(pixels);
    for (GLsizei y = 0; y < height; ++y)
      for (GLsizei x = 0; x < width; ++x) {
        const unsigned char* t = in + y * stride + size_t(x) * from;
        unsigned char rgba[4];
        // Each source texel is widened to RGBA: RGB gets alpha 255, alpha alone gets black,
        // luminance repeats into red, green and blue.
        if (format == GL_RGB || format == GL_RGBA) {
          rgba[0] = t[0], rgba[1] = t[1], rgba[2] = t[2], rgba[3] = format == GL_RGBA ? t[3] : 255;
        } else if (format == GL_ALPHA) {
          rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = t[0];
        } else {
          rgba[0] = rgba[1] = rgba[2] = t[0], rgba[3] = format == GL_LUMINANCE_ALPHA ? t[1] : 255;
        }
        unsigned char* o = &converted[(size_t(y) * width + x) * to];
        // Then narrowed to the kept format; luminance takes the red part, so RGB data kept as
        // GL_LUMINANCE keeps its red channel.
        if (base == GL_RGB || base == GL_RGBA) {
          o[0] = rgba[0], o[1] = rgba[1], o[2] = rgba[2];
          if (base == GL_RGBA) o[3] = rgba[3];
        } else if (base == GL_ALPHA) {
          o[0] = rgba[3];
        } else {
          o[0] = rgba[0];
          if (base == GL_LUMINANCE_ALPHA) o[1] = rgba[3];
        }
      }
    // The converted texels are tight, so ES reads them at alignment 1 and then gets the caller's
    // alignment back.
    es.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    es.texImage2D(GL_TEXTURE_2D, level, GLint(base), width, height, 0, base, GL_UNSIGNED_BYTE, converted.data());
    es.pixelStorei(GL_UNPACK_ALIGNMENT, ctx->unpackAlignment);
  }
  // The internal format and the alpha and colour flags follow level 0 only; each level keeps its
  // own size.
  TextureRecord& record = boundTextureRecord();
  record.width[level] = width;
  record.height[level] = height;
  record.defined[level] = true;
  if (level == 0) {
    record.internalFormat = internalFormat;
    record.hasAlpha = base == GL_RGBA || base == GL_ALPHA || base == GL_LUMINANCE_ALPHA;
    record.hasColor = base != GL_ALPHA;
  }
  stateChanged();
}

// The record keeps the GL value, so GL_CLAMP reads back as GL_CLAMP while ES is given clamp to
// edge. Values are not checked here; ES judges them.
void glTexParameteri(GLenum target, GLenum pname, GLint param) {
  RECORD_CALL(glTexParameteri(target, pname, param));
  if (target != GL_TEXTURE_2D) return setError(GL_INVALID_ENUM);
  TextureRecord& record = boundTextureRecord();
  GLint esParam = param;
  switch (pname) {
    case GL_TEXTURE_MIN_FILTER: record.minFilter = param; break;
    case GL_TEXTURE_MAG_FILTER: record.magFilter = param; break;
    case GL_TEXTURE_WRAP_S:
      record.wrapS = param;
      esParam = esWrap(param);
      break;
    case GL_TEXTURE_WRAP_T:
      record.wrapT = param;
      esParam = esWrap(param);
      break;
    default: return setError(GL_INVALID_ENUM);
  }
  es.bindTexture(GL_TEXTURE_2D, ctx->state.boundTexture);
  es.texParameteri(GL_TEXTURE_2D, pname, esParam);
  stateChanged();
}

void glGetTexParameteriv(GLenum target, GLenum pname, GLint* params) {
  if (target != GL_TEXTURE_2D) return setError(GL_INVALID_ENUM);
  const TextureRecord& record = boundTextureRecord();
  switch (pname) {
    // Answered from the record, so each value reads back as the program set it.
    case GL_TEXTURE_MIN_FILTER: *params = record.minFilter; break;
    case GL_TEXTURE_MAG_FILTER: *params = record.magFilter; break;
    case GL_TEXTURE_WRAP_S: *params = record.wrapS; break;
    case GL_TEXTURE_WRAP_T: *params = record.wrapT; break;
    default: setError(GL_INVALID_ENUM);
  }
}

void glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint* params) {
  if (target != GL_TEXTURE_2D) return setError(GL_INVALID_ENUM);
  if (level < 0 || level >= 16) return setError(GL_INVALID_VALUE);
  const TextureRecord& record = boundTextureRecord();
  switch (pname) {
    case GL_TEXTURE_WIDTH: *params = record.width[level]; break;
    case GL_TEXTURE_HEIGHT: *params = record.height[level]; break;
    case GL_TEXTURE_BORDER: *params = 0; break;
    // An undefined level reports internal format 1, GL 1.1's initial value; width and height come
    // from the record.
    case GL_TEXTURE_INTERNAL_FORMAT: *params = record.defined[level] ? record.internalFormat : 1; break;
    default: setError(GL_INVALID_ENUM);
  }
}

void glTexEnvi(GLenum target, GLenum pname, GLint param) {
  RECORD_CALL(glTexEnvi(target, pname, param));
  if (target != GL_TEXTURE_ENV || pname != GL_TEXTURE_ENV_MODE) return setError(GL_INVALID_ENUM);
  if (param != GL_MODULATE && param != GL_REPLACE && param != GL_DECAL && param != GL_ADD)
    return setError(GL_INVALID_ENUM);
  ctx->state.texEnvMode = GLenum(param);
  stateChanged();
}

void glPixelStorei(GLenum pname, GLint param) {
  // The value is checked before the name, so a bad value sets GL_INVALID_VALUE whatever pname is.
  // Both alignments reach ES too, and this call is not recorded in lists.
  if (param != 1 && param != 2 && param != 4 && param != 8) return setError(GL_INVALID_VALUE);
  if (pname == GL_PACK_ALIGNMENT) ctx->packAlignment = param;
  else if (pname == GL_UNPACK_ALIGNMENT) ctx->unpackAlignment = param;
  else return setError(GL_INVALID_ENUM);
  es.pixelStorei(pname, param);
}

// Fragment and framebuffer state.
void glShadeModel(GLenum mode) {
  RECORD_CALL(glShadeModel(mode));
  if (mode != GL_FLAT && mode != GL_SMOOTH) return setError(GL_INVALID_ENUM);
  ctx->state.shadeModel = mode;
}
void glPolygonMode(GLenum face, GLenum mode) {
  RECORD_CALL(glPolygonMode(face, mode));
  if (mode != GL_FILL && mode != GL_LINE && mode != GL_POINT) return setError(GL_INVALID_ENUM);
  // A face other than these three changes nothing.
  if (face == GL_FRONT || face == GL_FRONT_AND_BACK) ctx->state.polygonModeFront = mode;
  if (face == GL_BACK || face == GL_FRONT_AND_BACK) ctx->state.polygonModeBack = mode;
}
void glFrontFace(GLenum mode) {
  RECORD_CALL(glFrontFace(mode));
  if (mode != GL_CW && mode != GL_CCW) return setError(GL_INVALID_ENUM);
  ctx->state.frontFace = mode;
}
void glLineWidth(GLfloat width) {
  RECORD_CALL(glLineWidth(width));
  if (width <= 0) return setError(GL_INVALID_VALUE);
  ctx->state.lineWidth = width;
}
void glHint(GLenum target, GLenum mode) {
  RECORD_CALL(glHint(target, mode));
  // Only the fog hint is kept; other targets are taken and dropped.
  if (target == GL_FOG_HINT) ctx->state.fogHint = mode;
}
void glBlendFunc(GLenum sfactor, GLenum dfactor) {
  RECORD_CALL(glBlendFunc(sfactor, dfactor));
  // Factors are stored unchecked and reach ES only when something is drawn.
  ctx->state.blendSrc = sfactor;
  ctx->state.blendDst = dfactor;
}
void glDepthFunc(GLenum func) {
  RECORD_CALL(glDepthFunc(func));
  ctx->state.depthFunc = func;
}
void glDepthMask(GLboolean flag) {
  RECORD_CALL(glDepthMask(flag));
  ctx->state.depthMask = flag != GL_FALSE;
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
  RECORD_CALL(glColorMask(r, g, b, a));
  bool* m = ctx->state.colorMask;
  m[0] = r != GL_FALSE, m[1] = g != GL_FALSE, m[2] = b != GL_FALSE, m[3] = a != GL_FALSE;
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  RECORD_CALL(glViewport(x, y, width, height));
  if (width < 0 || height < 0) return setError(GL_INVALID_VALUE);
  int* v = ctx->state.viewport;
  v[0] = x, v[1] = y, v[2] = width, v[3] = height;
}
void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  RECORD_CALL(glScissor(x, y, width, height));
  if (width < 0 || height < 0) return setError(GL_INVALID_VALUE);
  int* v = ctx->state.scissorBox;
  v[0] = x, v[1] = y, v[2] = width, v[3] = height;
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  RECORD_CALL(glClearColor(r, g, b, a));
  float* c = ctx->state.clearColor;
  // Clamped to 0..1 as GLclampf values are.
  c[0] = std::fmin(std::fmax(r, 0.0f), 1.0f);
  c[1] = std::fmin(std::fmax(g, 0.0f), 1.0f);
  c[2] = std::fmin(std::fmax(b, 0.0f), 1.0f);
  c[3] = std::fmin(std::fmax(a, 0.0f), 1.0f);
}
void glClearDepth(GLclampd depth) {
  RECORD_CALL(glClearDepth(depth));
  ctx->state.clearDepth = float(std::fmin(std::fmax(depth, 0.0), 1.0));
}

void glPushAttrib(GLbitfield mask) {
  RECORD_CALL(glPushAttrib(mask));
  // Sixteen saved groups at most; a push at the limit sets GL_STACK_OVERFLOW and saves nothing.
  if (ctx->attribStack.size() >= 16) return setError(GL_STACK_OVERFLOW);
  // The whole state is saved with the mask; restoreAttribs later copies back only the groups the
  // mask names.
  ctx->attribStack.emplace_back(mask, ctx->state);
  if (mask & GL_TEXTURE_BIT) {
    AttribState& saved = ctx->attribStack.back().second;
    // Texture parameters live in the texture's record, not the state, so they are copied into the
    // saved state here.
    const TextureRecord& t = boundTextureRecord();
    saved.texMinFilter = t.minFilter;
    saved.texMagFilter = t.magFilter;
    saved.texWrapS = t.wrapS;
    saved.texWrapT = t.wrapT;
  }
}
void glPopAttrib() {
  listForgetCurrent();
  RECORD_CALL(glPopAttrib());
  if (ctx->attribStack.empty()) return setError(GL_STACK_UNDERFLOW);
  // Copied out before the pop, as restoreAttribs reads it after the stack has shrunk.
  std::pair<GLbitfield, AttribState> saved = ctx->attribStack.back();
  ctx->attribStack.pop_back();
  restoreAttribs(saved.first, saved.second);
  // ES is bound to the restored texture, which the deletion rules above keep a live name or 0.
  if (saved.first & GL_TEXTURE_BIT) es.bindTexture(GL_TEXTURE_2D, ctx->state.boundTexture);
  stateChanged();
}

// Queries.
GLenum glGetError() {
  // The layer's errors come first; only with none held is ES's own flag read. Example:
  // GL_INVALID_ENUM then GL_INVALID_VALUE raised gives those two in turn, and the third call asks
  // ES.
  if (ctx->errors.empty()) return es.getError();
  GLenum error = ctx->errors.front();
  ctx->errors.erase(ctx->errors.begin());
  return error;
}

// Answered by ES, so GL_VERSION names the ES context.
const GLubyte* glGetString(GLenum name) { return es.getString(name); }

void glGetIntegerv(GLenum pname, GLint* params) {
  const AttribState& s = ctx->state;
  // Names the layer keeps are answered from its record; every other name goes to ES.
  switch (pname) {
    case GL_VIEWPORT: memcpy(params, s.viewport, sizeof s.viewport); return;
    case GL_SCISSOR_BOX: memcpy(params, s.scissorBox, sizeof s.scissorBox); return;
    case GL_MATRIX_MODE: *params = GLint(s.matrixMode); return;
    case GL_TEXTURE_BINDING_2D: *params = GLint(s.boundTexture); return;
    case GL_PACK_ALIGNMENT: *params = ctx->packAlignment; return;
    case GL_UNPACK_ALIGNMENT: *params = ctx->unpackAlignment; return;
    case GL_SHADE_MODEL: *params = GLint(s.shadeModel); return;
    case GL_BLEND_SRC: *params = GLint(s.blendSrc); return;
    case GL_BLEND_DST: *params = GLint(s.blendDst); return;
    case GL_DEPTH_FUNC: *params = GLint(s.depthFunc); return;
    // 1 while nothing has been pushed, as the bottom entry counts.
    case GL_MODELVIEW_STACK_DEPTH: *params = GLint(ctx->modelview.size()); return;
    case GL_PROJECTION_STACK_DEPTH: *params = GLint(ctx->projection.size()); return;
    case GL_ATTRIB_STACK_DEPTH: *params = GLint(ctx->attribStack.size()); return;
    case GL_POLYGON_MODE:
      // Two values, front then back.
      params[0] = GLint(s.polygonModeFront);
      params[1] = GLint(s.polygonModeBack);
      return;
    case GL_PIXEL_PACK_BUFFER_BINDING:
      // ES 2 has no pixel buffers; a later ES answers for itself.
      *params = 0;
      // On ES 2 the name is unknown, so params keeps its 0 and the error ES raises for it is read
      // off.
      es.getIntegerv(pname, params);
      es.getError();
      return;
    default: es.getIntegerv(pname, params);
  }
}

void glGetFloatv(GLenum pname, GLfloat* params) {
  switch (pname) {
    case GL_MODELVIEW_MATRIX: memcpy(params, ctx->modelview.back().m, 16 * sizeof(float)); return;
    case GL_PROJECTION_MATRIX: memcpy(params, ctx->projection.back().m, 16 * sizeof(float)); return;
    case GL_TEXTURE_MATRIX: memcpy(params, ctx->texture.back().m, 16 * sizeof(float)); return;
    case GL_CURRENT_COLOR: memcpy(params, ctx->state.color, 4 * sizeof(float)); return;
    case GL_CURRENT_TEXTURE_COORDS: memcpy(params, ctx->state.texCoord, 4 * sizeof(float)); return;
    case GL_CURRENT_NORMAL: memcpy(params, ctx->state.normal, 3 * sizeof(float)); return;
    case GL_LINE_WIDTH: *params = ctx->state.lineWidth; return;
    case GL_COLOR_CLEAR_VALUE: memcpy(params, ctx->state.clearColor, 4 * sizeof(float)); return;
    // Every name not kept by the layer is answered by ES.
    default: es.getFloatv(pname, params);
  }
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
  // Only RGB bytes need repacking; every other request, or one with nothing to read, goes to ES as
  // it is.
  if (format != GL_RGB || type != GL_UNSIGNED_BYTE || !pixels || width <= 0 || height <= 0) {
    es.readPixels(x, y, width, height, format, type, pixels);
    return;
  }
  // ES 2 promises RGBA bytes alone: read those and pack RGB rows at the
  // pack alignment.
  std::vector<unsigned char> rgba(size_t(width) * height * 4);
  // RGBA rows are always a multiple of four bytes, so ES reads at alignment 4 into the tight
  // buffer; the caller's alignment is set back after.
  es.pixelStorei(GL_PACK_ALIGNMENT, 4);
  es.readPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  es.pixelStorei(GL_PACK_ALIGNMENT, ctx->packAlignment);
  size_t rowBytes = size_t(width) * 3;
  // Example: 3 texels are 9 bytes, so at pack alignment 4 rows are written 12 bytes apart; the
  // padding bytes are left as they were.
  size_t stride = (rowBytes + ctx->packAlignment - 1) / ctx->packAlignment * ctx->packAlignment;
  unsigned char* out = static_cast<unsigned char*>(pixels);
  for (GLsizei row = 0; row < height; ++row)
    for (GLsizei col = 0; col < width; ++col) {
      const unsigned char* from = &rgba[(size_t(row) * width + col) * 4];
      unsigned char* to = out + row * stride + size_t(col) * 3;
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
}

// Both go straight to ES.
void glFinish() { es.finish(); }
void glFlush() { es.flush(); }

}  // namespace layer
