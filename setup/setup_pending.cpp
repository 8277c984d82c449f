// Stands in for the dialog where it cannot be drawn yet: the show starts
// with the settings it has (the defaults and the command line).
#include "setup/setup.h"

void runSetupDialog() {}
