// How the browser keeps a page alive, against a recording engine and a
// clock of the test's own; the same on every backend.
#include "toolkit/BrowserRecovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using toolkit::TBrowserRecovery;
using toolkit::TPageTrouble;
using toolkit::TTextLanguage;

namespace {

// The address holds an "&", which the engine must be given unchanged but which the own page must
// write as "&amp;".
constexpr const char* Station = "http://radio.test/index.php?id=2&styl=1";

// An engine that notes what it is told, and where the test's clock stood.
struct Engine final : TBrowserRecovery::Host {
    void LoadAddress(const std::string& address) override { loads.push_back({address, now}); }
    void ShowOwnPage(const std::string& html) override { pages.push_back(html); }
    // There is one timer for both purposes, a retry that is due and the limit of a load under way.
    // Arming it again replaces the earlier delay, so a test sees just the latest one.
    void ArmTimer(std::chrono::milliseconds delay) override { timer = delay; }
    void DisarmTimer() override { timer.reset(); }

    struct Load {
        std::string address;
        TBrowserRecovery::Clock::time_point at;
    };
    std::vector<Load> loads;
    std::vector<std::string> pages;
    std::optional<std::chrono::milliseconds> timer;
    // The same value stamps the loads and feeds the clock given to TBrowserRecovery, so both sides
    // agree on the time to the millisecond.
    TBrowserRecovery::Clock::time_point now{};
};

// Drives TBrowserRecovery by hand: the test reports what the page does, moves the clock and lets
// the timer fire, then reads from the engine what was asked of it. Nothing waits in real time.
class Recovery : public ::testing::Test {
protected:
    // The text language is shared by the whole program, so it is set before and after each test; a
    // language test would otherwise change the pages of the next one.
    void SetUp() override { toolkit::SetTextLanguage(TTextLanguage::English); }
    void TearDown() override { toolkit::SetTextLanguage(TTextLanguage::English); }

    // Moves the clock alone. An armed timer does not fire by itself, even when its time has
    // passed; that takes RunTimer.
    void Wait(std::chrono::milliseconds time) { engine.now += time; }
    // Lets the armed timer run out.
    void RunTimer()
    {
        ASSERT_TRUE(engine.timer.has_value()) << "no retry is due";
        Wait(*engine.timer);
        // Cleared before TimerFired and not after, as that call may arm the timer anew for the
        // load it starts, and the new delay must survive.
        engine.timer.reset();
        recovery.TimerFired();
    }
    // A retry is due after `gap`; when it comes, the page is loaded for the
    // `loads`-th time.
    void ExpectRetry(std::chrono::milliseconds gap, std::size_t loads)
    {
        ASSERT_TRUE(engine.timer.has_value());
        EXPECT_EQ(*engine.timer, gap);
        RunTimer();
        EXPECT_EQ(engine.loads.size(), loads);
    }
    // The page counts as playing from the start of the period, and the media is still playing when
    // it ends; the caller then reports what happens.
    void PlayFor(std::chrono::milliseconds time)
    {
        recovery.PageShown();
        recovery.MediaPlaying();
        Wait(time);
    }

