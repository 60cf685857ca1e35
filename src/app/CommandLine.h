#pragma once

#include <optional>

// Reads the command line: --help and --version print and end the program;
// an unknown option or an argument prints an error and the usage. Gives the
// exit code when the program is to end at once, nothing when it goes on.
// Needs no display.
std::optional<int> ReadCommandLine(int argc, char** argv);

// Names the process by the application id, so that the desktop matches the
// windows (their class) and the web engine's media controls (the desktop
// entry it announces) to the installed desktop entry.
void UseApplicationId();
