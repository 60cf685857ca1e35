/*
 * Keeps one process-wide identity: a reference got from CurrentProgram shows whatever a later
 * SetProgramIdentity call stores.
 */
#include "platform/ProgramIdentity.h"

#include <utility>

namespace platform {
namespace {

ProgramIdentity& Current()
{
    static ProgramIdentity identity{"program", "program"};
    return identity;
}

} // namespace

void SetProgramIdentity(ProgramIdentity identity)
{
    Current() = std::move(identity);
}

const ProgramIdentity& CurrentProgram()
{
    return Current();
}

} // namespace platform
