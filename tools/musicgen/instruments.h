// The synthesised instruments of the show's module.
#pragma once

#include <vector>

#include "tools/musicgen/xm.h"

namespace musicgen {

// Instrument numbers as the patterns use them (1-based, in module order).
enum Instrument : int {
  kKick = 1,
  kSnare,
  kClap,
  kHatClosed,
  kHatOpen,
  kShaker,
  kCrash,
  kReverseCymbal,
  kTom,
  kClank,
  kSubBass,
  kBass,
  kReese,
  kPad,
  kChoir,
  kLead,
  kPluck,
  kBell,
  kPiano,
  kRiser,
  kImpact,
  kSweep,
  kInstrumentEnd
};

// Every instrument, index i holding instrument number i + 1. Pitched ones
// are tuned so that XM note C-4 sounds middle C; drums and effects play at
// their recorded speed on C-4.
std::vector<XmInstrument> makeInstruments();

// Length in seconds of the riser and of the reverse cymbal at C-4: they are
// started this long before the beat they lead into.
constexpr double kRiserSeconds = 5.0;
constexpr double kReverseCymbalSeconds = 2.5;

}  // namespace musicgen