    // Must stay above `recovery`, which holds the engine and reads its clock: members are built in
    // the order of their declaration and destroyed in reverse.
    Engine engine;
    TBrowserRecovery recovery{engine, [this] { return engine.now; }};
};

TEST_F(Recovery, AnUnreachablePageShowsTheOwnPageAndIsTriedAgainAtGrowingGaps)
{
    recovery.Navigate(Station);
    ASSERT_EQ(engine.loads.size(), 1u);
    std::vector<long> gaps;
    for (int attempt = 0; attempt < 11; ++attempt) {
        recovery.LoadFailed(TPageTrouble::Unreachable);
        EXPECT_TRUE(recovery.OwnPageShown());
        // The load that has just failed is the last of these, at index before - 1. The one added
        // by RunTimer is at the back, and the gap is the time between the two.
        const std::size_t before = engine.loads.size();
        RunTimer();
        ASSERT_EQ(engine.loads.size(), before + 1) << "attempt " << attempt;
        EXPECT_EQ(engine.loads.back().address, Station) << "as the program asked for it";
        gaps.push_back(
            std::chrono::duration_cast<std::chrono::seconds>(engine.loads.back().at - engine.loads[before - 1].at)
                .count());
    }
    // Five gaps of 2 s, then each twice the last: 4, 8, 16. The next would be 32 and is held at
    // 30, where it stays.
    EXPECT_EQ(gaps, (std::vector<long>{2, 2, 2, 2, 2, 4, 8, 16, 30, 30, 30}));
    EXPECT_EQ(engine.pages.size(), 11u);
    EXPECT_NE(engine.pages.back().find("index.php?id=2&amp;styl=1"), std::string::npos) << engine.pages.back();

    recovery.PageShown();
    EXPECT_FALSE(recovery.OwnPageShown());
    EXPECT_FALSE(engine.timer.has_value());
}

TEST_F(Recovery, AStreamThatStopsReloadsAtOnceThenWaitsWhileThePortalStaysDown)
{
    recovery.Navigate(Station);
    PlayFor(60s);
    recovery.MediaStopped();
    ASSERT_EQ(engine.loads.size(), 2u) << "a long-playing page is loaded again at once";
    EXPECT_FALSE(recovery.OwnPageShown()) << "nothing but the page while it may come back at once";
    // The reload is under way here, so a further stop must not count as a new failure.
    recovery.MediaStopped(); // the old page's media, again: no second load
    EXPECT_EQ(engine.loads.size(), 2u);

    recovery.LoadFailed(TPageTrouble::Unreachable);
    EXPECT_TRUE(recovery.OwnPageShown());
    recovery.MediaStopped();
    recovery.MediaStopped();
    EXPECT_EQ(engine.loads.size(), 2u) << "stops while the own page is up load nothing";
    // The reload began and failed at the same instant of the test's clock, so none of the 2 s gap
    // has passed yet.
    ExpectRetry(2s, 3);

    // The page comes, but its stream does not yet: the next load waits out its gap.
    Wait(100ms);
    recovery.PageShown();
    recovery.MediaStopped();
    EXPECT_EQ(engine.loads.size(), 3u);
    // The gap runs from the start of the last load, not from the stop: of 2 s, 100 ms have passed,
    // which leaves 1900 ms. That the page was shown does not reset it, as nothing played.
    ExpectRetry(1900ms, 4);

    // Once it played, the next stop starts afresh.
    PlayFor(5s);
    recovery.MediaStopped();
    EXPECT_EQ(engine.loads.size(), 5u);
}

TEST_F(Recovery, TheNetworkComingBackRetriesAtOnceOnlyWhileThePageIsAway)
{
    recovery.Navigate(Station);
    // No failure has been reported for this load yet, so the network's return must not start a
    // second one beside it.
    recovery.NetworkAvailable();
    EXPECT_EQ(engine.loads.size(), 1u) << "a load under way is not started again";
    recovery.LoadFailed(TPageTrouble::Unreachable);
    recovery.NetworkAvailable();
    EXPECT_EQ(engine.loads.size(), 2u);
    EXPECT_EQ(engine.timer, TBrowserRecovery::LoadLimit()) << "no retry, only the new load's limit";
    recovery.PageShown();
    recovery.NetworkAvailable();
    EXPECT_EQ(engine.loads.size(), 2u) << "a page on screen is left alone";
}

TEST_F(Recovery, AnEngineThatRanOutOfMemoryGetsTheLongestGapAndOneThatEndedAShortOne)
{
    recovery.Navigate(Station);
    Wait(3s);
    recovery.LoadFailed(TPageTrouble::MemoryLimit);
    ASSERT_TRUE(engine.timer.has_value());
    // Running out of memory goes straight to the 30 s gap, counted from the start of the load: 30
    // - 3 = 27 s.
    EXPECT_EQ(*engine.timer, 27s);
    EXPECT_NE(engine.pages.back().find("too much memory"), std::string::npos);

    recovery.Navigate(Station);
    PlayFor(60s);
    recovery.LoadFailed(TPageTrouble::EngineEnded);
    EXPECT_EQ(engine.loads.size(), 3u) << "a page that ended after playing comes back at once";
    // Here the own page is shown although the reload follows at once, unlike after a stopped
    // stream, where the page is left as it is.
    EXPECT_NE(engine.pages.back().find("ended unexpectedly"), std::string::npos);
}

TEST_F(Recovery, ANewAddressStartsAfreshAndNothingIsRetriedBeforeTheFirst)
{
    // With no address given yet there is nothing to load or to name on a page, so both reports
    // must be ignored.
    recovery.LoadFailed(TPageTrouble::Unreachable);
    recovery.MediaStopped();
    EXPECT_TRUE(engine.loads.empty());
    EXPECT_TRUE(engine.pages.empty());

    recovery.Navigate(Station);
    for (int i = 0; i < 8; ++i) {
        recovery.LoadFailed(TPageTrouble::Unreachable);
        RunTimer();
    }
    recovery.LoadFailed(TPageTrouble::Unreachable);
    recovery.Navigate("http://radio.test/index.php?id=3&styl=1");
    EXPECT_EQ(engine.timer, TBrowserRecovery::LoadLimit()) << "no retry, only the new load's limit";
    recovery.LoadFailed(TPageTrouble::Unreachable);
    // One load and eight retries make nine, the new address is the tenth and this retry the
    // eleventh. The old address had reached gaps of 16 s; the new one begins again at 2 s.
    ExpectRetry(2s, 11);
    EXPECT_EQ(engine.loads.back().address, "http://radio.test/index.php?id=3&styl=1");
}

// A server that takes the connection and never answers: the load gives way
// to the own page at its limit, and the page stays up between attempts,
// each of which has the same limit.
TEST_F(Recovery, ALoadThatDoesNotBeginWithinItsLimitGivesWayToTheOwnPage)
{
    const auto limit = TBrowserRecovery::LoadLimit();
    recovery.Navigate(Station);
    ASSERT_EQ(engine.timer, limit);
    EXPECT_FALSE(recovery.OwnPageShown());

    RunTimer();
    EXPECT_TRUE(recovery.OwnPageShown());
    ASSERT_EQ(engine.pages.size(), 1u);
    EXPECT_NE(engine.pages.back().find("does not answer"), std::string::npos) << engine.pages.back();
    // The full 2 s, although the load had already taken its whole limit: time spent waiting for a
    // silent server is not taken off the gap.
    ExpectRetry(2s, 2);
    EXPECT_EQ(engine.timer, limit);
    RunTimer();
    EXPECT_EQ(engine.pages.size(), 2u);
    ExpectRetry(2s, 3);

    // This time the page begins just in time: no own page, nothing due.
    Wait(limit - 1ms);
    recovery.PageShown();
    EXPECT_FALSE(recovery.OwnPageShown());
    EXPECT_FALSE(engine.timer.has_value());
    // The timer is no longer armed, so a late call must neither load the page again nor put the
    // own page over it.
    recovery.TimerFired(); // one that was already on its way
    EXPECT_EQ(engine.loads.size(), 3u);
    EXPECT_EQ(engine.pages.size(), 2u);
}

struct LanguageCase {
    TTextLanguage language;
    const char* tag;
    const char* heading;
    const char* reason;
    const char* retry;
};

// GoogleTest finds this by its name and parameter type, and prints the tag for a case in place of
// the bytes of the struct.
void PrintTo(const LanguageCase& c, std::ostream* out)
{
    *out << c.tag;
}

class OwnPageLanguage : public Recovery, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(OwnPageLanguage, SpeaksTheLanguageInForceAndFollowsAChangeAtOnce)
{
    const LanguageCase& c = GetParam();
    toolkit::SetTextLanguage(c.language);
    recovery.Navigate(Station);
    recovery.LoadFailed(TPageTrouble::Unreachable);
    ASSERT_EQ(engine.pages.size(), 1u);
    // A reference into the vector, good only until the next page is added: the language change
    // below adds one and may move the elements. Do not use `page` after it.
    const std::string& page = engine.pages.back();
    for (const char* text : {c.heading, c.reason, c.retry})
        EXPECT_NE(page.find(text), std::string::npos) << text << " in\n" << page;
    EXPECT_NE(page.find(std::string("lang=\"") + c.tag + "\""), std::string::npos);
    if (c.language != TTextLanguage::English) {
        // The search heeds case, so "server" does not match the "Server" that begins the Czech and
        // Slovak sentences.
        for (const char* english : {"Retry", "cannot", "server", "network"})
            EXPECT_EQ(page.find(english), std::string::npos) << english << " in\n" << page;
    }

