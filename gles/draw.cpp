// Drawing through OpenGL ES 2: vertices from immediate mode and client
// arrays gathered into draw items, primitives assembled into triangles or
// lines (flat shading and outlined polygons resolved here, on the CPU),
// the fixed state put on the ES context, the shader variant chosen and its
// uniforms set; and display lists, recorded as steps and draw items.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gles/layer.h"

namespace {

// ---------------------------------------------------------------------------
// Shaders.

const char* const vertexSource = R"(
attribute vec4 aPosition;
attribute vec4 aColor;
attribute vec4 aTexCoord;
attribute vec3 aNormal;
attribute vec4 aLitPosition;
#ifdef SMOOTH_LINE
attribute vec4 aOther;
attribute vec2 aCorner;
uniform vec2 uViewportHalf;
uniform float uHalfWidth;
varying vec4 vEdge;
varying float vEdgeW;
#endif
uniform mat4 uModelView;
uniform mat4 uProjection;
uniform mat4 uTexMatrix;
uniform vec2 uTexGen;
uniform vec4 uTexGenS;
uniform vec4 uTexGenT;
varying vec4 vColor;
varying vec4 vTexCoord;
varying float vFogDepth;
#ifdef LIGHTING
uniform mat3 uNormalMatrix;
uniform float uNormalize;
uniform vec3 uSceneColor;
uniform float uAlpha;
uniform float uShininess;
uniform int uLightCount;
uniform vec4 uLightPosition[8];
uniform vec3 uLightAmbient[8];
uniform vec3 uLightDiffuse[8];
uniform vec3 uLightSpecular[8];
uniform vec3 uLightAttenuation[8];
#endif
void main() {
  vec4 eye = uModelView * aPosition;
  gl_Position = uProjection * eye;
#ifdef SMOOTH_LINE
  // The segment widened in window space to half its width plus half a
  // pixel on each side and half a pixel past each end; vEdge carries the
  // distances from its middle for the coverage.
  // A segment reaching behind the near plane is cut there first, as GL
  // clips lines before widening them.
  vec4 otherClip = uProjection * (uModelView * aOther);
  float selfDepth = gl_Position.z + gl_Position.w, otherDepth = otherClip.z + otherClip.w;
  if (selfDepth < 0.0 && otherDepth < 0.0) {
    gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
    return;
  }
  if (selfDepth < 0.0) gl_Position = mix(gl_Position, otherClip, selfDepth / (selfDepth - otherDepth));
  else if (otherDepth < 0.0) otherClip = mix(otherClip, gl_Position, otherDepth / (otherDepth - selfDepth));
  vec2 self = gl_Position.xy / gl_Position.w * uViewportHalf;
  vec2 along = (otherClip.xy / otherClip.w * uViewportHalf - self) * -aCorner.x;
  float segment = length(along);
  vec2 direction = segment > 0.0 ? along / segment : vec2(1.0, 0.0);
  float halfLength = segment * 0.5 + 0.5;
  vec2 offset = direction * (aCorner.x * 0.5) + vec2(-direction.y, direction.x) * (aCorner.y * uHalfWidth);
  gl_Position.xy += offset / uViewportHalf * gl_Position.w;
  // Times w, with w beside it: divided in the fragment shader, the
  // distances interpolate evenly across the window, not in perspective.
  vEdge = vec4(aCorner.x * halfLength, aCorner.y * uHalfWidth, halfLength, uHalfWidth) * gl_Position.w;
  vEdgeW = gl_Position.w;
#endif
#ifdef LIGHTING
#ifdef FLAT
  vec4 litEye = uModelView * aLitPosition;
#else
  vec4 litEye = eye;
#endif
  vec3 v = litEye.xyz / litEye.w;
  vec3 n = uNormalMatrix * aNormal;
  // A zero normal stays zero (no light but the ambient), not NaN.
  if (uNormalize > 0.5 && dot(n, n) > 0.0) n = normalize(n);
  vec3 c = uSceneColor;
  for (int i = 0; i < 8; ++i) {
    if (i >= uLightCount) break;
    vec4 p = uLightPosition[i];
    vec3 l;
    float attenuation = 1.0;
    if (p.w != 0.0) {
      vec3 d = p.xyz / p.w - v;
      float distance = length(d);
      l = d / distance;
      vec3 k = uLightAttenuation[i];
      attenuation = 1.0 / (k.x + k.y * distance + k.z * distance * distance);
    } else {
      l = normalize(p.xyz);
    }
    vec3 term = uLightAmbient[i];
    float nl = dot(n, l);
    if (nl > 0.0) {
      term += nl * uLightDiffuse[i];
      float nh = max(dot(n, normalize(l + vec3(0.0, 0.0, 1.0))), 0.0);
      float shine = uShininess == 0.0 ? 1.0 : (nh > 0.0 ? pow(nh, uShininess) : 0.0);
      term += shine * uLightSpecular[i];
    }
    c += attenuation * term;
  }
  vColor = vec4(clamp(c, 0.0, 1.0), uAlpha);
#else
  vColor = clamp(aColor, 0.0, 1.0);
#endif
  vec4 t = aTexCoord;
  t.s = mix(t.s, dot(uTexGenS, eye), uTexGen.x);
  t.t = mix(t.t, dot(uTexGenT, eye), uTexGen.y);
  vTexCoord = uTexMatrix * t;
  vFogDepth = abs(eye.z);
}
)";

// The fragment stage takes the vertex colour, then the texture by TEXENV as submit numbers it (0
// modulate, 1 replace, 2 decal, 3 any other mode, which adds colours and multiplies alpha), then
// fog, then smooth-line coverage into alpha. Each step is compiled in or out by the defines
// buildProgram puts before this source.
const char* const fragmentSource = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
varying vec4 vColor;
varying vec4 vTexCoord;
varying float vFogDepth;
uniform sampler2D uTexture;
uniform vec2 uTexFormat;  // whether the texels carry alpha; colour
uniform vec4 uFogColor;
uniform vec3 uFog;
#ifdef SMOOTH_LINE
varying vec4 vEdge;
varying float vEdgeW;
#endif
void main() {
  vec4 c = vColor;
#ifdef TEXTURE
  vec4 t = texture2DProj(uTexture, vTexCoord.xyw);
  // GL_ALPHA textures (sampled as black) leave the colour as it is.
#if TEXENV == 0
  c *= vec4(uTexFormat.y > 0.5 ? t.rgb : vec3(1.0), t.a);
#elif TEXENV == 1
  c = vec4(uTexFormat.y > 0.5 ? t.rgb : c.rgb, mix(c.a, t.a, uTexFormat.x));
#elif TEXENV == 2
  c = vec4(mix(c.rgb, t.rgb, t.a), c.a);
#else
  c = vec4(min(c.rgb + t.rgb, 1.0), c.a * t.a);
#endif
#endif
#ifdef FOG_LINEAR
  float f = (uFog.y - vFogDepth) * uFog.x;
#endif
#ifdef FOG_EXP
  float f = exp(-uFog.z * vFogDepth);
#endif
#ifdef FOG_EXP2
  float fd = uFog.z * vFogDepth;
  float f = exp(-fd * fd);
#endif
#if defined(FOG_LINEAR) || defined(FOG_EXP) || defined(FOG_EXP2)
  c.rgb = mix(uFogColor.rgb, c.rgb, clamp(f, 0.0, 1.0));
#endif
#ifdef SMOOTH_LINE
  // Coverage: full within half the width (and the length) of the middle,
  // falling to nothing over the next pixel.
  vec4 edge = vEdge / vEdgeW;
  c.a *= clamp(edge.z - abs(edge.x), 0.0, 1.0) * clamp(edge.w - abs(edge.y), 0.0, 1.0);
#endif
  gl_FragColor = c;
}
)";

// Program variants: lighting, texturing, flat lighting, the fog mode (two
// bits), smooth lines and the texture environment (two bits).
enum VariantBits {
  variantLighting = 1,
  variantTexture = 2,
  variantFlat = 4,
  variantFogShift = 3,
  variantSmoothLine = 32,
  variantTexEnvShift = 6
};
// Eight bits give 256 slots. submit never chooses some combinations: it sets flat only with
// lighting, and an environment only with texture.
const int variantCount = 256;

// These are the attribute locations bound before linking, so every variant numbers its attributes
// alike and setAttribute passes these values straight to the context.
enum Attribute { attribPosition, attribColor, attribTexCoord, attribNormal, attribLitPosition, attribOther, attribCorner };

// The uniforms whose values a program keeps between draws, and the most
// floats each holds.
enum UniformSlot {
  slotModelView, slotProjection, slotTexMatrix, slotTexGen, slotTexGenS, slotTexGenT, slotNormalMatrix,
  slotNormalize, slotSceneColor, slotAlpha, slotShininess, slotLightCount, slotLightPosition, slotLightAmbient,
  slotLightDiffuse, slotLightSpecular, slotLightAttenuation, slotTexFormat, slotFogColor, slotFog, slotCount
};
// Floats per slot, in enum order: matrices 16, the normal matrix 9, and the light arrays 8 lights
// of 4 or 3. The int light count is held as one float, only for comparison.
constexpr int slotFloats[slotCount] = {16, 16, 16, 2, 4, 4, 9, 1, 3, 1, 1, 1, 32, 24, 24, 24, 24, 2, 4, 3};
// Where each uniform's floats start in Program::sent.
struct SlotOffsets {
  int at[slotCount + 1];
  // Running sums computed at compile time: at[i] is where slot i starts and at[slotCount] is the
  // total. modelView starts at 0, projection at 16, texMatrix at 32, texGen at 48.
  constexpr SlotOffsets() : at() {
    for (int i = 0; i < slotCount; ++i) at[i + 1] = at[i] + slotFloats[i];
  }
};
constexpr SlotOffsets slotOffsets;
// This comes to 211 floats, the size of each Program's cache.
constexpr int slotFloatTotal = slotOffsets.at[slotCount];

