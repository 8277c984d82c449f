// The setup dialog: screen mode, sound and resolution before the show.
#pragma once

// Writes windowMode, soundDevice, screenWidth, screenHeight and
// setupCancelled. Loops the jingle while open.
void runSetupDialog();
