/*
 * Ends at once if the command line says so, otherwise runs the player.
 */
#include "CommandLine.h"
#include "Project1.h"

int main(int argc, char** argv)
{
    if (std::optional<int> exitCode = ReadCommandLine(argc, argv))
        return *exitCode;
    UseApplicationId();
    return RunKalmeoPlayer();
}