struct Program {
  // 0 means not built yet; submit builds the variant on first use.
  GLuint name = 0;
  bool failed = false;  // the context would not build it: not tried again
  // uploadUniforms returns at once while this equals ctx->serial; buildProgram resets it to 0.
  unsigned serial = 0;
  // Locations from getUniformLocation; -1 where a variant's defines compiled the uniform out, and
  // the context ignores uniform calls at -1.
  GLint modelView, projection, texMatrix, texGen, texGenS, texGenT, normalMatrix, normalize, sceneColor, alpha,
      shininess, lightCount, lightPosition, lightAmbient, lightDiffuse, lightSpecular, lightAttenuation, texture,
      texFormat, fogColor, fog, viewportHalf, halfWidth;
  // What each uniform was last given (sentCount floats of it; -1: nothing
  // yet): a value the program holds already is not sent again, which on
  // WebGL saves a call through the browser's GPU process each.
  float sent[slotFloatTotal];
  // The count is compared whole with the new one: a light slot sent for three lights is sent again
  // when two are on, even if the first two match.
  int sentCount[slotCount];
};

// What was last put on the ES context, so unchanged state is not sent again.
struct Applied {
  // -1, and 0 for the enums, mean nothing applied yet, so the first applyState on a fresh
  // DrawContext sends every value.
  int blend = -1, depthTest = -1, cullFace = -1, scissorTest = -1, depthMask = -1;
  GLenum blendSrc = 0, blendDst = 0, depthFunc = 0, cullFaceMode = 0, frontFace = 0;
  int viewport[4] = {-1, -1, -1, -1}, scissorBox[4] = {-1, -1, -1, -1}, colorMask[4] = {-1, -1, -1, -1};
  float lineWidth = -1, clearColor[4] = {-1, -1, -1, -1}, clearDepth = -1;
  // buildProgram sets this too, because it calls useProgram to set the sampler.
  GLuint program = 0;
};

// One polygon or line segment of a draw: where its corners start in the
// corner list, how many, and its provoking vertex.
struct Polygon {
  // start indexes DrawContext::corners. count is 2 for segments, 3 or 4 for triangles and quads,
  // and n for GL_POLYGON. provoking is an index into the item's vertices, already mapped through
  // its indices.
  uint32_t start, count, provoking;
};

struct DrawContext {
  // One slot per value of the variant bits, built lazily by submit.
  Program programs[variantCount];
  Applied applied;
  // Shared by every draw that is not kept (vertices and indices) and by CPU-lit flat colours. They
  // are refilled with GL_STREAM_DRAW at each use.
  GLuint streamVertices = 0, streamIndices = 0, streamColors = 0;
  // glBegin/glEnd.
  bool inside = false;
  // glBegin fills this item. When it draws at once its storage is reused, and when compiling glEnd
  // copies it into a new item.
  DrawItem building;
  // Which values were given between glBegin and glEnd: the others are the
  // same for every vertex and go to the shader as constants.
  bool colorGiven = false, texCoordGiven = false, normalGiven = false;
  // Display lists.
  struct List {
    std::vector<std::function<void()>> steps;
    std::vector<std::shared_ptr<DrawItem>> items;
  };
  // Every name from glGenLists gets an entry, possibly empty; glCallList on a name without one
  // does nothing.
  std::map<GLuint, List> lists;
  GLuint nextList = 1;
  // 0 when no list is being compiled; list names start at 1, so 0 never clashes with one.
  GLuint compiling = 0;
  GLenum compileMode = GL_COMPILE;
  // The steps and items of the list being compiled; glEndList moves them into lists.
  List compiled;
  // Current values given while compiling, which the list will set.
  float color[4], texCoord[4], normal[3];
  // A flag is set once its value has been given in the list being compiled. glNewList clears the
  // flags, and so does listForgetCurrent after a glCallList, whose list may change the value.
  bool knownColor = false, knownTexCoord = false, knownNormal = false;
  // Nesting depth of glCallList. Above 0 nothing is recorded (listRecording), and at 64 further
  // calls stop.
  int callDepth = 0;
  // Scratch space for assembly.
  std::vector<Polygon> polygons;
  std::vector<uint32_t> corners;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<uint16_t> shortIndices;
  // One entry per emitted flat corner: its provoking vertex index, which lightFlat reads.
  std::vector<uint32_t> provoking;
  // Four floats per corner, written by lightFlat.
  std::vector<float> colors;
};
// Set by drawStart and reset to null by drawStop; listRecording, insideBeginEnd, listsStop and
// drawStop test it for null.
DrawContext* draw = nullptr;

// The first draw dropped since the layer started (fixedGlFault).
std::string fault;
// Features whose variants fail to build on purpose, from the environment:
// how the tests reach the path of a context that refuses a variant.
int brokenFeatures = 0;

// Pairs a variant bit with the word used in failure messages and matched in the test variable. The
// fog entry covers both fog bits, so any fog mode matches it.
const struct {
  int bit;
  const char* name;
} featureNames[] = {{variantLighting, "lighting"},  {variantTexture, "texture"}, {variantFlat, "flat"},
                    {3 << variantFogShift, "fog"}, {variantSmoothLine, "smooth-line"}};

// The variant's features as words, "plain" for none.
std::string variantText(int bits) {
  // Bits 1|2 give "lighting texture"; bit 8 alone (linear fog) gives "fog", because fog's mask
  // spans both bits.
  std::string text;
  for (const auto& f : featureNames)
    if (bits & f.bit) text += (text.empty() ? "" : " ") + std::string(f.name);
  return text.empty() ? "plain" : text;
}

// A compiler's log on one line.
std::string oneLine(const std::string& text) {
  // Newlines become "; ", or only a space after a ';'. Runs of newlines collapse, and trailing
  // spaces and semicolons go: "ERROR: a\nERROR: b\n" becomes "ERROR: a; ERROR: b".
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!line.empty() && line.back() != ' ') line += line.back() == ';' ? " " : "; ";
    } else {
      line += c;
    }
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line;
}

GLuint compileShader(GLenum kind, const std::string& source, std::string* why) {
  // Returns the shader name. On failure it deletes the shader, returns 0 and sets why to the
  // context's log, which is cut to fit the 1024-byte buffer.
  GLuint shader = es.createShader(kind);
  const char* text = source.c_str();
  es.shaderSource(shader, 1, &text, nullptr);
  es.compileShader(shader);
  GLint ok = 0;
  es.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = "";
    es.getShaderInfoLog(shader, sizeof log, nullptr, log);
    *why = std::string("the OpenGL ES context cannot compile the layer's shader: ") + log;
    es.deleteShader(shader);
    return 0;
  }
  return shader;
}

bool buildProgram(int bits, Program* program, std::string* why) {
  // The defines go before the shared source so its #ifdef blocks see them. Both stages get the
  // same defines, except the test-only #error, which fails only the fragment compile.
  std::string defines;
  if (bits & variantLighting) defines += "#define LIGHTING\n";
  if (bits & variantTexture) defines += "#define TEXTURE\n";
  if (bits & variantFlat) defines += "#define FLAT\n";
  if (bits & variantSmoothLine) defines += "#define SMOOTH_LINE\n";
  defines += "#define TEXENV " + std::to_string((bits >> variantTexEnvShift) & 3) + "\n";
  static const char* const fogs[4] = {"", "#define FOG_LINEAR\n", "#define FOG_EXP\n", "#define FOG_EXP2\n"};
  defines += fogs[(bits >> variantFogShift) & 3];
  std::string fragmentDefines = defines;
  // brokenFeatures comes from the environment in drawStart; any overlap with this variant's bits
  // makes the context refuse it.
  if (bits & brokenFeatures) fragmentDefines += "#error made to fail by KALVANE_TEST_GLES_BROKEN\n";
  GLuint vertex = compileShader(GL_VERTEX_SHADER, defines + vertexSource, why);
  // The fragment shader is compiled only if the vertex shader built. On either failure, why holds
  // that error and no shader object is left.
  GLuint fragment = vertex ? compileShader(GL_FRAGMENT_SHADER, fragmentDefines + fragmentSource, why) : 0;
  if (!fragment) {
    if (vertex) es.deleteShader(vertex);
    return false;
  }
  GLuint name = es.createProgram();
  es.attachShader(name, vertex);
  es.attachShader(name, fragment);
  // Locations are bound before linking so that they take effect, and every variant gets the same
  // numbers. Names a variant compiled out are bound too, which GL allows.
  es.bindAttribLocation(name, attribPosition, "aPosition");
  es.bindAttribLocation(name, attribColor, "aColor");
  es.bindAttribLocation(name, attribTexCoord, "aTexCoord");
  es.bindAttribLocation(name, attribNormal, "aNormal");
  es.bindAttribLocation(name, attribLitPosition, "aLitPosition");
  es.bindAttribLocation(name, attribOther, "aOther");
  es.bindAttribLocation(name, attribCorner, "aCorner");
  es.linkProgram(name);
  // Attached shaders are only marked for deletion here; they go with the program.
  es.deleteShader(vertex);
  es.deleteShader(fragment);
  GLint ok = 0;
  es.getProgramiv(name, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = "";
    es.getProgramInfoLog(name, sizeof log, nullptr, log);
    *why = std::string("the OpenGL ES context cannot link the layer's shaders: ") + log;
    es.deleteProgram(name);
    return false;
  }
  Program& p = *program;
  p.name = name;
  p.serial = 0;
  // A new program holds no uniform values yet, so every slot is marked unsent, and serial 0 makes
  // the first uploadUniforms run in full.
  for (int& count : p.sentCount) count = -1;
#define UNIFORM(member, text) p.member = es.getUniformLocation(name, text)
  UNIFORM(modelView, "uModelView");
  UNIFORM(projection, "uProjection");
  UNIFORM(texMatrix, "uTexMatrix");
  UNIFORM(texGen, "uTexGen");
  UNIFORM(texGenS, "uTexGenS");
  UNIFORM(texGenT, "uTexGenT");
  UNIFORM(normalMatrix, "uNormalMatrix");
  UNIFORM(normalize, "uNormalize");
  UNIFORM(sceneColor, "uSceneColor");
  UNIFORM(alpha, "uAlpha");
  UNIFORM(shininess, "uShininess");
  UNIFORM(lightCount, "uLightCount");
  UNIFORM(lightPosition, "uLightPosition");
  UNIFORM(lightAmbient, "uLightAmbient");
  UNIFORM(lightDiffuse, "uLightDiffuse");
  UNIFORM(lightSpecular, "uLightSpecular");
  UNIFORM(lightAttenuation, "uLightAttenuation");
  UNIFORM(texture, "uTexture");
  UNIFORM(texFormat, "uTexFormat");
  UNIFORM(fogColor, "uFogColor");
  UNIFORM(fog, "uFog");
  UNIFORM(viewportHalf, "uViewportHalf");
  UNIFORM(halfWidth, "uHalfWidth");
#undef UNIFORM
  // Setting the sampler to unit 0 needs the program in use. applied.program is updated so submit
  // does not call useProgram again.
  es.useProgram(name);
  draw->applied.program = name;
  if (p.texture >= 0) es.uniform1i(p.texture, 0);
  return true;
}

