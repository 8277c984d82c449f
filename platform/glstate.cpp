// The GL state as bytes, for study mode's checkpoints: the ES layer's own
// record of its state when it draws, else what the show sets read back from
// the system's GL 1.1 (the page has no system GL: the layer always draws).
#include <GL/gl.h>

#include <cstring>

#include "platform/platform.h"

#ifdef KALVANE_GLES
#include "gles/fixedgl.h"
#endif

#ifndef __EMSCRIPTEN__
namespace {

// The GL state the show sets and leaves for the frames after, read back
// from the system's GL.
const GLenum capabilities[] = {GL_BLEND,     GL_CULL_FACE,  GL_DEPTH_TEST,      GL_FOG,
                               GL_LIGHT0,    GL_LIGHT1,     GL_LIGHTING,        GL_LINE_SMOOTH,
                               GL_NORMALIZE, GL_SCISSOR_TEST, GL_TEXTURE_2D,    GL_TEXTURE_GEN_S,
                               GL_TEXTURE_GEN_T, GL_COLOR_MATERIAL};
// Counted from the array, so enabled[] and both capability loops follow the list: adding an enum
// to capabilities is all it takes for it to be saved and restored. There are 14 today.
const int capabilityCount = int(sizeof capabilities / sizeof capabilities[0]);
const GLenum lightParameters[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION};
const GLenum materialParameters[] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};

// The record travels as raw bytes through memcpy, so it must stay plain data. Its size is what
// platformGlStateBytes reports. The client array pointers are kept as addresses, not as the data
// they point at.
struct SystemGlState {
  GLboolean enabled[capabilityCount];
  GLfloat projection[16], modelview[16], texture[16];
  GLint matrixMode;
  GLfloat color[4], texCoord[4], normal[3];
  GLint boundTexture;
  GLint minFilter, magFilter, wrapS, wrapT;  // the bound texture's
  GLint texEnvMode;
  // light[l][p] holds GL_LIGHT0 + l with lightParameters[p]. material[f][p] holds front (0) or
  // back (1) with materialParameters[p]. Each slot has room for four floats.
  GLfloat light[2][4][4];
  GLfloat material[2][4][4], shininess[2];
  GLfloat clearColor[4], clearDepth;
  GLboolean depthMask, colorMask[4];
  GLint depthFunc, blendSrc, blendDst, shadeModel, polygonMode[2], frontFace, cullFaceMode;
  GLfloat lineWidth;
  GLint fogMode, fogHint;
  GLfloat fogDensity, fogStart, fogEnd, fogColor[4];
  GLboolean clientArrays[3];
  GLvoid* pointers[3];
  GLint vertexSize, vertexType, vertexStride, normalType, normalStride, texCoordSize, texCoordType, texCoordStride;
  GLint viewport[4], scissorBox[4];
  GLint packAlignment, unpackAlignment;
};

// Parallel tables indexed 0 vertex, 1 normal, 2 texture coordinates. The same order is used by
// pointers[] and by the three Pointer calls in writeSystemGl.
const GLenum clientArrays[3] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY};
const GLenum arrayPointers[3] = {GL_VERTEX_ARRAY_POINTER, GL_NORMAL_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_POINTER};

