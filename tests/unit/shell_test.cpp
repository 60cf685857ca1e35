// Handing addresses to the desktop's default programs, with a logging fake
// registered as the default the way desktops register programs.
#include "FakeUrlHandler.h"
#include "TestEnvironment.h"

#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace testing_support;

namespace {

TEST(OpenableAddress, OnlyWebAndMailSchemesInAnyLetterCase)
{
    struct Case {
        const char* address;
        bool openable;
    } cases[] = {
        {"http://www.company.example/", true},
        {"HTTPS://k.example/a?b=c", true},
        {"mailto:author@kalmeo.example", true},
        {"MailTo:author@kalmeo.example", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"ftp://files.example/", false},
        {"x-kalmeo-evil:run", false},
        {" http://leading.blank.example/", false},
        {"http//no-colon.example", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsOpenableAddress(c.address), c.openable) << '"' << c.address << '"';
}

TEST(WithoutAttachments, MailAddressesLoseEveryFieldThatAttachesFilesAndNothingElse)
{
    struct Case {
        const char* address;
        const char* handedOver;
    } cases[] = {
        {"mailto:author@kalmeo.example", "mailto:author@kalmeo.example"},
        {"mailto:a@k.example?subject=Hi&body=Text", "mailto:a@k.example?subject=Hi&body=Text"},
        {"mailto:a@k.example?attach=/home/user/.ssh/id_rsa", "mailto:a@k.example"},
        {"mailto:a@k.example?subject=Hi&attachment=file:///etc/passwd&body=x", "mailto:a@k.example?subject=Hi&body=x"},
        {"mailto:a@k.example?attach=a&attach=b&subject=Hi", "mailto:a@k.example?subject=Hi"},
        {"MAILTO:a@k.example?ATTACH=x&Attachment=y", "MAILTO:a@k.example"},
        {"mailto:a@k.example?%61ttach=x&%41TTACHMENT=y&subject=ok", "mailto:a@k.example?subject=ok"},
        {"mailto:a@k.example?subject=Hi;attach=x", "mailto:a@k.example?subject=Hi"},
        {"mailto:a@k.example?subject=Hi?attachment=x", "mailto:a@k.example?subject=Hi"},
        {"mailto:a@k.example?%20attach=x&attachments=y", "mailto:a@k.example"},
        // A value that only mentions the word stays.
        {"mailto:a@k.example?subject=attach=yes&body=see%20attachment", "mailto:a@k.example?subject=attach=yes&body=see%20attachment"},
        {"mailto:a@k.example?subject=Hi&", "mailto:a@k.example?subject=Hi&"},
        // Not mail: untouched.
        {"http://k.example/?attach=x", "http://k.example/?attach=x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WithoutAttachments(c.address), c.handedOver) << c.address;
}

// What failed in this process, for a parent that only sees its exit code and
// its error output.
[[noreturn]] void ExitWithResult()
{
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result.GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
    std::exit(result.Failed() ? 1 : 0);
}

// GIO reads the folders of programs once per process, and with the
// machine's folders hidden it has no settings schemas left for the tests that
// follow: one fixture for all cases, in a process of its own.
void HandOverAddresses()
{
    TempConfigHome home;
    TempDir scratch;
    const std::string injected = (scratch.Path() / "injected").string();
    FakeUrlHandler handler(home, {"http", "https", "mailto", "file", "javascript"},
                           FakeUrlHandler::SystemHandlers::Hidden);
    ASSERT_FALSE(FakeUrlHandler::AnyHandlerFor("sms"));

    // Refused by scheme although the fake would take them; no program at all
    // for the last one. None of them may raise.
    for (const char* address : {"file:///bin/sh", "javascript:alert(1)", "sms:+420123456789"})
        EXPECT_NO_THROW(platform::OpenAddress(address)) << address;

    const std::vector<std::string> opened = {
        "http://www.company.example/",
        "mailto:author@kalmeo.example",
        // Blanks, quotes and shell syntax stay inside the one argument.
        "https://k.example/a b?c='d'&e=\"f\";$(touch " + injected + ")`touch " + injected + "`|x",
        "http://author.kalmeo.example/",
    };
    // What a page may ask of the mail program, and what it gets.
    platform::OpenAddress("mailto:a@k.example?subject=Hi&attach=/etc/passwd&attachment=" + injected);
    const std::string mailHandedOver = "mailto:a@k.example?subject=Hi";
    for (const std::string& address : opened)
        platform::OpenAddress(address);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handler.Starts().size() < opened.size() + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::vector<std::string> got = handler.OpenedAddresses();
    std::vector<std::string> expected = opened;
    expected.push_back(mailHandedOver);
    // Each start is a process of its own; their lines may come in any order.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(std::filesystem::exists(injected)) << "the address went through a shell";
    ExitWithResult();
}

TEST(OpenAddress, HandsWebAndMailAddressesOverAsOneArgumentAndNothingElse)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HandOverAddresses(), ::testing::ExitedWithCode(0), "");
}

} // namespace