// The 3x3 inverse transpose of the modelview, which takes normals to eye
// space (column-major, as the uniform wants it).
void normalMatrix(const Mat4& modelview, float* out) {
  // Reads the upper-left 3×3 of the column-major modelview as rows a b c / d e f / g h i. For a
  // uniform scale by 2, det is 8 and the diagonal cofactors are 4, so normals shrink by 0.5.
  const float* m = modelview.m;
  float a = m[0], b = m[4], c = m[8], d = m[1], e = m[5], f = m[9], g = m[2], h = m[6], i = m[10];
  float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  // A singular matrix is not inverted: det is taken as 1, so the result is the cofactor matrix
  // itself.
  if (det == 0) det = 1;
  float s = 1 / det;
  // Inverse transpose = cofactor matrix / det.
  float cof[9] = {(e * i - f * h) * s, -(d * i - f * g) * s, (d * h - e * g) * s,
                  -(b * i - c * h) * s, (a * i - c * g) * s,  -(a * h - b * g) * s,
                  (b * f - c * e) * s,  -(a * f - c * d) * s, (a * e - b * d) * s};
  // cof[row*3+col] is the cofactor of element (row, col); the inverse
  // transpose's element (row, col) is exactly that.
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) out[col * 3 + row] = cof[row * 3 + col];
}

// True when the program does not hold these count floats for the uniform
// yet; they are then taken as held (the caller sends them).
bool unsent(Program& p, UniformSlot slot, const float* values, int count) {
  // count must not exceed slotFloats[slot]. The comparison is bytewise, so -0 and 0 count as
  // different and are sent again.
  float* held = p.sent + slotOffsets.at[slot];
  if (p.sentCount[slot] == count && memcmp(held, values, size_t(count) * sizeof(float)) == 0) return false;
  memcpy(held, values, size_t(count) * sizeof(float));
  p.sentCount[slot] = count;
  return true;
}

void sendFloat(Program& p, UniformSlot slot, GLint location, float value) {
  if (unsent(p, slot, &value, 1)) es.uniform1f(location, value);
}

void uploadUniforms(Program& p, bool lighting) {
  // Runs in full only when ctx->serial differs from the serial this program last saw; later draws
  // with the same serial skip everything below.
  if (p.serial == ctx->serial) return;
  p.serial = ctx->serial;
  const AttribState& s = ctx->state;
  const Mat4& modelview = ctx->modelview.back();
  if (unsent(p, slotModelView, modelview.m, 16)) es.uniformMatrix4fv(p.modelView, 1, GL_FALSE, modelview.m);
  const float* projection = ctx->projection.back().m;
  if (unsent(p, slotProjection, projection, 16)) es.uniformMatrix4fv(p.projection, 1, GL_FALSE, projection);
  const float* texMatrix = ctx->texture.back().m;
  if (unsent(p, slotTexMatrix, texMatrix, 16)) es.uniformMatrix4fv(p.texMatrix, 1, GL_FALSE, texMatrix);
  // Texture generation is mixed in the shader, not branched: 1 takes the plane's dot product with
  // the eye position, 0 keeps the given coordinate.
  float texGen[2] = {s.texGenS ? 1.0f : 0.0f, s.texGenT ? 1.0f : 0.0f};
  if (unsent(p, slotTexGen, texGen, 2)) es.uniform2fv(p.texGen, 1, texGen);
  if (unsent(p, slotTexGenS, s.texGenPlaneS, 4)) es.uniform4fv(p.texGenS, 1, s.texGenPlaneS);
  if (unsent(p, slotTexGenT, s.texGenPlaneT, 4)) es.uniform4fv(p.texGenT, 1, s.texGenPlaneT);
  if (lighting) {
    float normals[9];
    normalMatrix(modelview, normals);
    if (unsent(p, slotNormalMatrix, normals, 9)) es.uniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, normals);
    sendFloat(p, slotNormalize, p.normalize, s.normalize ? 1.0f : 0.0f);
    const MaterialRecord& m = s.material;
    // The light's colours come premultiplied by the material's.
    float scene[3], positions[8][4], ambient[8][3], diffuse[8][3], specular[8][3], attenuation[8][3];
    // Emission plus material ambient times model ambient: emission 0, material ambient 0.2 and
    // model ambient 0.2 give 0.04 per channel.
    for (int k = 0; k < 3; ++k) scene[k] = m.emission[k] + m.ambient[k] * s.modelAmbient[k];
    // Enabled lights are packed to the front. With lights 0 and 3 on, two entries are sent and the
    // shader loop runs twice.
    int count = 0;
    for (int i = 0; i < 8; ++i) {
      if (!s.lights[i]) continue;
      const LightRecord& l = s.light[i];
      memcpy(positions[count], l.position, sizeof positions[count]);
      for (int k = 0; k < 3; ++k) {
        ambient[count][k] = l.ambient[k] * m.ambient[k];
        diffuse[count][k] = l.diffuse[k] * m.diffuse[k];
        specular[count][k] = l.specular[k] * m.specular[k];
        attenuation[count][k] = l.attenuation[k];
      }
      ++count;
    }
    if (unsent(p, slotSceneColor, scene, 3)) es.uniform3fv(p.sceneColor, 1, scene);
    // Lit vertices take alpha from the material's diffuse alpha, clamped to [0, 1].
    sendFloat(p, slotAlpha, p.alpha, std::fmin(std::fmax(m.diffuse[3], 0.0f), 1.0f));
    sendFloat(p, slotShininess, p.shininess, m.shininess);
    // The count is a float only for the cache comparison; the uniform itself is sent as an int.
    const float lights = float(count);
    if (unsent(p, slotLightCount, &lights, 1)) es.uniform1i(p.lightCount, count);
    // Only the first count lights are read: the rest may hold anything.
    if (count > 0) {
      if (unsent(p, slotLightPosition, positions[0], count * 4)) es.uniform4fv(p.lightPosition, count, positions[0]);
      if (unsent(p, slotLightAmbient, ambient[0], count * 3)) es.uniform3fv(p.lightAmbient, count, ambient[0]);
      if (unsent(p, slotLightDiffuse, diffuse[0], count * 3)) es.uniform3fv(p.lightDiffuse, count, diffuse[0]);
      if (unsent(p, slotLightSpecular, specular[0], count * 3)) es.uniform3fv(p.lightSpecular, count, specular[0]);
      if (unsent(p, slotLightAttenuation, attenuation[0], count * 3))
        es.uniform3fv(p.lightAttenuation, count, attenuation[0]);
    }
  }
  const TextureRecord& texture = boundTextureRecord();
  // Tells the fragment shader whether the bound texture's texels carry alpha and colour, so
  // alpha-only textures leave the colour alone.
  float texFormat[2] = {texture.hasAlpha ? 1.0f : 0.0f, texture.hasColor ? 1.0f : 0.0f};
  if (unsent(p, slotTexFormat, texFormat, 2)) es.uniform2fv(p.texFormat, 1, texFormat);
  if (unsent(p, slotFogColor, s.fogColor, 4)) es.uniform4fv(p.fogColor, 1, s.fogColor);
  // Linear fog is f = (end - depth) / (end - start). Start 10 and end 30 send 0.05, and depth 20
  // gives f = 0.5. Equal start and end send 0, so f is 0 and the fog colour alone shows.
  float range = s.fogEnd - s.fogStart;
  float fog[3] = {range != 0 ? 1 / range : 0.0f, s.fogEnd, s.fogDensity};
  if (unsent(p, slotFog, fog, 3)) es.uniform3fv(p.fog, 1, fog);
}

