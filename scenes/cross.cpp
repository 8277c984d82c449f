// Scene: fogged particle cross around a lit ball.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop crossLoop = {"cross", readBeforePump, 0, 24, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int crossScene() { return runScene(crossLoop); }
