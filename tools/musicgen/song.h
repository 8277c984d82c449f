// The show's music: an arranged piece in sections that follow the scenes.
#pragma once

#include "tools/musicgen/xm.h"

namespace musicgen {

// Orders 0..62 carry the show; two closing orders follow so the last scene
// never meets the end of the song.
constexpr int kSongOrders = 65;
constexpr int kSongChannels = 16;

// The complete module: instruments, patterns (one per order) and order list.
XmModule composeSong();

}  // namespace musicgen