// GL 1.1 draws with a texture only when every level its filter reads is there.
bool textureComplete() {
  // With a mipmap filter, every level down to 1×1 must be defined, each side halving with a floor
  // of 1. 8×2 needs 4×1, 2×1 and 1×1 at levels 1 to 3.
  auto found = ctx->textures.find(ctx->state.boundTexture);
  if (found == ctx->textures.end()) return false;
  const TextureRecord& t = found->second;
  if (!t.defined[0] || t.width[0] <= 0 || t.height[0] <= 0) return false;
  if (t.minFilter == GL_NEAREST || t.minFilter == GL_LINEAR) return true;
  int w = t.width[0], h = t.height[0];
  for (int level = 1; level < 16 && (w > 1 || h > 1); ++level) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    if (!t.defined[level] || t.width[level] != w || t.height[level] != h) return false;
  }
  return true;
}

// applied starts at -1, which equals neither 0 nor 1, so the first call always enables or
// disables.
void applyFlag(int* applied, bool want, GLenum cap) {
  if (*applied == int(want)) return;
  if (want) es.enable(cap);
  else es.disable(cap);
  *applied = int(want);
}

// The per-fragment state every draw and clear needs on the ES context.
void applyState(bool forClear, bool mayCull = true) {
  // Compares each piece with draw->applied and sends only the differences. Scissor, colour mask
  // and depth mask come first because clears obey them. Blending, depth test, culling, viewport
  // and line width matter only to draws.
  const AttribState& s = ctx->state;
  Applied& a = draw->applied;
  applyFlag(&a.scissorTest, s.scissorTest, GL_SCISSOR_TEST);
  if (memcmp(a.scissorBox, s.scissorBox, sizeof a.scissorBox) != 0) {
    es.scissor(s.scissorBox[0], s.scissorBox[1], s.scissorBox[2], s.scissorBox[3]);
    memcpy(a.scissorBox, s.scissorBox, sizeof a.scissorBox);
  }
  int mask[4] = {s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]};
  if (memcmp(a.colorMask, mask, sizeof mask) != 0) {
    es.colorMask(GLboolean(mask[0]), GLboolean(mask[1]), GLboolean(mask[2]), GLboolean(mask[3]));
    memcpy(a.colorMask, mask, sizeof mask);
  }
  if (a.depthMask != int(s.depthMask)) {
    es.depthMask(s.depthMask ? GL_TRUE : GL_FALSE);
    a.depthMask = s.depthMask;
  }
  if (forClear) return;
  applyFlag(&a.blend, s.blend, GL_BLEND);
  if (a.blendSrc != s.blendSrc || a.blendDst != s.blendDst) {
    es.blendFunc(s.blendSrc, s.blendDst);
    a.blendSrc = s.blendSrc;
    a.blendDst = s.blendDst;
  }
  applyFlag(&a.depthTest, s.depthTest, GL_DEPTH_TEST);
  if (a.depthFunc != s.depthFunc) {
    es.depthFunc(s.depthFunc);
    a.depthFunc = s.depthFunc;
  }
  // mayCull false turns culling off for this draw without touching the GL state, so the next draw
  // that may cull enables it again.
  applyFlag(&a.cullFace, s.cullFace && mayCull, GL_CULL_FACE);
  if (a.cullFaceMode != s.cullFaceMode) {
    es.cullFace(s.cullFaceMode);
    a.cullFaceMode = s.cullFaceMode;
  }
  if (a.frontFace != s.frontFace) {
    es.frontFace(s.frontFace);
    a.frontFace = s.frontFace;
  }
  if (memcmp(a.viewport, s.viewport, sizeof a.viewport) != 0) {
    es.viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    memcpy(a.viewport, s.viewport, sizeof a.viewport);
  }
  // Wide lines as wide as the context draws them.
  float width = std::fmin(std::fmax(s.lineWidth, ctx->lineWidthRange[0]), ctx->lineWidthRange[1]);
  if (a.lineWidth != width) {
    es.lineWidth(width);
    a.lineWidth = width;
  }
}

// ---------------------------------------------------------------------------
// Primitive assembly.

bool isLineMode(GLenum mode) { return mode == GL_LINES || mode == GL_LINE_STRIP || mode == GL_LINE_LOOP; }


// Splits the item's primitives into polygons (corner vertex indices in
// drawing order) or line segments, with each one's provoking vertex as
// GL 1.1 names it: the last vertex of each line segment, triangle and quad,
// the first of a polygon.
void assemble(const DrawItem& item, std::vector<Polygon>* polygons, std::vector<uint32_t>* corners) {
  // n counts indices when the item has them, else vertices; at maps a sequence position to a
  // vertex index. Vertices that do not fill a whole primitive are dropped: GL_TRIANGLES with 7
  // vertices gives 2 triangles.
  size_t n = item.indices.empty() ? item.vertices.size() : item.indices.size();
  auto at = [&](size_t s) { return item.indices.empty() ? uint32_t(s) : item.indices[s]; };
  auto add = [&](std::initializer_list<size_t> sequence, size_t provoking) {
    polygons->push_back(Polygon{uint32_t(corners->size()), uint32_t(sequence.size()), at(provoking)});
    for (size_t s : sequence) corners->push_back(at(s));
  };
  switch (item.mode) {
    case GL_LINES:
      for (size_t i = 0; i + 1 < n; i += 2) add({i, i + 1}, i + 1);
      break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
      for (size_t i = 0; i + 1 < n; ++i) add({i, i + 1}, i + 1);
      // The closing segment runs from the last vertex back to the first, provoked by the first. A
      // two-vertex loop gets only its one segment.
      if (item.mode == GL_LINE_LOOP && n > 2) add({n - 1, 0}, 0);
      break;
    case GL_TRIANGLES:
      for (size_t i = 0; i + 2 < n; i += 3) add({i, i + 1, i + 2}, i + 2);
      break;
    case GL_TRIANGLE_STRIP:
      for (size_t i = 0; i + 2 < n; ++i) {
        // Odd triangles swap their first two corners so the whole strip keeps one winding:
        // vertices 0 to 4 give (0,1,2), (2,1,3), (2,3,4).
        if (i % 2 == 0) add({i, i + 1, i + 2}, i + 2);
        else add({i + 1, i, i + 2}, i + 2);
      }
      break;
    case GL_TRIANGLE_FAN:
      for (size_t i = 1; i + 1 < n; ++i) add({0, i, i + 1}, i + 1);
      break;
    case GL_QUADS:
      for (size_t i = 0; i + 3 < n; i += 4) add({i, i + 1, i + 2, i + 3}, i + 3);
      break;
    case GL_QUAD_STRIP:
      // Corners i, i+1, i+3, i+2 walk round each quad: 0,1,3,2 and then 2,3,5,4.
      for (size_t i = 0; i + 3 < n; i += 2) add({i, i + 1, i + 3, i + 2}, i + 3);
      break;
    case GL_POLYGON:
      // Fewer than three vertices give no polygon.
      if (n >= 3) {
        polygons->push_back(Polygon{uint32_t(corners->size()), uint32_t(n), at(0)});
        for (size_t s = 0; s < n; ++s) corners->push_back(at(s));
      }
      break;
    default: break;
  }
}

// Whether a polygon faces the viewer, from its area in window coordinates.
bool frontFacing(const DrawItem& item, const Polygon& polygon, const std::vector<uint32_t>& corners, const Mat4& mvp) {
  // Projects each corner through mvp to normalized coordinates and sums shoelace cross products; a
  // w of 0 becomes 1e-30. The square (0,0) (1,0) (1,1) (0,1) sums to 2, counter-clockwise.
  double area = 0;
  double first[2] = {0, 0}, previous[2] = {0, 0};
  for (uint32_t k = 0; k < polygon.count; ++k) {
    const float* p = item.vertices[corners[polygon.start + k]].position;
    double clip[4];
    for (int r = 0; r < 4; ++r)
      clip[r] = double(mvp.m[r]) * p[0] + double(mvp.m[4 + r]) * p[1] + double(mvp.m[8 + r]) * p[2] +
                double(mvp.m[12 + r]) * p[3];
    double w = clip[3] != 0 ? clip[3] : 1e-30;
    double point[2] = {clip[0] / w, clip[1] / w};
    if (k == 0) memcpy(first, point, sizeof first);
    else area += previous[0] * point[1] - point[0] * previous[1];
    memcpy(previous, point, sizeof previous);
  }
  area += previous[0] * first[1] - first[0] * previous[1];
  return ctx->state.frontFace == GL_CCW ? area > 0 : area < 0;
}

