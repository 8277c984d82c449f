// Inside the fixed-function layer: its record of the GL 1.1 state, the
// OpenGL ES 2 functions it draws with, and its answers to each entry point.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// True while the layer answers the GL entry points.
extern bool layerOn;

namespace layer {
#define ENTRY(type, name, params, args) type name params;
#define GLUENTRY(type, name, params, args) type name params;
#include "gles/entries.inc"
#undef ENTRY
#undef GLUENTRY
}  // namespace layer

// The OpenGL ES 2 functions, looked up by name (their names are the layer's
// own exported ones, so they live in this table).
#define ES_FUNCTIONS(X)                                                   \
  X(decltype(&::glBindTexture), bindTexture, "glBindTexture")             \
  X(decltype(&::glBlendFunc), blendFunc, "glBlendFunc")                   \
  X(decltype(&::glClear), clear, "glClear")                               \
  X(decltype(&::glClearColor), clearColor, "glClearColor")                \
  X(PFNGLCLEARDEPTHFPROC, clearDepthf, "glClearDepthf")                   \
  X(decltype(&::glColorMask), colorMask, "glColorMask")                   \
  X(decltype(&::glCullFace), cullFace, "glCullFace")                      \
  X(decltype(&::glDeleteTextures), deleteTextures, "glDeleteTextures")    \
  X(decltype(&::glDepthFunc), depthFunc, "glDepthFunc")                   \
  X(decltype(&::glDepthMask), depthMask, "glDepthMask")                   \
  X(decltype(&::glDisable), disable, "glDisable")                         \
  X(decltype(&::glDrawArrays), drawArrays, "glDrawArrays")                \
  X(decltype(&::glDrawElements), drawElements, "glDrawElements")         \
  X(decltype(&::glEnable), enable, "glEnable")                            \
  X(decltype(&::glFinish), finish, "glFinish")                            \
  X(decltype(&::glFlush), flush, "glFlush")                               \
  X(decltype(&::glFrontFace), frontFace, "glFrontFace")                   \
  X(decltype(&::glGenTextures), genTextures, "glGenTextures")             \
  X(decltype(&::glGetError), getError, "glGetError")                      \
  X(decltype(&::glGetFloatv), getFloatv, "glGetFloatv")                   \
  X(decltype(&::glGetIntegerv), getIntegerv, "glGetIntegerv")             \
  X(decltype(&::glGetString), getString, "glGetString")                   \
  X(decltype(&::glLineWidth), lineWidth, "glLineWidth")                   \
  X(decltype(&::glPixelStorei), pixelStorei, "glPixelStorei")             \
  X(decltype(&::glReadPixels), readPixels, "glReadPixels")                \
  X(decltype(&::glScissor), scissor, "glScissor")                         \
  X(decltype(&::glTexImage2D), texImage2D, "glTexImage2D")                \
  X(decltype(&::glTexParameteri), texParameteri, "glTexParameteri")      \
  X(decltype(&::glViewport), viewport, "glViewport")                      \
  X(PFNGLATTACHSHADERPROC, attachShader, "glAttachShader")                \
  X(PFNGLBINDATTRIBLOCATIONPROC, bindAttribLocation, "glBindAttribLocation") \
  X(PFNGLBINDBUFFERPROC, bindBuffer, "glBindBuffer")                      \
  X(PFNGLBUFFERDATAPROC, bufferData, "glBufferData")                      \
  X(PFNGLCOMPILESHADERPROC, compileShader, "glCompileShader")             \
  X(PFNGLCREATEPROGRAMPROC, createProgram, "glCreateProgram")             \
  X(PFNGLCREATESHADERPROC, createShader, "glCreateShader")                \
  X(PFNGLDELETEBUFFERSPROC, deleteBuffers, "glDeleteBuffers")             \
  X(PFNGLDELETEPROGRAMPROC, deleteProgram, "glDeleteProgram")             \
  X(PFNGLDELETESHADERPROC, deleteShader, "glDeleteShader")                \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, disableVertexAttribArray, "glDisableVertexAttribArray") \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, enableVertexAttribArray, "glEnableVertexAttribArray") \
  X(PFNGLGENBUFFERSPROC, genBuffers, "glGenBuffers")                      \
  X(PFNGLGETPROGRAMINFOLOGPROC, getProgramInfoLog, "glGetProgramInfoLog") \
  X(PFNGLGETPROGRAMIVPROC, getProgramiv, "glGetProgramiv")                \
  X(PFNGLGETSHADERINFOLOGPROC, getShaderInfoLog, "glGetShaderInfoLog")    \
  X(PFNGLGETSHADERIVPROC, getShaderiv, "glGetShaderiv")                   \
  X(PFNGLGETUNIFORMLOCATIONPROC, getUniformLocation, "glGetUniformLocation") \
  X(PFNGLLINKPROGRAMPROC, linkProgram, "glLinkProgram")                   \
  X(PFNGLSHADERSOURCEPROC, shaderSource, "glShaderSource")                \
  X(PFNGLUNIFORM1IPROC, uniform1i, "glUniform1i")                         \
  X(PFNGLUNIFORM1FPROC, uniform1f, "glUniform1f")                         \
  X(PFNGLUNIFORM2FVPROC, uniform2fv, "glUniform2fv")                      \
  X(PFNGLUNIFORM3FVPROC, uniform3fv, "glUniform3fv")                      \
  X(PFNGLUNIFORM4FVPROC, uniform4fv, "glUniform4fv")                      \
  X(PFNGLUNIFORMMATRIX3FVPROC, uniformMatrix3fv, "glUniformMatrix3fv")    \
  X(PFNGLUNIFORMMATRIX4FVPROC, uniformMatrix4fv, "glUniformMatrix4fv")    \
  X(PFNGLUSEPROGRAMPROC, useProgram, "glUseProgram")                      \
  X(PFNGLVERTEXATTRIB4FVPROC, vertexAttrib4fv, "glVertexAttrib4fv")       \
  X(PFNGLVERTEXATTRIBPOINTERPROC, vertexAttribPointer, "glVertexAttribPointer")

