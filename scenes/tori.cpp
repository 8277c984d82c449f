// Scene: expanding torus crosses.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop toriLoop = {"tori", readAfterSteps, 1, 49, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int toriScene() { return runScene(toriLoop); }
