#pragma once

#include "platform/win32/Win32.h"

#include <string>

namespace testing_support {

// For its lifetime, HKEY_CURRENT_USER of this process is a fresh key of its
// own, so that tests running side by side in one prefix never meet and the
// prefix's real user key is never touched. The key and everything below it
// go at the end.
class RegistrySandbox {
public:
    enum class Kind {
        Ordinary,
        // A volatile key: non-volatile keys cannot be created below it, so
        // "Software\..." can be neither opened nor created.
        Volatile,
    };

    explicit RegistrySandbox(Kind kind = Kind::Ordinary);
    ~RegistrySandbox();
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;

    // The sandbox's key, for looking at it from outside the overridden hive.
    HKEY Root() const { return root_; }

private:
    HKEY root_ = nullptr;
    std::wstring path_; // below the real HKEY_CURRENT_USER
};

} // namespace testing_support