// Builds what to draw into draw->vertices / draw->indices: filled polygons
// as triangles, outlined ones and line primitives as segments. Flat: every
// corner gets its own vertex carrying the provoking vertex's colour, normal
// and position for lighting. Smooth: the item's vertices, indexed.
// `culled` drops polygons facing away (outlines, which ES cannot cull).
GLenum build(const DrawItem& item, bool flat, bool outlined, bool culled) {
  // emit either indexes the item's vertex (smooth) or copies it with the provoking vertex's
  // colour, normal and position (flat). The flat path also notes the provoking index for
  // lightFlat.
  std::vector<Polygon>& polygons = draw->polygons;
  std::vector<uint32_t>& corners = draw->corners;
  polygons.clear();
  corners.clear();
  assemble(item, &polygons, &corners);
  std::vector<Vertex>& out = draw->vertices;
  std::vector<uint32_t>& indices = draw->indices;
  out.clear();
  indices.clear();
  draw->provoking.clear();
  bool lines = isLineMode(item.mode);
  Mat4 mvp;
  // mvp is filled only when culling; otherwise frontFacing is never called.
  if (culled) mvp = multiply(ctx->projection.back(), ctx->modelview.back());
  auto emit = [&](uint32_t v, uint32_t provoking) {
    if (!flat) {
      indices.push_back(v);
      return;
    }
    Vertex vertex = item.vertices[v];
    const Vertex& p = item.vertices[provoking];
    memcpy(vertex.color, p.color, sizeof vertex.color);
    memcpy(vertex.normal, p.normal, sizeof vertex.normal);
    memcpy(vertex.litPosition, p.position, sizeof vertex.litPosition);
    out.push_back(vertex);
    draw->provoking.push_back(provoking);
  };
  for (const Polygon& polygon : polygons) {
    const uint32_t* c = &corners[polygon.start];
    if (lines) {
      emit(c[0], polygon.provoking);
      emit(c[1], polygon.provoking);
    } else if (outlined) {
      if (culled) {
        bool front = frontFacing(item, polygon, corners, mvp);
        GLenum face = ctx->state.cullFaceMode;
        // Only outlines are culled here; the ES context culls filled triangles itself.
        if (face == GL_FRONT_AND_BACK || (face == GL_BACK && !front) || (face == GL_FRONT && front)) continue;
      }
      for (uint32_t k = 0; k < polygon.count; ++k) {
        emit(c[k], polygon.provoking);
        emit(c[(k + 1) % polygon.count], polygon.provoking);
      }
    } else {
      // Filled polygons are fanned from their first corner: a quad c0 to c3 gives (c0,c1,c2) and
      // (c0,c2,c3).
      for (uint32_t k = 1; k + 1 < polygon.count; ++k) {
        emit(c[0], polygon.provoking);
        emit(c[k], polygon.provoking);
        emit(c[k + 1], polygon.provoking);
      }
    }
  }
  // Lines and outlines both come out as separate segments, two vertices each.
  return lines || outlined ? GL_LINES : GL_TRIANGLES;
}

// Puts draw->vertices / draw->indices into buffers. Indices go as 16-bit
// where they fit, as 32-bit where the context takes them, else the
// vertices are written out in index order.
void upload(GLuint vertexBuffer, GLuint indexBuffer, const std::vector<Vertex>& source, bool indexed, GLenum usage,
            DrawItem::Buffers* out) {
  // draw->indices is filled by build only on the smooth path. Flat and smooth-line uploads pass
  // indexed false and draw source as it is.
  std::vector<uint32_t>& indices = draw->indices;
  const std::vector<Vertex>* vertices = &source;
  out->indexType = 0;
  out->count = GLsizei(indexed ? indices.size() : source.size());
  if (indexed) {
    uint32_t largest = 0;
    for (uint32_t i : indices) largest = i > largest ? i : largest;
    // The largest index picks the type: below 65536 it fits unsigned short. Larger needs 32-bit
    // indices or, where the context lacks them, an unindexed copy.
    if (largest < 65536) {
      draw->shortIndices.assign(indices.begin(), indices.end());
      es.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
      es.bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(draw->shortIndices.size() * 2), draw->shortIndices.data(),
                    usage);
      out->indexType = GL_UNSIGNED_SHORT;
    } else if (ctx->elementIndexUint) {
      es.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
      es.bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), usage);
      out->indexType = GL_UNSIGNED_INT;
    } else {
      // Here source is the item's vertices, so draw->vertices can be refilled with one vertex per
      // index in drawing order. indexType stays 0, and submit uses drawArrays.
      draw->vertices.clear();
      for (uint32_t i : indices) draw->vertices.push_back(source[i]);
      vertices = &draw->vertices;
    }
  }
  es.bindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
  es.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices->size() * sizeof(Vertex)), vertices->data(), usage);
}

void setAttribute(Attribute attribute, bool given, int components, size_t offset, const float* current,
                  GLsizei stride = sizeof(Vertex)) {
  // When given, the attribute reads the bound ARRAY_BUFFER at offset with stride. Otherwise the
  // array is off and one constant stands for every vertex, with w set to 1 for three-component
  // values such as normals.
  if (given) {
    es.enableVertexAttribArray(attribute);
    es.vertexAttribPointer(attribute, components, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
  } else {
    es.disableVertexAttribArray(attribute);
    float value[4] = {current[0], current[1], current[2], components == 4 ? current[3] : 1.0f};
    es.vertexAttrib4fv(attribute, value);
  }
}

// Flat and lit: one colour per primitive, from its provoking vertex, the
// same arithmetic as the vertex shader's but done here once per primitive,
// not once per corner (flat primitives cannot share corners).
void lightFlat(const DrawItem& item, const std::vector<uint32_t>& provoking) {
  // Directional light positions are normalised once here. The eye position is divided by w, and
  // the normal comes from the vertex when the item has normals, else from the current normal.
  const AttribState& s = ctx->state;
  const Mat4& mv = ctx->modelview.back();
  float normals[9];
  normalMatrix(mv, normals);
  const MaterialRecord& m = s.material;
  struct Lit {
    float position[4], ambient[3], diffuse[3], specular[3], attenuation[3];
  } lights[8];
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    if (!s.lights[i]) continue;
    const LightRecord& l = s.light[i];
    Lit& lit = lights[count++];
    memcpy(lit.position, l.position, sizeof lit.position);
    if (lit.position[3] == 0) {
      float length = std::sqrt(l.position[0] * l.position[0] + l.position[1] * l.position[1] +
                               l.position[2] * l.position[2]);
      for (int k = 0; k < 3 && length > 0; ++k) lit.position[k] /= length;
    }
    for (int k = 0; k < 3; ++k) {
      lit.ambient[k] = l.ambient[k] * m.ambient[k];
      lit.diffuse[k] = l.diffuse[k] * m.diffuse[k];
      lit.specular[k] = l.specular[k] * m.specular[k];
      lit.attenuation[k] = l.attenuation[k];
    }
  }
  float scene[3];
  for (int k = 0; k < 3; ++k) scene[k] = m.emission[k] + m.ambient[k] * s.modelAmbient[k];
  float alpha = std::fmin(std::fmax(m.diffuse[3], 0.0f), 1.0f);
  std::vector<float>& colors = draw->colors;
  colors.resize(provoking.size() * 4);
  // The corners of one primitive share a provoking index, so the lighting is worked out again only
  // when the index changes: a flat triangle's three corners cost one computation.
  uint32_t previous = UINT32_MAX;
  float color[4] = {0, 0, 0, alpha};
  for (size_t corner = 0; corner < provoking.size(); ++corner) {
    uint32_t index = provoking[corner];
    if (index != previous) {
      previous = index;
      const Vertex& v = item.vertices[index];
      const float* p = v.position;
      float eye[4];
      for (int r = 0; r < 4; ++r) eye[r] = mv.m[r] * p[0] + mv.m[4 + r] * p[1] + mv.m[8 + r] * p[2] + mv.m[12 + r] * p[3];
      for (int r = 0; r < 3; ++r) eye[r] /= eye[3];
      const float* given = item.hasNormal ? v.normal : s.normal;
      float n[3];
      for (int r = 0; r < 3; ++r) n[r] = normals[r] * given[0] + normals[3 + r] * given[1] + normals[6 + r] * given[2];
      if (s.normalize) {
        float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int r = 0; r < 3 && length > 0; ++r) n[r] /= length;
      }
      float c[3] = {scene[0], scene[1], scene[2]};
      for (int i = 0; i < count; ++i) {
        const Lit& lit = lights[i];
        float l[3], attenuation = 1;
        if (lit.position[3] != 0) {
          for (int r = 0; r < 3; ++r) l[r] = lit.position[r] / lit.position[3] - eye[r];
          float distance = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
          for (int r = 0; r < 3 && distance > 0; ++r) l[r] /= distance;
          // Attenuation by distance: constant 1 and linear 0.5 at distance 2 give 1 / (1 + 1) =
          // 0.5.
          attenuation = 1 / (lit.attenuation[0] + lit.attenuation[1] * distance + lit.attenuation[2] * distance * distance);
        } else {
          memcpy(l, lit.position, sizeof l);
        }
        float term[3] = {lit.ambient[0], lit.ambient[1], lit.ambient[2]};
        float nl = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
        if (nl > 0) {
          // The half vector is l plus the eye direction (0, 0, 1), as the shader takes it.
          // Shininess 0 gives the full specular term whatever nh is.
          float h[3] = {l[0], l[1], l[2] + 1};
          float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
          float nh = length > 0 ? std::fmax((n[0] * h[0] + n[1] * h[1] + n[2] * h[2]) / length, 0.0f) : 0.0f;
          float shine = m.shininess == 0 ? 1.0f : (nh > 0 ? std::pow(nh, m.shininess) : 0.0f);
          for (int r = 0; r < 3; ++r) term[r] += nl * lit.diffuse[r] + shine * lit.specular[r];
        }
        for (int r = 0; r < 3; ++r) c[r] += attenuation * term[r];
      }
      for (int r = 0; r < 3; ++r) color[r] = std::fmin(std::fmax(c[r], 0.0f), 1.0f);
    }
    memcpy(&colors[corner * 4], color, sizeof color);
  }
  // One vec4 per corner goes to streamColors; submit points the colour attribute at it instead of
  // the vertex colour.
  es.bindBuffer(GL_ARRAY_BUFFER, draw->streamColors);
  es.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(colors.size() * sizeof(float)), colors.data(), GL_STREAM_DRAW);
}

