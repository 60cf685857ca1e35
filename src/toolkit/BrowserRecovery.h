#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace toolkit {

// The languages of the toolkit's own texts (the browser's page for a page
// that cannot be shown). The program says which one is in force.
enum class TTextLanguage { Czech, English, Slovak };
void SetTextLanguage(TTextLanguage language);
TTextLanguage TextLanguage();

// Why the browser shows its own page instead of the one asked for.
enum class TPageTrouble {
    Unreachable, // refused, no such host, timed out, the network is down
    ErrorStatus, // the server answered an error status with nothing to show
    EngineEnded, // the engine's process crashed or was killed
    MemoryLimit, // the engine's process was stopped for using too much memory
};

// The browser's own page: what went wrong, the address being loaded and a
// Retry link to it, in the language in force. One template for every backend.
std::string TroublePage(TPageTrouble trouble, const std::string& address, int status = 0);

// The script each page gets: it watches the page's audio and video and calls
// `notify` (a JavaScript expression naming a function of one string) with
// "playing" when one plays and "stopped" when one that played stops by
// itself (an error, a stall, the end of a live stream). What the user paused
// is never reported.
std::string MediaWatchScript(const std::string& notify);

// Keeps a browser's page alive: shows the own page when the page cannot be
// shown, and loads the address again by itself, at growing intervals, or at
// once when the network comes back. The backend reports what its engine
// does; the recovery tells the backend what to load. Knows no engine.
class TBrowserRecovery {
public:
    using Clock = std::chrono::steady_clock;

    struct Host {
        virtual ~Host() = default;
        virtual void LoadAddress(const std::string& address) = 0;
        virtual void ShowOwnPage(const std::string& html) = 0;
        // One timer, for the load limit or the next attempt: arming it
        // again replaces the earlier one.
        virtual void ArmTimer(std::chrono::milliseconds delay) = 0;
        virtual void DisarmTimer() = 0;
    };

    explicit TBrowserRecovery(Host& host, std::function<Clock::time_point()> now = Clock::now);
    ~TBrowserRecovery();
    TBrowserRecovery(const TBrowserRecovery&) = delete;
    TBrowserRecovery& operator=(const TBrowserRecovery&) = delete;

    // The gap before the n-th attempt in a row (1 for the first): short
    // while an outage is young, then doubling up to half a minute.
    static std::chrono::milliseconds RetryGap(int attempt);

    // How long a page may take to begin showing. A server that takes the
    // connection and never answers, or a network that swallows what is
    // sent, would otherwise leave the view blank for good. Half a minute
    // unless set otherwise.
    static std::chrono::milliseconds LoadLimit();
    static void SetLoadLimit(std::chrono::milliseconds limit);

    // The program asked for `address`: a fresh start.
    void Navigate(const std::string& address);

    // What the engine did.
    void LoadStarted();
    void PageShown();
    void LoadFailed(TPageTrouble trouble, int status = 0);
    void MediaPlaying();
    void MediaStopped();
    void NetworkAvailable();
    void TimerFired();
    void LanguageChanged();

    bool OwnPageShown() const { return ownPage_; }
    const std::string& Address() const { return address_; }

private:
    void Trouble();
    void Attempt();
    void ShowOwn();

    Host& host_;
    std::function<Clock::time_point()> now_;
    std::string address_;
    TPageTrouble trouble_ = TPageTrouble::Unreachable;
    int status_ = 0;
    int troubles_ = 0;
    Clock::time_point lastLoad_{};
    bool loading_ = false;
    bool ownPage_ = false;
    bool retryPending_ = false;
    bool played_ = false;
};

} // namespace toolkit
