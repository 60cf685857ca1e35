/*
 * Creates a uniquely named key below the real HKEY_CURRENT_USER and then redirects this process's
 * HKEY_CURRENT_USER to it; the destructor lifts the redirection first, because path_ leads to the
 * key only from the real one.
 */
#include "RegistrySandbox.h"

#include <atomic>
#include <stdexcept>

namespace testing_support {

RegistrySandbox::RegistrySandbox(Kind kind)
{
    static std::atomic<unsigned> counter{0};
    // The process id keeps processes apart, the counter the sandboxes within one.
    path_ = L"Software\\KalmeoTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    // The parents stay ordinary keys: only the sandbox itself is volatile.
    HKEY parent = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KalmeoTests", 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &parent, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("no parent for a registry sandbox");
    ::RegCloseKey(parent);
    DWORD disposition = 0;
    const DWORD options = kind == Kind::Volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
    // The call also succeeds on a key that exists, such as one left by an earlier process with the
    // same id; the disposition tells, and such a key is refused.
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &root_,
                          &disposition) != ERROR_SUCCESS ||
        disposition != REG_CREATED_NEW_KEY)
        throw std::runtime_error("no registry sandbox");
    if (::RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS)
        throw std::runtime_error("HKEY_CURRENT_USER cannot be redirected");
}

RegistrySandbox::~RegistrySandbox()
{
    ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    ::RegCloseKey(root_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

} // namespace testing_support