void submit(const DrawItem& item, const DrawItem::Buffers& buffers, bool flat, bool smoothLines) {
  // Nothing to draw, for example after every outline was culled.
  if (buffers.count == 0) return;
  const AttribState& s = ctx->state;
  // Flat lit filled or outlined polygons get their colours from the CPU.
  bool cpuLighting = s.lighting && flat && !smoothLines && buffers.provoking.size() == size_t(buffers.count);
  bool lighting = s.lighting && !cpuLighting;
  if (cpuLighting) lightFlat(item, buffers.provoking);
  bool texture = s.texture2d && textureComplete();
  // With CPU lighting taking flat non-widened draws, the shader's FLAT variant is reached only by
  // lit flat smooth lines, which read aLitPosition.
  int bits = (lighting ? variantLighting : 0) | (texture ? variantTexture : 0) | (lighting && flat ? variantFlat : 0) |
             (smoothLines ? variantSmoothLine : 0);
  // Any fog mode other than linear or exp takes 3, the exp2 variant.
  if (s.fog) bits |= (s.fogMode == GL_LINEAR ? 1 : s.fogMode == GL_EXP ? 2 : 3) << variantFogShift;
  if (texture) {
    int env = s.texEnvMode == GL_MODULATE ? 0 : s.texEnvMode == GL_REPLACE ? 1 : s.texEnvMode == GL_DECAL ? 2 : 3;
    bits |= env << variantTexEnvShift;
  }
  // For example, no lighting, a texture with GL_MODULATE and exp fog index slot 2 | 16 = 18.
  Program& program = draw->programs[bits];
  if (!program.name) {
    // A variant the context will not build drops its draws; the first one
    // is told once (fixedGlFault), the rest go quietly.
    std::string why;
    if (program.failed || !buildProgram(bits, &program, &why)) {
      if (!program.failed && fault.empty())
        fault = oneLine(why) + " (variant: " + variantText(bits) + "); what it draws is missing";
      program.failed = true;
      // Every dropped draw reports GL_OUT_OF_MEMORY, not only the first.
      setError(GL_OUT_OF_MEMORY);
      return;
    }
  }
  // Smooth-line quads are lines still: culling is not theirs.
  applyState(false, !smoothLines);
  if (draw->applied.program != program.name) {
    es.useProgram(program.name);
    draw->applied.program = program.name;
  }
  // Uniforms are sent after the program is in use, because glUniform acts on the current program.
  uploadUniforms(program, lighting);
  es.bindBuffer(GL_ARRAY_BUFFER, buffers.vertexBuffer);
  // The vertex buffer must be bound first, since glVertexAttribPointer records the buffer bound at
  // the time.
  setAttribute(attribPosition, true, 4, offsetof(Vertex, position), nullptr);
  // Flat vertices always carry the provoking vertex's colour.
  setAttribute(attribColor, item.hasColor, 4, offsetof(Vertex, color), s.color);
  if (cpuLighting) {
    // The colour attribute is pointed again, at streamColors with a 16-byte stride. The vertex
    // buffer is then rebound for the attributes that follow.
    es.bindBuffer(GL_ARRAY_BUFFER, draw->streamColors);
    setAttribute(attribColor, true, 4, 0, nullptr, 4 * sizeof(float));
    es.bindBuffer(GL_ARRAY_BUFFER, buffers.vertexBuffer);
  }
  setAttribute(attribTexCoord, item.hasTexCoord, 4, offsetof(Vertex, texCoord), s.texCoord);
  setAttribute(attribNormal, item.hasNormal, 3, offsetof(Vertex, normal), s.normal);
  // aLitPosition carries the provoking vertex's position, for the shader's FLAT lighting.
  if (lighting && flat) setAttribute(attribLitPosition, true, 4, offsetof(Vertex, litPosition), nullptr);
  else es.disableVertexAttribArray(attribLitPosition);
  if (smoothLines) {
    setAttribute(attribOther, true, 4, offsetof(Vertex, other), nullptr);
    setAttribute(attribCorner, true, 2, offsetof(Vertex, corner), nullptr);
    const int* v = s.viewport;
    float half[2] = {v[2] * 0.5f, v[3] * 0.5f};
    // Sent on every smooth-line draw, outside the cache. Half the viewport maps normalized to
    // window units, and the half width gains half a pixel for the coverage ramp: width 3 gives 2.
    es.uniform2fv(program.viewportHalf, 1, half);
    es.uniform1f(program.halfWidth, s.lineWidth * 0.5f + 0.5f);
  } else {
    es.disableVertexAttribArray(attribOther);
    es.disableVertexAttribArray(attribCorner);
  }
  // indexType 0 means upload wrote the vertices in drawing order.
  if (buffers.indexType) {
    es.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.indexBuffer);
    es.drawElements(buffers.primitive, buffers.count, buffers.indexType, nullptr);
  } else {
    es.drawArrays(buffers.primitive, 0, buffers.count);
  }
}

// Turns the segments just built (draw->vertices, or the item's vertices
// through draw->indices) into two triangles each, the corners told apart
// by their corner attribute; the shader widens them in window space.
void expandSmoothLines(const DrawItem& item, bool flat) {
  // Endpoints come in pairs: flat builds left them in draw->vertices, and smooth ones are gathered
  // through draw->indices.
  std::vector<Vertex> segments;
  if (flat) segments.swap(draw->vertices);
  else
    for (uint32_t i : draw->indices) segments.push_back(item.vertices[i]);
  std::vector<Vertex>& out = draw->vertices;
  out.clear();
  draw->indices.clear();
  // Two triangles per segment, six vertices. Corner x -1 takes the first endpoint and +1 the
  // second, y ±1 picks the side, and each vertex's other holds the opposite endpoint.
  static const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
  for (size_t i = 0; i + 1 < segments.size(); i += 2) {
    for (const auto& corner : corners) {
      bool first = corner[0] < 0;
      Vertex v = segments[first ? i : i + 1];
      memcpy(v.other, segments[first ? i + 1 : i].position, sizeof v.other);
      v.corner[0] = corner[0];
      v.corner[1] = corner[1];
      out.push_back(v);
    }
  }
}

void drawItemNow(DrawItem& item, bool keep) {
  if (item.vertices.empty()) return;
  const AttribState& s = ctx->state;
  // An empty scissor box (how the show runs frames unseen) lets nothing
  // through: no need to build or send anything.
  if (s.scissorTest && (s.scissorBox[2] <= 0 || s.scissorBox[3] <= 0)) return;
  bool lines = isLineMode(item.mode);
  // Flat shading matters where colours differ between vertices: lit
  // vertices, or colours given per vertex.
  bool flat = s.shadeModel == GL_FLAT && (s.lighting || item.hasColor);
  // Only the front polygon mode is read: any mode but GL_FILL draws outlines.
  bool outlined = !lines && s.polygonModeFront != GL_FILL;
  bool culled = outlined && s.cullFace;
  bool smoothLines = (lines || outlined) && s.lineSmooth;
  // Builds, then widens lines if asked, then uploads. Smooth lines are never indexed, and only
  // unwidened flat builds keep their provoking list for CPU lighting.
  auto make = [&](DrawItem::Buffers* buffers, GLenum usage) {
    buffers->primitive = build(item, flat, outlined, culled);
    bool indexed = !flat;
    if (smoothLines) {
      expandSmoothLines(item, flat);
      buffers->primitive = GL_TRIANGLES;
      indexed = false;
    }
    upload(buffers->vertexBuffer, buffers->indexBuffer, indexed ? item.vertices : draw->vertices, indexed, usage,
           buffers);
    if (flat && !smoothLines) buffers->provoking = draw->provoking;
    else buffers->provoking.clear();
  };
  // Culled outlines depend on the current matrices and cull face, so they are built again each
  // draw, as are draws that are not kept.
  if (culled || !keep) {
    // Made for this draw alone.
    DrawItem::Buffers buffers;
    buffers.vertexBuffer = draw->streamVertices;
    buffers.indexBuffer = draw->streamIndices;
    make(&buffers, GL_STREAM_DRAW);
    submit(item, buffers, flat, smoothLines);
    return;
  }
  // Up to eight cached builds per item, one per combination of flat (1), outlined (2) and smooth
  // lines (4): a flat outlined smooth-line draw uses slot 7.
  DrawItem::Buffers& buffers = item.buffers[int(flat) + 2 * int(outlined) + 4 * int(smoothLines)];
  if (!buffers.made) {
    es.genBuffers(1, &buffers.vertexBuffer);
    es.genBuffers(1, &buffers.indexBuffer);
    make(&buffers, GL_STATIC_DRAW);
    buffers.made = true;
  }
  submit(item, buffers, flat, smoothLines);
}

