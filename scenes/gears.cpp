// Scene: flying gears and light streaks.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop gearsLoop = {"gears", readAfterPump, 1, 29, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int gearsScene() { return runScene(gearsLoop); }
