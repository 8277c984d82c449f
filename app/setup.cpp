#include "app/setup.h"

#include "app/shell.h"

// Until the dialog exists the show starts with the settings as they are.
void runSetupDialog() { setupCancelled = 0; }
