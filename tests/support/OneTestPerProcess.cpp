// The main of the GUI test binaries. The toolkit's application object, the
// web engine and GIO's view of the desktop's programs belong to the process,
// so each test needs a process of its own: asked for more than one, the
// binary runs itself once per test and sums up.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What `argv[0] --gtest_list_tests` with the given filter names, as
// "Suite.Name" each.
std::vector<std::string> SelectedTests(const char* self, const std::string& filter)
{
    // popen hands the line to a shell, and the quotes keep it from expanding a * or ? in the
    // filter. The copy started here sees --gtest_list_tests in main and goes straight to
    // GoogleTest, so it does not list again.
    std::string command = std::string("'") + self + "' --gtest_list_tests";
    if (!filter.empty())
        command += " '--gtest_filter=" + filter + "'";
    std::vector<std::string> tests;
    FILE* listing = ::popen(command.c_str(), "r");
    if (listing == nullptr)
        return tests;
    std::string suite;
    char line[4096];
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        std::string text(line);
        text = text.substr(0, text.find_first_of("\r\n"));
        // Typed and parameterized tests carry a note after the name, as in "Reads/0  # GetParam()
        // = 4", which a filter must not contain.
        const std::size_t comment = text.find("  #");
        text = text.substr(0, comment);
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.empty())
            continue;
        // Suite lines start at the margin and end in a dot, test lines are indented: "Window." and
        // then "  Opens" give Window.Opens.
        if (text[0] != ' ')
            suite = text;
        else
            tests.push_back(suite + text.substr(text.find_first_not_of(' ')));
    }
    ::pclose(listing);
    return tests;
}

// Returns the child's exit status, 128 plus the signal number if a signal ended it (11 gives 139),
// or -1 if it could not be started or waited for.
int RunOne(const char* self, const std::vector<std::string>& passOn, const std::string& test)
{
    std::vector<std::string> arguments{self, "--gtest_filter=" + test};
    arguments.insert(arguments.end(), passOn.begin(), passOn.end());
    // These point into the strings of arguments, which must not change from here on.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Puts out the parent's buffered text first, so that it stays ahead of the child's output.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(self, argv.data());
        // Reached only if execv fails. _Exit skips the exit handlers inherited from the parent.
        std::_Exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    std::string filter;
    bool listOnly = false;
    std::vector<std::string> passOn;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--gtest_filter=", 0) == 0)
            filter = argument.substr(std::strlen("--gtest_filter="));
        else if (argument == "--gtest_list_tests")
            listOnly = true;
        else
            passOn.push_back(argument);
    }
    // A child from RunOne has a filter naming one test, so it finds a single name here and runs it
    // below. An empty list takes that path too, also when popen failed.
    if (!listOnly) {
        const std::vector<std::string> tests = SelectedTests(argv[0], filter);
        if (tests.size() > 1) {
            std::printf("%zu tests, each in a process of its own\n", tests.size());
            std::vector<std::string> failed;
            for (const std::string& test : tests) {
                if (RunOne(argv[0], passOn, test) != 0)
                    failed.push_back(test);
            }
            std::printf("\n%zu of %zu tests passed\n", tests.size() - failed.size(), tests.size());
            for (const std::string& test : failed)
                std::printf("FAILED: %s\n", test.c_str());
            return failed.empty() ? 0 : 1;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
