#pragma once

#include "TestEnvironment.h"

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The desktop's default program for web and mail addresses, registered the way
// desktops do it: a desktop entry under a temporary XDG_DATA_HOME and a
// mimeapps.list in the test's config home naming it the default for each
// scheme. The program is a small script that logs the arguments of every start.
//
// Create it after the TempConfigHome and before anything asks GIO about
// applications (GTK's start does not): GIO reads these folders once per process.
class FakeUrlHandler {
public:
    // What else the desktop has installed for the schemes.
    enum class SystemHandlers {
        Kept,   // the machine's programs stay installed; ours is the default
        Hidden, // the machine's folders of programs are hidden (no GUI: icons and schemas go too)
    };

    explicit FakeUrlHandler(const TempConfigHome& home,
                            std::vector<std::string> schemes = {"http", "https", "mailto"},
                            SystemHandlers system = SystemHandlers::Kept);
    ~FakeUrlHandler();
    FakeUrlHandler(const FakeUrlHandler&) = delete;
    FakeUrlHandler& operator=(const FakeUrlHandler&) = delete;

    // The arguments of each start of the handler, in the order they were logged.
    std::vector<std::vector<std::string>> Starts() const;

    // The address of each start; a start that did not get exactly one
    // argument shows as "<N arguments: ...>".
    std::vector<std::string> OpenedAddresses() const;

    // Whether GIO knows any default program for `scheme` (ours or the machine's).
    static bool AnyHandlerFor(const std::string& scheme);

private:
    struct SavedVariable {
        std::string name;
        std::optional<std::string> value;
    };
    void SetVariable(const std::string& name, const std::string& value);

    TempDir dir_;
    std::vector<SavedVariable> saved_;
};

} // namespace testing_support