// Vertices of a compiled glBegin/glEnd given before the list's first
// colour (texture coordinate, normal) take the current one as the list runs:
// where it differs from what they hold, they are changed and the item's
// buffers made again.
void inheritCurrent(DrawItem& item) {
  // inheritColor counts the leading vertices given before the list's first colour: with 2,
  // vertices 0 and 1 take the current colour. freeItem then drops the cached buffers, so
  // drawItemNow builds them from the new values.
  const AttribState& s = ctx->state;
  bool changed = false;
  for (uint32_t i = 0; i < item.inheritColor && i < item.vertices.size(); ++i)
    if (memcmp(item.vertices[i].color, s.color, sizeof s.color) != 0) {
      memcpy(item.vertices[i].color, s.color, sizeof s.color);
      changed = true;
    }
  for (uint32_t i = 0; i < item.inheritTexCoord && i < item.vertices.size(); ++i)
    if (memcmp(item.vertices[i].texCoord, s.texCoord, sizeof s.texCoord) != 0) {
      memcpy(item.vertices[i].texCoord, s.texCoord, sizeof s.texCoord);
      changed = true;
    }
  for (uint32_t i = 0; i < item.inheritNormal && i < item.vertices.size(); ++i)
    if (memcmp(item.vertices[i].normal, s.normal, sizeof s.normal) != 0) {
      memcpy(item.vertices[i].normal, s.normal, sizeof s.normal);
      changed = true;
    }
  if (changed) freeItem(item);
}

// Runs a recorded draw item and leaves the current values it set.
void replayItem(DrawItem& item) {
  if (item.inheritColor || item.inheritTexCoord || item.inheritNormal) inheritCurrent(item);
  drawItemNow(item, true);
  AttribState& s = ctx->state;
  // Afterwards the current values are the last ones the list gave, as if its glColor, glTexCoord
  // and glNormal calls had run again.
  if (item.setsColor) memcpy(s.color, item.lastColor, sizeof s.color);
  if (item.setsTexCoord) memcpy(s.texCoord, item.lastTexCoord, sizeof s.texCoord);
  if (item.setsNormal) memcpy(s.normal, item.lastNormal, sizeof s.normal);
}

// Hands a finished item to the list being compiled and/or draws it.
void finishItem(std::shared_ptr<DrawItem> item) {
  // While recording, the list owns the item through items, and the step holds only a raw pointer,
  // valid as long as the list keeps the item. In GL_COMPILE_AND_EXECUTE the item is replayed at
  // once, with its buffers kept.
  if (listRecording()) {
    draw->compiled.items.push_back(item);
    DrawItem* raw = item.get();
    draw->compiled.steps.push_back([raw] { replayItem(*raw); });
    if (!listExecuting()) return;
    replayItem(*item);
    return;
  }
  drawItemNow(*item, false);
}

void freeList(DrawContext::List& list) {
  // Buffers are freed before the items go, and the steps holding raw pointers to them are cleared
  // with them.
  for (auto& item : list.items) freeItem(*item);
  list.items.clear();
  list.steps.clear();
}

// The vertex values glVertex takes: the current ones, or while compiling
// those given in the list so far (else the current ones at replay).
void vertexValues(Vertex* v) {
  const AttribState& s = ctx->state;
  bool compiling = listRecording();
  // Values given earlier in the list being compiled win; the rest are taken from the current state
  // now and may be replaced at replay through the inherit counts.
  const float* color = compiling && draw->knownColor ? draw->color : s.color;
  const float* texCoord = compiling && draw->knownTexCoord ? draw->texCoord : s.texCoord;
  const float* normal = compiling && draw->knownNormal ? draw->normal : s.normal;
  memcpy(v->color, color, sizeof v->color);
  memcpy(v->texCoord, texCoord, sizeof v->texCoord);
  memcpy(v->normal, normal, sizeof v->normal);
  // litPosition starts as the vertex's own position; build swaps in the provoking vertex's for
  // flat lighting.
  memcpy(v->litPosition, v->position, sizeof v->litPosition);
}

void addVertex(float x, float y, float z) {
  if (!draw->inside) return;
  if (listRecording()) {
    // Counted while the list has given none: these lead the item.
    draw->building.inheritColor += !draw->knownColor;
    draw->building.inheritTexCoord += !draw->knownTexCoord;
    draw->building.inheritNormal += !draw->knownNormal;
  }
  Vertex v;
  v.position[0] = x, v.position[1] = y, v.position[2] = z, v.position[3] = 1;
  vertexValues(&v);
  draw->building.vertices.push_back(v);
}

// Sets a current value: recorded while compiling (outside glBegin/glEnd as
// a step; inside, it travels with the draw item), else set at once.
template <size_t N>
void setCurrent(float (&current)[N], float (&compiled)[N], bool& known, bool& given, const float* value,
                void (*set)(const float*)) {
  // given makes the immediate item read the value per vertex. Outside a list, or in
  // GL_COMPILE_AND_EXECUTE, the current value is set as well.
  if (draw->inside) given = true;
  if (listRecording()) {
    memcpy(compiled, value, sizeof compiled);
    known = true;
    if (!draw->inside) {
      std::vector<float> copy(value, value + N);
      // The step keeps its own copy of the value, so the list can replay it after the caller's
      // array is gone.
      draw->compiled.steps.push_back([copy, set] { set(copy.data()); });
    }
    if (!listExecuting()) return;
  }
  memcpy(current, value, sizeof current);
}

void setColor(const float* v) { memcpy(ctx->state.color, v, sizeof ctx->state.color); }
void setTexCoord(const float* v) { memcpy(ctx->state.texCoord, v, sizeof ctx->state.texCoord); }
void setNormal(const float* v) { memcpy(ctx->state.normal, v, sizeof ctx->state.normal); }

}  // namespace

bool drawStart(std::string* why) {
  draw = new DrawContext;
  fault.clear();
  brokenFeatures = 0;
  // Any feature word found in the variable breaks the variants using it: "fog texture" sets both
  // bits.
  if (const char* broken = getenv("KALVANE_TEST_GLES_BROKEN"))
    for (const auto& f : featureNames)
      if (strstr(broken, f.name)) brokenFeatures |= f.bit;
  es.genBuffers(1, &draw->streamVertices);
  es.genBuffers(1, &draw->streamIndices);
  es.genBuffers(1, &draw->streamColors);
  // The plainest variant proves the context takes the shaders.
  if (!buildProgram(0, &draw->programs[0], why)) {
    drawStop();
    return false;
  }
  return true;
}

void drawStop() {
  if (!draw) return;
  // Each variant that was built is deleted; failed slots hold name 0 and are skipped.
  for (Program& p : draw->programs)
    if (p.name) es.deleteProgram(p.name);
  es.deleteBuffers(1, &draw->streamVertices);
  es.deleteBuffers(1, &draw->streamIndices);
  es.deleteBuffers(1, &draw->streamColors);
  // Leaves the ES context with no program in use.
  es.useProgram(0);
  delete draw;
  draw = nullptr;
}

void freeItem(DrawItem& item) {
  // Each made slot's two buffers are deleted and the slot reset, so made is false and the next
  // kept draw builds it again.
  for (DrawItem::Buffers& b : item.buffers) {
    if (!b.made) continue;
    es.deleteBuffers(1, &b.vertexBuffer);
    es.deleteBuffers(1, &b.indexBuffer);
    b = DrawItem::Buffers();
  }
}

// keep is false, so nothing is cached in the item's buffers.
void drawItem(DrawItem& item) { drawItemNow(item, false); }

// A list run while another is compiled (GL_COMPILE_AND_EXECUTE) is not
// recorded again: the call to it is.
bool listRecording() { return draw && draw->compiling != 0 && draw->callDepth == 0; }
bool insideBeginEnd() { return draw && draw->inside; }
void listForgetCurrent() {
  // Only while recording: a called list may change the values, so later vertices must take them at
  // replay.
  if (listRecording()) draw->knownColor = draw->knownTexCoord = draw->knownNormal = false;
}
// compileMode keeps the last glNewList's mode, so this is meaningful only while compiling.
bool listExecuting() { return draw->compileMode == GL_COMPILE_AND_EXECUTE; }
void listRecord(std::function<void()> step) { draw->compiled.steps.push_back(std::move(step)); }

// Frees every list and any list left half compiled, and turns compiling off; draw itself and
// nextList stay.
void listsStop() {
  if (!draw) return;
  for (auto& list : draw->lists) freeList(list.second);
  draw->lists.clear();
  freeList(draw->compiled);
  draw->compiling = 0;
}

