/*
 * Checks toolkit and callback helpers through their visible results: error texts, guarded
 * callbacks, menu access keys and JPEG decoding. The callback tests share two globals, a list of
 * reported errors and a run counter, which a test resets before it uses them. They install
 * RecordError as the reporter and take it out again at the end, so later tests do not write into
 * the list. The remaining tests compare a table of inputs with expected values and keep no state
 * between them.
 */
#include "TestEnvironment.h"

#include "toolkit/Application.h"
#include "toolkit/Exception.h"
#include "toolkit/Menus.h"
#include "toolkit/Picture.h"

#include "platform/Callbacks.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ErrorReport, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt)
{
    // The last byte decides. A hyphen (0x2D) sorts just before the full stop (0x2E) and gets none,
    // the digit 2 (0x32) sorts after it and gets one, and a full stop is not doubled.
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"File access denied", "File access denied."},
        {"Failed to get data for 'theme'", "Failed to get data for 'theme'"}, // quote sorts before "."
        {"Disk full.", "Disk full."},
        {"Error 42", "Error 42."},
        {"Done!", "Done!"},
        {"Value -", "Value -"},
        {"Soubor nenalezen: ř", "Soubor nenalezen: ř."}, // a non-ASCII byte sorts after "."
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolkit::ErrorReportText(c.message), c.shown) << c.message;
}

std::vector<std::string> reportedErrors;

// An exception_ptr cannot be read directly, so it is thrown again here and sorted by type. Both
// handlers are needed: the function is noexcept, and anything escaping would end the process.
void RecordError(std::exception_ptr error) noexcept
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        reportedErrors.push_back(e.what());
    } catch (...) {
        reportedErrors.push_back("(not an exception)");
    }
}

