#pragma once

#include <gtkmm/messagedialog.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Drives a running program from inside its own message loop: each step waits
// until its condition holds, then acts. Polling runs in nested loops too
// (message boxes, modal dialogs), so a step can answer a box that blocks
// start-up. When time runs out (stretched in slow builds), or a step ends
// with a fatal failure, the test fails and the program is terminated.
class GuiScript {
public:
    GuiScript& Step(std::string what, std::function<bool()> ready, std::function<void()> act = {});
    void Start(std::chrono::milliseconds timeout = std::chrono::seconds(40));
    ~GuiScript();

    bool Finished() const { return next_ == steps_.size(); }
    std::string Pending() const;

private:
    bool Poll();

    struct Entry {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Entry> steps_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool stopped_ = false;
    sigc::connection timer_;
};

// The message box on screen, or null.
Gtk::MessageDialog* VisibleMessageBox();

} // namespace testing_support