namespace layer {

void glBegin(GLenum mode) {
  if (draw->inside) return setError(GL_INVALID_OPERATION);
  // The primitive enums run from GL_POINTS (0) to GL_POLYGON (9), so anything above is invalid;
  // points alone within the range are left out.
  if (mode > GL_POLYGON) return setError(GL_INVALID_ENUM);
  if (mode == GL_POINTS) {
    leftOut("points (GL_POINTS)");
    return setError(GL_INVALID_ENUM);
  }
  draw->inside = true;
  // The vertex storage is kept from one glBegin to the next.
  draw->building.vertices.clear();
  draw->building.mode = mode;
  // Inherit counts and given flags start again for each glBegin.
  draw->building.inheritColor = draw->building.inheritTexCoord = draw->building.inheritNormal = 0;
  draw->colorGiven = draw->texCoordGiven = draw->normalGiven = false;
}

void glEnd() {
  if (!draw->inside) return setError(GL_INVALID_OPERATION);
  draw->inside = false;
  // Outside a list, the reused building item draws at once, without caching.
  if (!listRecording()) {
    draw->building.hasColor = draw->colorGiven;
    draw->building.hasTexCoord = draw->texCoordGiven;
    draw->building.hasNormal = draw->normalGiven;
    drawItemNow(draw->building, false);
    return;
  }
  // The item copies the vertices, because building is reused by the next glBegin.
  auto item = std::make_shared<DrawItem>();
  item->mode = draw->building.mode;
  item->vertices = draw->building.vertices;
  {
    // Values never given in the list come from the current ones at replay.
    item->hasColor = draw->knownColor;
    item->hasTexCoord = draw->knownTexCoord;
    item->hasNormal = draw->knownNormal;
    // sets* makes replay leave the list's last values current. Inherit counts are kept only if the
    // value was given in the list; otherwise has* is false and every vertex takes the current
    // value anyway.
    item->setsColor = draw->knownColor;
    item->setsTexCoord = draw->knownTexCoord;
    item->setsNormal = draw->knownNormal;
    memcpy(item->lastColor, draw->color, sizeof item->lastColor);
    memcpy(item->lastTexCoord, draw->texCoord, sizeof item->lastTexCoord);
    memcpy(item->lastNormal, draw->normal, sizeof item->lastNormal);
    item->inheritColor = draw->knownColor ? draw->building.inheritColor : 0;
    item->inheritTexCoord = draw->knownTexCoord ? draw->building.inheritTexCoord : 0;
    item->inheritNormal = draw->knownNormal ? draw->building.inheritNormal : 0;
  }
  finishItem(item);
}

void glVertex2f(GLfloat x, GLfloat y) { addVertex(x, y, 0); }
void glVertex2i(GLint x, GLint y) { addVertex(GLfloat(x), GLfloat(y), 0); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { addVertex(x, y, z); }

// As GL 1.1 defines it: one polygon through the four corners, counter-
// clockwise from (x1, y1).
void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
  // Inside glBegin/glEnd this is an error, and no vertices are added.
  if (draw->inside) return setError(GL_INVALID_OPERATION);
  glBegin(GL_POLYGON);
  glVertex2f(x1, y1);
  glVertex2f(x2, y1);
  glVertex2f(x2, y2);
  glVertex2f(x1, y2);
  glEnd();
}

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  const float value[4] = {r, g, b, a};
  setCurrent(ctx->state.color, draw->color, draw->knownColor, draw->colorGiven, value, setColor);
}
void glTexCoord2f(GLfloat s, GLfloat t) {
  // The two coordinates become s, t, 0, 1.
  const float value[4] = {s, t, 0, 1};
  setCurrent(ctx->state.texCoord, draw->texCoord, draw->knownTexCoord, draw->texCoordGiven, value, setTexCoord);
}
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
  const float value[3] = {x, y, z};
  setCurrent(ctx->state.normal, draw->normal, draw->knownNormal, draw->normalGiven, value, setNormal);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid* indices) {
  if (mode > GL_POLYGON) return setError(GL_INVALID_ENUM);
  if (mode == GL_POINTS) {
    leftOut("points (GL_POINTS)");
    return setError(GL_INVALID_ENUM);
  }
  if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_INT)
    return setError(GL_INVALID_ENUM);
  if (count < 0) return setError(GL_INVALID_VALUE);
  if (draw->inside) return setError(GL_INVALID_OPERATION);
  const ClientArray& va = ctx->vertexArray;
  // With zero count, the vertex array off or null indices, nothing is drawn and no error is set.
  if (count == 0 || !va.enabled || !indices) return;
  // The arrays are read now, as GL reads them (a list keeps the values).
  auto item = std::make_shared<DrawItem>();
  item->mode = mode;
  item->indices.resize(size_t(count));
  uint32_t largest = 0;
  for (GLsizei i = 0; i < count; ++i) {
    uint32_t index = type == GL_UNSIGNED_INT     ? static_cast<const uint32_t*>(indices)[i]
                     : type == GL_UNSIGNED_SHORT ? static_cast<const uint16_t*>(indices)[i]
                                                 : static_cast<const uint8_t*>(indices)[i];
    item->indices[size_t(i)] = index;
    largest = index > largest ? index : largest;
  }
  const ClientArray& ta = ctx->texCoordArray;
  const ClientArray& na = ctx->normalArray;
  item->hasTexCoord = ta.enabled && ta.pointer;
  item->hasNormal = na.enabled && na.pointer;
  // Every vertex from 0 to the largest index is read, even ones no index names: indices 5 and 9
  // read ten vertices.
  item->vertices.resize(size_t(largest) + 1);
  auto element = [](const ClientArray& a, uint32_t i) {
    // A stride of 0 means tightly packed floats, so a size-3 array advances 12 bytes per vertex.
    size_t stride = a.stride ? size_t(a.stride) : size_t(a.size) * sizeof(float);
    return reinterpret_cast<const float*>(static_cast<const char*>(a.pointer) + stride * i);
  };
  for (uint32_t i = 0; i <= largest; ++i) {
    Vertex& v = item->vertices[i];
    const float* p = element(va, i);
    v.position[0] = p[0], v.position[1] = p[1];
    v.position[2] = va.size > 2 ? p[2] : 0.0f;
    v.position[3] = va.size > 3 ? p[3] : 1.0f;
    memcpy(v.litPosition, v.position, sizeof v.position);
    // No colour array is read: every vertex takes the current colour.
    memcpy(v.color, ctx->state.color, sizeof v.color);
    if (item->hasTexCoord) {
      const float* t = element(ta, i);
      float tc[4] = {t[0], ta.size > 1 ? t[1] : 0.0f, ta.size > 2 ? t[2] : 0.0f, ta.size > 3 ? t[3] : 1.0f};
      memcpy(v.texCoord, tc, sizeof tc);
    } else {
      memcpy(v.texCoord, ctx->state.texCoord, sizeof v.texCoord);
    }
    if (item->hasNormal) memcpy(v.normal, element(na, i), sizeof v.normal);
    else memcpy(v.normal, ctx->state.normal, sizeof v.normal);
  }
  if (listRecording()) {
    // GL 1.1 leaves the current values of enabled arrays indeterminate
    // after the draw; like Mesa the layer leaves them as they were, also
    // from a list.
    finishItem(item);
    return;
  }
  drawItemNow(*item, false);
}

// Names count up from nextList, each given an empty entry so glCallList finds it. Range 0 returns
// 0 with no error.
GLuint glGenLists(GLsizei range) {
  if (range < 0) {
    setError(GL_INVALID_VALUE);
    return 0;
  }
  if (range == 0) return 0;
  GLuint first = draw->nextList;
  draw->nextList += GLuint(range);
  for (GLsizei i = 0; i < range; ++i) draw->lists[first + GLuint(i)];
  return first;
}

void glNewList(GLuint list, GLenum mode) {
  if (list == 0) return setError(GL_INVALID_VALUE);
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return setError(GL_INVALID_ENUM);
  if (draw->compiling || draw->inside) return setError(GL_INVALID_OPERATION);
  draw->compiling = list;
  draw->compileMode = mode;
  // The named list keeps its old steps until glEndList replaces them.
  draw->compiled = DrawContext::List();
  draw->knownColor = draw->knownTexCoord = draw->knownNormal = false;
}

void glEndList() {
  if (!draw->compiling || draw->inside) return setError(GL_INVALID_OPERATION);
  // Old buffers are freed before the new steps and items move in.
  DrawContext::List& slot = draw->lists[draw->compiling];
  freeList(slot);
  slot = std::move(draw->compiled);
  draw->compiled = DrawContext::List();
  draw->compiling = 0;
  // nextList moves past the largest name, so glGenLists never hands it out again: compiling list
  // 40 while nextList is 5 makes it 41.
  if (draw->nextList <= draw->lists.rbegin()->first) draw->nextList = draw->lists.rbegin()->first + 1;
}

void glCallList(GLuint list) {
  // GL takes lists between glBegin and glEnd; the layer draws each
  // glBegin/glEnd as one batch and cannot.
  if (draw->inside) {
    leftOut("glCallList between glBegin and glEnd");
    return setError(GL_INVALID_OPERATION);
  }
  // What the called list leaves current is not known until it runs.
  listForgetCurrent();
  RECORD_CALL(glCallList(list));
  auto found = draw->lists.find(list);
  // GL's limit on lists calling lists.
  if (found == draw->lists.end() || draw->callDepth >= 64) return;
  ++draw->callDepth;
  // While callDepth is above 0, these steps run without being recorded, even under glNewList.
  for (auto& step : found->second.steps) step();
  --draw->callDepth;
}

void glDeleteLists(GLuint list, GLsizei range) {
  if (range < 0) return setError(GL_INVALID_VALUE);
  // Names without a list are skipped; deleted names are not handed out again, because glGenLists
  // only counts up.
  for (GLsizei i = 0; i < range; ++i) {
    auto found = draw->lists.find(list + GLuint(i));
    if (found == draw->lists.end()) continue;
    freeList(found->second);
    draw->lists.erase(found);
  }
}

void glClear(GLbitfield mask) {
  RECORD_CALL(glClear(mask));
  const AttribState& s = ctx->state;
  // applyState(true) sends only the scissor, colour mask and depth mask, the state clears obey.
  applyState(true);
  Applied& a = draw->applied;
  if (memcmp(a.clearColor, s.clearColor, sizeof a.clearColor) != 0) {
    es.clearColor(s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]);
    memcpy(a.clearColor, s.clearColor, sizeof a.clearColor);
  }
  if (a.clearDepth != s.clearDepth) {
    es.clearDepthf(s.clearDepth);
    a.clearDepth = s.clearDepth;
  }
  // Bits other than colour, depth and stencil are dropped from the mask.
  es.clear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}

}  // namespace layer

// Empty until a variant fails to build; after that it holds only the first failure since
// drawStart.
const std::string& fixedGlFault() { return fault; }