// Only queries, so calling it never changes the state it reads. The texture parameters and texture
// environment come from whichever texture is bound at the moment of the call.
void readSystemGl(SystemGlState* g) {
  for (int i = 0; i < capabilityCount; ++i) g->enabled[i] = glIsEnabled(capabilities[i]);
  glGetFloatv(GL_PROJECTION_MATRIX, g->projection);
  glGetFloatv(GL_MODELVIEW_MATRIX, g->modelview);
  glGetFloatv(GL_TEXTURE_MATRIX, g->texture);
  glGetIntegerv(GL_MATRIX_MODE, &g->matrixMode);
  glGetFloatv(GL_CURRENT_COLOR, g->color);
  glGetFloatv(GL_CURRENT_TEXTURE_COORDS, g->texCoord);
  glGetFloatv(GL_CURRENT_NORMAL, g->normal);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &g->boundTexture);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &g->minFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &g->magFilter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &g->wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &g->wrapT);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &g->texEnvMode);
  // GL returns light positions already in eye coordinates, transformed by the modelview that was
  // current when they were set.
  for (int l = 0; l < 2; ++l)
    for (int p = 0; p < 4; ++p) glGetLightfv(GL_LIGHT0 + l, lightParameters[p], g->light[l][p]);
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (int f = 0; f < 2; ++f) {
    for (int p = 0; p < 4; ++p) glGetMaterialfv(faces[f], materialParameters[p], g->material[f][p]);
    glGetMaterialfv(faces[f], GL_SHININESS, &g->shininess[f]);
  }
  glGetFloatv(GL_COLOR_CLEAR_VALUE, g->clearColor);
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &g->clearDepth);
  glGetBooleanv(GL_DEPTH_WRITEMASK, &g->depthMask);
  glGetBooleanv(GL_COLOR_WRITEMASK, g->colorMask);
  glGetIntegerv(GL_DEPTH_FUNC, &g->depthFunc);
  glGetIntegerv(GL_BLEND_SRC, &g->blendSrc);
  glGetIntegerv(GL_BLEND_DST, &g->blendDst);
  glGetIntegerv(GL_SHADE_MODEL, &g->shadeModel);
  // GL_POLYGON_MODE yields two values, front then back. These are polygonMode[0] and [1], which
  // writeSystemGl sets face by face.
  glGetIntegerv(GL_POLYGON_MODE, g->polygonMode);
  glGetIntegerv(GL_FRONT_FACE, &g->frontFace);
  glGetIntegerv(GL_CULL_FACE_MODE, &g->cullFaceMode);
  glGetFloatv(GL_LINE_WIDTH, &g->lineWidth);
  glGetIntegerv(GL_FOG_MODE, &g->fogMode);
  glGetIntegerv(GL_FOG_HINT, &g->fogHint);
  glGetFloatv(GL_FOG_DENSITY, &g->fogDensity);
  glGetFloatv(GL_FOG_START, &g->fogStart);
  glGetFloatv(GL_FOG_END, &g->fogEnd);
  glGetFloatv(GL_FOG_COLOR, g->fogColor);
  for (int a = 0; a < 3; ++a) {
    g->clientArrays[a] = glIsEnabled(clientArrays[a]);
    glGetPointerv(arrayPointers[a], &g->pointers[a]);
  }
  glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &g->vertexSize);
  glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &g->vertexType);
  glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &g->vertexStride);
  glGetIntegerv(GL_NORMAL_ARRAY_TYPE, &g->normalType);
  glGetIntegerv(GL_NORMAL_ARRAY_STRIDE, &g->normalStride);
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_SIZE, &g->texCoordSize);
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_TYPE, &g->texCoordType);
  glGetIntegerv(GL_TEXTURE_COORD_ARRAY_STRIDE, &g->texCoordStride);
  glGetIntegerv(GL_VIEWPORT, g->viewport);
  glGetIntegerv(GL_SCISSOR_BOX, g->scissorBox);
  glGetIntegerv(GL_PACK_ALIGNMENT, &g->packAlignment);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &g->unpackAlignment);
}