TEST(CallbackGuard, ReportsWhatACallbackRaisesAndGivesCItsFallback)
{
    reportedErrors.clear();
    platform::SetCallbackErrorReporter(&RecordError);
    EXPECT_EQ(platform::GuardCallback<int>(-1, [] { return 7; }), 7);
    EXPECT_EQ(platform::GuardCallback<int>(-1, []() -> int { throw toolkit::Exception("File access denied"); }), -1);
    // An int has no what() text, so this reaches the catch-all branch of RecordError.
    platform::GuardCallback([] { throw 42; });
    bool ran = false;
    platform::GuardCallback([&] { ran = true; });
    platform::SetCallbackErrorReporter(nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(reportedErrors, (std::vector<std::string>{"File access denied", "(not an exception)"}));
}

int sourceRuns = 0;

gboolean ThrowingSource(gpointer)
{
    ++sourceRuns;
    throw toolkit::Exception("Disk full");
}

GVariant* ThrowingGetter(const gchar*, GError**)
{
    throw std::runtime_error("no value");
}

// Takes the same arguments as the getter it stands in for, so it can name the property and fill
// the caller's GError.
GVariant* GetterFailed(const gchar* property, GError** error) noexcept
{
    g_set_error(error, G_IO_ERROR, G_IO_ERROR_FAILED, "cannot read %s", property);
    return nullptr;
}

// What C code is given: GLib runs a source that raises, the error is
// reported and the source, answering FALSE, is gone; a callback with a
// failure answer gives that instead.
TEST(CallbackGuard, GuardedCallbacksThatRaiseReportAndAnswerC)
{
    reportedErrors.clear();
    sourceRuns = 0;
    platform::SetCallbackErrorReporter(&RecordError);
    // A context of its own keeps the idle source away from the default main loop and lets the test
    // turn it by hand.
    GMainContext* context = g_main_context_new();
    GSource* idle = g_idle_source_new();
    g_source_set_callback(idle, platform::GuardedCallback<&ThrowingSource>, nullptr, nullptr);
    g_source_attach(idle, context);
    // Three turns without blocking: a source that stayed attached would run three times, so a
    // count of one proves its removal.
    for (int turn = 0; turn < 3; ++turn)
        g_main_context_iteration(context, FALSE);
    EXPECT_EQ(sourceRuns, 1);
    EXPECT_TRUE(g_source_is_destroyed(idle));
    // The test's own reference has kept the source readable until here, even though the context
    // has already dropped it.
    g_source_unref(idle);
    g_main_context_unref(context);

    GError* error = nullptr;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((platform::GuardedCallback<&ThrowingGetter, &GetterFailed>("Title", &error)), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "cannot read Title");
    // Frees the error and sets the pointer back to null, which the next check relies on.
    g_clear_error(&error);
    EXPECT_EQ(platform::GuardedCallback<&ThrowingGetter>("Title", &error), nullptr);
    EXPECT_EQ(error, nullptr);
    platform::SetCallbackErrorReporter(nullptr);
    EXPECT_EQ(reportedErrors, (std::vector<std::string>{"Disk full", "no value", "no value"}));
}

TEST(AccessKeys, OneDistinctKeyPerLevelPreferringWordStarts)
{
    // In the second case R belongs to Radio Kvelton, so Radio Sorbet takes its next word start, S.
    // A literal underscore is doubled: _x_ becomes two underscores, the marked x, then two more.
    struct Case {
        std::vector<std::string> captions;
        std::vector<std::string> labels;
    } cases[] = {
        {{"Player", "Vyběr radia", "Nastavení", "Nápověda", "Aktualizace"},
         {"_Player", "_Vyběr radia", "_Nastavení", "Náp_ověda", "_Aktualizace"}},
        {{"Midnight Groove Radio", "Radio Kvelton", "Radio Sorbet", "Hlučné Radio"},
         {"_Midnight Groove Radio", "_Radio Kvelton", "Radio _Sorbet", "_Hlučné Radio"}},
        // Letter case does not make a key distinct.
        {{"abc", "Abc", "ABC"}, {"_abc", "A_bc", "AB_C"}},
        // Nothing left to choose: the caption stays without a key.
        {{"ab", "ba", "ab"}, {"_ab", "_ba", "ab"}},
        // Underscores in captions are text, not marks.
        {{"_x_", "x"}, {"___x__", "x"}},
        {{"Ústí", "Úvod"}, {"_Ústí", "Ú_vod"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolkit::AccessKeyLabels(c.captions), c.labels) << c.captions.front();
        for (std::size_t i = 0; i < c.captions.size(); ++i)
            EXPECT_EQ(toolkit::StripAccessKey(c.labels[i]), c.captions[i]);
    }
}

TEST(JpegPicture, DecodesTheStoredPicturesAtTheirSizes)
{
    struct Case {
        const char* file;
        int width;
        int height;
    } cases[] = {{"pozadi.jpg", 489, 252}, {"flag-cz.jpg", 19, 14}, {"flag-uk.jpg", 18, 15}, {"flag-sk.jpg", 20, 14}};
    for (const Case& c : cases) {
        std::string bytes = testing_support::ReadFile(testing_support::SourceDir() / "forms" / c.file);
        auto picture = toolkit::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(picture.width, c.width) << c.file;
        EXPECT_EQ(picture.height, c.height) << c.file;
        // Three bytes per pixel without row padding: the 19 by 14 flag must give 798 bytes.
        EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(c.width * c.height * 3)) << "RGB, no alpha";
    }
}

TEST(JpegPicture, RejectsDataThatIsNoJpeg)
{
    std::string bytes = testing_support::ReadFile(testing_support::SourceDir() / "forms" / "pozadi.jpg");
    // The last input is a real picture cut off after 200 bytes, so a valid beginning alone must
    // not be accepted.
    const std::string inputs[] = {"", "not a picture", bytes.substr(0, 200)};
    for (const std::string& input : inputs)
        EXPECT_THROW(toolkit::DecodeJpeg(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()),
                     toolkit::Exception)
            << input.size();
}

} // namespace
