#pragma once

// Starts the program: creates the five windows in order and runs until the
// program is asked to end. Returns the process's exit code.
int RunKalmeoPlayer();
