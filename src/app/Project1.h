#pragma once

#include "toolkit/Identity.h"

// Who the program is, for the toolkit and the platform layer: its name, its
// settings folder, its compiled-in layouts and pictures, how its browser
// shows station pages.
const toolkit::TApplicationIdentity& KalmeoPlayerIdentity();

// Starts the program: creates the five windows in order and runs until the
// program is asked to end. Returns the process's exit code.
int RunKalmeoPlayer();