struct EsFunctions {
#define ES_MEMBER(type, member, name) type member;
  ES_FUNCTIONS(ES_MEMBER)
#undef ES_MEMBER
};
extern EsFunctions es;

struct Mat4 {
  float m[16];  // column-major, as GL keeps them
};
Mat4 identityMatrix();
Mat4 multiply(const Mat4& a, const Mat4& b);
bool invert(const Mat4& in, Mat4* out);

struct LightRecord {
  float ambient[4], diffuse[4], specular[4];
  float position[4];  // eye coordinates, as transformed when given
  float attenuation[3];
};

struct MaterialRecord {
  float ambient[4], diffuse[4], specular[4], emission[4];
  float shininess;
};

// Everything glPushAttrib can save; the members are grouped by the
// attribute bit that covers them.
struct AttribState {
  // GL_CURRENT_BIT
  float color[4], texCoord[4], normal[3];
  // GL_ENABLE_BIT (each also belongs to its own group below)
  bool lighting, lights[8], fog, texture2d, texGenS, texGenT, normalize, blend, depthTest, cullFace, scissorTest,
      lineSmooth;
  // GL_LIGHTING_BIT
  LightRecord light[8];
  MaterialRecord material;
  float modelAmbient[4];
  GLenum shadeModel;
  // GL_FOG_BIT
  GLenum fogMode;
  float fogDensity, fogStart, fogEnd, fogColor[4];
  // GL_TEXTURE_BIT
  GLuint boundTexture;
  GLenum texEnvMode;
  float texGenPlaneS[4], texGenPlaneT[4];  // eye planes, as transformed when given
  // The bound texture's own parameters, filled in when pushed (the live
  // ones are in its TextureRecord).
  GLint texMinFilter, texMagFilter, texWrapS, texWrapT;
  // GL_POLYGON_BIT
  GLenum polygonModeFront, polygonModeBack, frontFace, cullFaceMode;
  // GL_LINE_BIT
  float lineWidth;
  // GL_COLOR_BUFFER_BIT
  GLenum blendSrc, blendDst;
  bool colorMask[4];
  float clearColor[4];
  // GL_DEPTH_BUFFER_BIT
  GLenum depthFunc;
  bool depthMask;
  float clearDepth;
  // GL_VIEWPORT_BIT
  int viewport[4];
  // GL_SCISSOR_BIT
  int scissorBox[4];
  // GL_TRANSFORM_BIT
  GLenum matrixMode;
  // GL_HINT_BIT
  GLenum fogHint;
};

