#include "GuiScript.h"

#include "toolkit/Application.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>

namespace testing_support {

GuiScript& GuiScript::Step(std::string what, std::function<bool()> ready, std::function<void()> act)
{
    steps_.push_back({std::move(what), std::move(ready), std::move(act)});
    return *this;
}

void GuiScript::Start(std::chrono::milliseconds timeout)
{
    deadline_ = std::chrono::steady_clock::now() + timeout * KALMEO_TEST_TIME_SCALE;
    timer_ = Glib::signal_timeout().connect([this] { return Poll(); }, 20);
}

GuiScript::~GuiScript()
{
    timer_.disconnect();
}

std::string GuiScript::Pending() const
{
    return Finished() ? std::string("nothing") : steps_[next_].what;
}

bool GuiScript::Poll()
{
    if (stopped_)
        return false;
    // Several steps may be ready at once; each gets its own turn of the loop
    // so that what one step started is dispatched before the next looks.
    if (!Finished() && steps_[next_].ready()) {
        Entry& step = steps_[next_++];
        if (step.act)
            step.act();
        // An assertion or a tool that failed in the step: the steps after it
        // would only wait for what can no longer come.
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "stopped after: " << step.what;
            stopped_ = true;
            toolkit::Application->Terminate();
            return false;
        }
        return true;
    }
    if (!Finished() && std::chrono::steady_clock::now() > deadline_) {
        ADD_FAILURE() << "timed out waiting for: " << Pending();
        stopped_ = true;
        toolkit::Application->Terminate();
        return false;
    }
    return !Finished();
}

Gtk::MessageDialog* VisibleMessageBox()
{
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (auto* box = dynamic_cast<Gtk::MessageDialog*>(window); box != nullptr && box->get_mapped())
            return box;
    }
    return nullptr;
}

} // namespace testing_support
