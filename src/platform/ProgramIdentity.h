#pragma once

#include <string>

namespace platform {

// Who the running program is, as its start-up module tells the platform
// layer: the services name their messages and files after it.
struct ProgramIdentity {
    std::string name;           // a file-name-like name for messages ("name: what failed")
    std::string settingsFolder; // the per-user folder that holds the program's settings
};

void SetProgramIdentity(ProgramIdentity identity);

// What was set; a program that set nothing is called "program" and keeps its
// settings in a folder of that name.
const ProgramIdentity& CurrentProgram();

} // namespace platform