struct ClientArray {
  bool enabled;
  GLint size;
  GLenum type;
  GLsizei stride;
  const void* pointer;
};

// One vertex as the layer stores and draws it. litPosition is the position
// lighting uses: the vertex's own, or under flat shading the provoking
// vertex's (whose colour and normal the vertex then carries too).
struct Vertex {
  float position[4];
  float color[4];
  float texCoord[4];
  float normal[3];
  float litPosition[4];
  // Smooth lines, drawn as quads: the segment's other end, and which corner
  // of the quad this is (along: -1 first end, +1 second; across: -1, +1).
  float other[4];
  float corner[2];
};

// A batch of primitives ready to draw any number of times: the vertices of
// one glBegin/glEnd or one glDrawElements, and its draw buffers once made.
struct DrawItem {
  GLenum mode = GL_TRIANGLES;
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;  // empty: the vertices in order
  bool hasColor = false, hasTexCoord = false, hasNormal = false;
  // Compiled glBegin/glEnd: how many leading vertices came before the list
  // gave a colour, texture coordinate or normal (they take the current one
  // when the list runs).
  uint32_t inheritColor = 0, inheritTexCoord = 0, inheritNormal = 0;
  // Under GL_COMPILE, the current values the item leaves behind.
  bool setsColor = false, setsTexCoord = false, setsNormal = false;
  float lastColor[4], lastTexCoord[4], lastNormal[3];
  // Buffers, made on first use: smooth (shared vertices, indexed) and flat
  // (expanded), each for filled and for outlined polygons, and with lines
  // as they are or as smooth-line quads.
  struct Buffers {
    GLuint vertexBuffer = 0, indexBuffer = 0;
    GLenum primitive = GL_TRIANGLES, indexType = 0;
    GLsizei count = 0;
    bool made = false;
    std::vector<uint32_t> provoking;  // flat: each corner's provoking vertex
  } buffers[8];  // flat + 2 * outlined + 4 * smooth lines
};

struct TextureRecord {
  int width[16] = {}, height[16] = {};
  bool defined[16] = {};
  GLint internalFormat = 1;
  bool hasAlpha = false;
  bool hasColor = true;  // false: GL_ALPHA, whose texels leave the fragment's colour
  GLint minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR;
  GLint wrapS = GL_REPEAT, wrapT = GL_REPEAT;
};

struct LayerContext {
  AttribState state;
  std::vector<std::pair<GLbitfield, AttribState>> attribStack;
  std::vector<Mat4> modelview, projection, texture;  // stacks; back() is current
  ClientArray vertexArray, normalArray, texCoordArray;
  GLint packAlignment = 4, unpackAlignment = 4;
  std::map<GLuint, TextureRecord> textures;
  // GL's error flags: each code set at most once, handed out oldest first.
  std::vector<GLenum> errors;
  bool elementIndexUint = false;
  float lineWidthRange[2] = {1, 1};
  unsigned serial = 1;  // grows with every change the shaders' uniforms see
};
extern LayerContext* ctx;

void setError(GLenum error);
// Says once, on one line, that the layer leaves out what the program asked
// for (the call is refused with an error as well).
void leftOut(const std::string& what);
Mat4& currentMatrix();
void stateChanged();
TextureRecord& boundTextureRecord();

// Drawing (draw.cpp).
bool drawStart(std::string* why);
void drawStop();
void drawItem(DrawItem& item);
void freeItem(DrawItem& item);
// Display lists (draw.cpp): true when the call is being recorded and must
// not run now.
bool listRecording();
// True between glBegin and glEnd.
bool insideBeginEnd();
bool listExecuting();
void listRecord(std::function<void()> step);
// While compiling: the current colour, texture coordinate and normal are no
// longer known (a call whose effect on them shows only as the list runs).
void listForgetCurrent();
void listsStop();

// Records the call into the list being compiled; returns from the entry
// point unless the list also executes.
#define RECORD_CALL(call)                     \
  do {                                        \
    if (listRecording()) {                    \
      listRecord([=] { layer::call; });       \
      if (!listExecuting()) return;           \
    }                                         \
  } while (0)
