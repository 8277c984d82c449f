// Scene: lit knot with flares and scrolling picture.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop knotLoop = {"knot", readBeforePump, 0, 36, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int knotScene() { return runScene(knotLoop); }
