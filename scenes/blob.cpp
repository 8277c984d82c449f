// Scene: flickering blob and rippling grid.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop blobLoop = {"blob", readBeforePump, 0, 12, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int blobScene() { return runScene(blobLoop); }
