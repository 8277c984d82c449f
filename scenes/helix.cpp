// Scene: photo helix with ticker columns.
#include <GL/gl.h>

#include "app/shell.h"
#include "scenes/scenes.h"

namespace {

void render() { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); }

}  // namespace

const SceneLoop helixLoop = {"helix", readAfterPump, 0, 56, nullptr, nullptr, nullptr, render,
                              nullptr, nullptr, nullptr, nullptr};

int helixScene() { return runScene(helixLoop); }