    // Any language but the current one would do: Czech for Slovak, and Slovak for Czech and
    // English.
    const TTextLanguage other = c.language == TTextLanguage::Slovak ? TTextLanguage::Czech : TTextLanguage::Slovak;
    toolkit::SetTextLanguage(other);
    ASSERT_EQ(engine.pages.size(), 2u) << "the own page follows a language change at once";
    EXPECT_EQ(engine.pages.back().find(c.retry), std::string::npos);

    // While a load is under way the page stays as it is until that load ends.
    RunTimer();
    // The retry has begun a load, so this change must not add a third page.
    toolkit::SetTextLanguage(c.language);
    EXPECT_EQ(engine.pages.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Languages, OwnPageLanguage,
                         ::testing::Values(LanguageCase{TTextLanguage::Czech, "cs", "Stránku nelze zobrazit",
                                                        "Server neodpovídá, nebo není dostupná síť.", "Zkusit znovu"},
                                           LanguageCase{TTextLanguage::English, "en", "The page cannot be shown",
                                                        "The server does not answer, or the network is down.", "Retry"},
                                           LanguageCase{TTextLanguage::Slovak, "sk", "Stránku nemožno zobraziť",
                                                        "Server neodpovedá, alebo nie je dostupná sieť.",
                                                        "Skúsiť znova"}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(OwnPage, ShowsTheAddressAsTextAndLinksOnlyAWebAddress)
{
    // This test does not use the Recovery fixture and has to set the language itself, as it looks
    // for English words.
    toolkit::SetTextLanguage(TTextLanguage::English);
    const std::string hostile =
        toolkit::TroublePage(TPageTrouble::ErrorStatus, "http://x.test/\"><script>alert(1)</script>", 503);
    EXPECT_EQ(hostile.find("<script>alert"), std::string::npos) << hostile;
    EXPECT_NE(hostile.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(hostile.find("(error 503)"), std::string::npos);
    // An address that is not a web address must not become a link target: the link gets "#" in its
    // place.
    const std::string script = toolkit::TroublePage(TPageTrouble::Unreachable, "javascript:alert(1)");
    EXPECT_NE(script.find("href=\"#\""), std::string::npos) << script;
}

} // namespace
