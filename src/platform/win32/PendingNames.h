#pragma once

// Names the OS-neutral headers are taking on; declared here until they do,
// so that the Win32 sources and tests use them already.
#include <string>

namespace platform {

bool RemoveFile(const std::string& path);

} // namespace platform
