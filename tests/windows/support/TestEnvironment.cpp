// The shared fixtures' files and folders on Windows.
#include "TestEnvironment.h"

#include "platform/win32/Win32.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace testing_support {

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Gives names like "kalmeo-test-4120-93500-0"; the counter moves on with each attempt, so
        // a retry never repeats a name.
        const std::wstring name = L"kalmeo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter++);
        const std::filesystem::path candidate = base / name;
        // Fails when the folder exists, so success means that this object made it and may delete
        // it.
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a file still in use without throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary keeps CR LF as stored. A file that cannot be opened reads as "", so a caller can poll
    // for a log not yet written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path SourceDir()
{
    return KALMEO_SOURCE_DIR;
}
std::filesystem::path BinaryDir()
{
    return KALMEO_BINARY_DIR;
}

} // namespace testing_support
