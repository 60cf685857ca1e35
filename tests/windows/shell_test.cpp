// Addresses handed to the shell reach the program registered for their
// scheme: in the test prefix, a stand-in that logs them.
#include "TestEnvironment.h"

#include "platform/Shell.h"
#include "platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

std::multiset<std::string> Lines(const std::string& text)
{
    std::multiset<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.insert(line);
    return lines;
}

// The lines logged once `count` have arrived, or whatever is there after a while.
std::multiset<std::string> WaitForLines(const std::filesystem::path& log, std::size_t count)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::multiset<std::string> lines;
    while (std::chrono::steady_clock::now() < limit) {
        lines = Lines(ReadFile(log));
        if (lines.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
}

class Win32ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = dir_.Path() / "opened.log";
        ::SetEnvironmentVariableW(L"KALMEO_OPEN_LOG", log_.c_str());
    }
    void TearDown() override { ::SetEnvironmentVariableW(L"KALMEO_OPEN_LOG", nullptr); }

    TempDir dir_;
    std::filesystem::path log_;
};

TEST_F(Win32ShellTest, WebAndMailAddressesReachTheirHandlersWhole)
{
    const std::string addresses[] = {
        "http://www.company.example/",
        "https://k.example/a?b=c&d=%20e",
        "mailto:author@kalmeo.example",
        "http://author.kalmeo.example/\xC5\x99",
    };
    for (const std::string& address : addresses)
        platform::OpenAddress(address);
    EXPECT_EQ(WaitForLines(log_, 4), std::multiset<std::string>(std::begin(addresses), std::end(addresses)));
}

TEST_F(Win32ShellTest, OtherSchemesAreNeverHandedOver)
{
    // The prefix has a handler for this scheme too: the shell would start it.
    ::ShellExecuteW(nullptr, L"open", L"x-kalmeo-test:control", nullptr, nullptr, SW_SHOWNORMAL);
    ASSERT_EQ(WaitForLines(log_, 1), std::multiset<std::string>{"x-kalmeo-test:control"});

    platform::OpenAddress("x-kalmeo-test:from-a-page");
    platform::OpenAddress("file:///C:/windows/system32/calc.exe");
    platform::OpenAddress("javascript:alert(1)");
    platform::OpenAddress("http://after.example/");
    WaitForLines(log_, 2);
    // Time for a handler started by mistake to write its line too.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Lines(ReadFile(log_)), (std::multiset<std::string>{"x-kalmeo-test:control", "http://after.example/"}));
}

} // namespace