// Lights go in first, under an identity modelview, so their eye-space positions are not
// transformed a second time. Then the three matrices are loaded, and only after that is the show's
// matrix mode put back.
void writeSystemGl(const SystemGlState& g) {
  for (int i = 0; i < capabilityCount; ++i) {
    if (g.enabled[i]) glEnable(capabilities[i]);
    else glDisable(capabilities[i]);
  }
  // Lights keep their positions in eye coordinates, as read.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int l = 0; l < 2; ++l)
    for (int p = 0; p < 4; ++p) glLightfv(GL_LIGHT0 + l, lightParameters[p], g.light[l][p]);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(g.projection);
  glMatrixMode(GL_TEXTURE);
  glLoadMatrixf(g.texture);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(g.modelview);
  // Restored last among the matrix calls. Setting it any earlier would let the following
  // glMatrixMode calls overwrite it.
  glMatrixMode(GLenum(g.matrixMode));
  glColor4fv(g.color);
  glTexCoord4fv(g.texCoord);
  glNormal3fv(g.normal);
  // The bind must come before the glTexParameteri calls so that they land on the saved texture
  // object rather than on whatever was bound before.
  glBindTexture(GL_TEXTURE_2D, GLuint(g.boundTexture));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, g.minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, g.magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, g.wrapS);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, g.wrapT);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, g.texEnvMode);
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (int f = 0; f < 2; ++f) {
    for (int p = 0; p < 4; ++p) glMaterialfv(faces[f], materialParameters[p], g.material[f][p]);
    glMaterialf(faces[f], GL_SHININESS, g.shininess[f]);
  }
  glClearColor(g.clearColor[0], g.clearColor[1], g.clearColor[2], g.clearColor[3]);
  glClearDepth(g.clearDepth);
  glDepthMask(g.depthMask);
  glColorMask(g.colorMask[0], g.colorMask[1], g.colorMask[2], g.colorMask[3]);
  glDepthFunc(GLenum(g.depthFunc));
  glBlendFunc(GLenum(g.blendSrc), GLenum(g.blendDst));
  glShadeModel(GLenum(g.shadeModel));
  // Set one face at a time: GL_FRONT_AND_BACK would force both faces to a single value.
  glPolygonMode(GL_FRONT, GLenum(g.polygonMode[0]));
  glPolygonMode(GL_BACK, GLenum(g.polygonMode[1]));
  glFrontFace(GLenum(g.frontFace));
  glCullFace(GLenum(g.cullFaceMode));
  glLineWidth(g.lineWidth);
  glFogi(GL_FOG_MODE, g.fogMode);
  glHint(GL_FOG_HINT, GLenum(g.fogHint));
  glFogf(GL_FOG_DENSITY, g.fogDensity);
  glFogf(GL_FOG_START, g.fogStart);
  glFogf(GL_FOG_END, g.fogEnd);
  glFogfv(GL_FOG_COLOR, g.fogColor);
  for (int a = 0; a < 3; ++a) {
    if (g.clientArrays[a]) glEnableClientState(clientArrays[a]);
    else glDisableClientState(clientArrays[a]);
  }
  // The saved addresses are handed back as they are. They are drawn from only if the arrays behind
  // them still exist.
  glVertexPointer(g.vertexSize, GLenum(g.vertexType), g.vertexStride, g.pointers[0]);
  glNormalPointer(GLenum(g.normalType), g.normalStride, g.pointers[1]);
  glTexCoordPointer(g.texCoordSize, GLenum(g.texCoordType), g.texCoordStride, g.pointers[2]);
  glViewport(g.viewport[0], g.viewport[1], g.viewport[2], g.viewport[3]);
  glScissor(g.scissorBox[0], g.scissorBox[1], g.scissorBox[2], g.scissorBox[3]);
  glPixelStorei(GL_PACK_ALIGNMENT, g.packAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, g.unpackAlignment);
}

}  // namespace
#endif

// Callers size the buffer for platformSaveGlState and platformRestoreGlState with this value. A
// nonzero size from the layer selects the layer's record. The page build, having no system GL,
// otherwise returns 0.
size_t platformGlStateBytes() {
#ifdef KALVANE_GLES
  if (fixedGlStateBytes()) return fixedGlStateBytes();
#endif
#ifdef __EMSCRIPTEN__
  return 0;
#else
  // The struct's size, padding included, since the whole struct is copied.
  return sizeof(SystemGlState);
#endif
}

// out must hold platformGlStateBytes() bytes. This makes the same choice as that function, so the
// size and the contents always agree.
void platformSaveGlState(void* out) {
#ifdef KALVANE_GLES
  if (fixedGlStateBytes()) {
    fixedGlSaveState(out);
    return;
  }
#endif
#ifndef __EMSCRIPTEN__
  SystemGlState g;
  // Zeroing first fixes the padding bytes, and any field a query leaves unwritten, so two saves of
  // the same state give the same bytes.
  memset(&g, 0, sizeof g);
  readSystemGl(&g);
  memcpy(out, &g, sizeof g);
#else
  (void)out;
#endif
}

// in must be a buffer saved while the same branch was chosen. Otherwise its bytes are read as the
// other record.
void platformRestoreGlState(const void* in) {
#ifdef KALVANE_GLES
  if (fixedGlStateBytes()) {
    fixedGlRestoreState(in);
    return;
  }
#endif
#ifndef __EMSCRIPTEN__
  SystemGlState g;
  // The bytes are copied into a local struct rather than cast, since in need not be aligned for
  // its float and pointer fields.
  memcpy(&g, in, sizeof g);
  writeSystemGl(g);
#else
  (void)in;
#endif
}
