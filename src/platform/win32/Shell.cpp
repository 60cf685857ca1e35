#include "platform/Shell.h"

#include "platform/win32/WideText.h"

#include <shellapi.h>

namespace platform {

void OpenAddress(const std::string& address)
{
    if (!IsOpenableAddress(address))
        return;
    // The address is the "file" the verb opens: the handler registered for
    // its scheme gets it as its argument, never through a command line of
    // ours. Handlers that are shell extensions need COM on this thread,
    // which the GUI thread has from its start.
    ::ShellExecuteW(nullptr, L"open", win32::Widen(WithoutAttachments(address)).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace platform
