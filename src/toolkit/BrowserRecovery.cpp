#include "toolkit/BrowserRecovery.h"

#include <algorithm>
#include <array>
#include <vector>

namespace toolkit {
namespace resources {
extern const char* const TroublePage;
extern const char* const MediaWatch;
} // namespace resources

namespace {

using namespace std::chrono_literals;

constexpr int LongestGap = 9; // the attempt from which the gap is longest
std::chrono::milliseconds loadLimit = 30s;

TTextLanguage language = TTextLanguage::English;

// Every recovery alive, to show its page again in a new language.
std::vector<TBrowserRecovery*>& Recoveries()
{
    static std::vector<TBrowserRecovery*> recoveries;
    return recoveries;
}

// Czech, English, Slovak.
using Texts = std::array<const char*, 3>;
constexpr Texts LanguageTags{"cs", "en", "sk"};
constexpr Texts Heading{"Stránku nelze zobrazit", "The page cannot be shown", "Stránku nemožno zobraziť"};
constexpr Texts Unreachable{"Server neodpovídá, nebo není dostupná síť.",
                            "The server does not answer, or the network is down.",
                            "Server neodpovedá, alebo nie je dostupná sieť."};
constexpr Texts ErrorStatus{"Server stránku nevydal (chyba %d).", "The server did not give the page (error %d).",
                            "Server stránku nevydal (chyba %d)."};
constexpr Texts EngineEnded{"Zobrazení stránky bylo nečekaně ukončeno.", "Showing the page ended unexpectedly.",
                            "Zobrazenie stránky bolo nečakane ukončené."};
constexpr Texts MemoryLimit{"Stránka potřebovala příliš mnoho paměti, a proto byla zastavena.",
                            "The page needed too much memory, so it was stopped.",
                            "Stránka potrebovala príliš veľa pamäte, a preto bola zastavená."};
constexpr Texts Again{"Načtení se samo zopakuje.", "Loading will be tried again by itself.",
                      "Načítanie sa samo zopakuje."};
constexpr Texts Retry{"Zkusit znovu", "Retry", "Skúsiť znova"};

const char* In(const Texts& texts)
{
    return texts[static_cast<std::size_t>(language)];
}

std::string Escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

void Fill(std::string& text, const std::string& name, const std::string& value)
{
    const std::string mark = "{{" + name + "}}";
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
}

std::string Reason(TPageTrouble trouble, int status)
{
    switch (trouble) {
    case TPageTrouble::ErrorStatus: {
        std::string text = In(ErrorStatus);
        text.replace(text.find("%d"), 2, std::to_string(status));
        return text;
    }
    case TPageTrouble::EngineEnded: return In(EngineEnded);
    case TPageTrouble::MemoryLimit: return In(MemoryLimit);
    case TPageTrouble::Unreachable: break;
    }
    return In(Unreachable);
}

// Only a web address becomes the Retry link; anything else retries by
// itself alone.
bool IsWebAddress(const std::string& address)
{
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

} // namespace

void SetTextLanguage(TTextLanguage value)
{
    if (value == language)
        return;
    language = value;
    // A copy: showing a page may end in a recovery going away.
    const std::vector<TBrowserRecovery*> recoveries = Recoveries();
    for (TBrowserRecovery* recovery : recoveries)
        recovery->LanguageChanged();
}

TTextLanguage TextLanguage()
{
    return language;
}

std::string TroublePage(TPageTrouble trouble, const std::string& address, int status)
{
    std::string page = resources::TroublePage;
    Fill(page, "lang", In(LanguageTags));
    Fill(page, "heading", Escaped(In(Heading)));
    Fill(page, "reason", Escaped(Reason(trouble, status)));
    Fill(page, "again", Escaped(In(Again)));
    Fill(page, "address", Escaped(address));
    Fill(page, "href", IsWebAddress(address) ? Escaped(address) : "#");
    Fill(page, "retry", Escaped(In(Retry)));
    return page;
}

std::string MediaWatchScript(const std::string& notify)
{
    std::string script = resources::MediaWatch;
    Fill(script, "notify", notify);
    return script;
}

TBrowserRecovery::TBrowserRecovery(Host& host, std::function<Clock::time_point()> now)
    : host_(host), now_(std::move(now))
{
    Recoveries().push_back(this);
}

TBrowserRecovery::~TBrowserRecovery()
{
    std::erase(Recoveries(), this);
}

std::chrono::milliseconds TBrowserRecovery::RetryGap(int attempt)
{
    // Every 2 s for the first ten seconds, so a short outage ends in sound
    // soon after the server is back; then 4, 8, 16 and 30 s.
    static constexpr std::array<std::chrono::milliseconds, LongestGap> gaps{2s, 2s, 2s, 2s, 2s, 4s, 8s, 16s, 30s};
    const std::size_t index = static_cast<std::size_t>(std::clamp(attempt, 1, static_cast<int>(gaps.size())) - 1);
    return gaps[index];
}

std::chrono::milliseconds TBrowserRecovery::LoadLimit()
{
    return loadLimit;
}

void TBrowserRecovery::SetLoadLimit(std::chrono::milliseconds limit)
{
    loadLimit = limit;
}

void TBrowserRecovery::Navigate(const std::string& address)
{
    address_ = address;
    troubles_ = 0;
    retryPending_ = false;
    host_.DisarmTimer();
    Attempt();
}

void TBrowserRecovery::LoadStarted()
{
    loading_ = true;
    played_ = false;
    lastLoad_ = now_();
    retryPending_ = false;
    host_.ArmTimer(loadLimit);
}

void TBrowserRecovery::PageShown()
{
    if (loading_ || retryPending_)
        host_.DisarmTimer();
    loading_ = false;
    ownPage_ = false;
    retryPending_ = false;
}

void TBrowserRecovery::LoadFailed(TPageTrouble trouble, int status)
{
    if (loading_)
        host_.DisarmTimer();
    loading_ = false;
    if (address_.empty())
        return;
    trouble_ = trouble;
    status_ = status;
    ShowOwn();
    Trouble();
}

void TBrowserRecovery::MediaPlaying()
{
    played_ = true;
}

void TBrowserRecovery::MediaStopped()
{
    if (address_.empty() || ownPage_ || loading_ || retryPending_)
        return;
    trouble_ = TPageTrouble::Unreachable;
    Trouble();
}

void TBrowserRecovery::NetworkAvailable()
{
    if ((ownPage_ || retryPending_) && !loading_)
        Attempt();
}

void TBrowserRecovery::TimerFired()
{
    if (loading_) {
        // Past the load limit: the own page replaces the load, and the
        // gaps count from now, so that the page stays up between attempts.
        loading_ = false;
        lastLoad_ = now_();
        if (address_.empty())
            return;
        trouble_ = TPageTrouble::Unreachable;
        status_ = 0;
        ShowOwn();
        Trouble();
    } else if (retryPending_) {
        Attempt();
    }
}

void TBrowserRecovery::LanguageChanged()
{
    // A load under way replaces the page or brings it back, in the new
    // language either way.
    if (ownPage_ && !loading_)
        ShowOwn();
}

void TBrowserRecovery::Trouble()
{
    const Clock::time_point now = now_();
    // A page that played, or stood long enough, starts a new outage.
    if (played_ || now - lastLoad_ >= RetryGap(LongestGap))
        troubles_ = 0;
    ++troubles_;
    // A page that ran out of memory would do so again at once: it gets the
    // longest gap.
    if (trouble_ == TPageTrouble::MemoryLimit)
        troubles_ = std::max(troubles_, LongestGap);
    played_ = false;
    const Clock::time_point due = lastLoad_ + RetryGap(troubles_);
    if (due <= now) {
        Attempt();
        return;
    }
    retryPending_ = true;
    host_.ArmTimer(std::chrono::ceil<std::chrono::milliseconds>(due - now));
}

void TBrowserRecovery::Attempt()
{
    LoadStarted();
    host_.LoadAddress(address_);
}

void TBrowserRecovery::ShowOwn()
{
    ownPage_ = true;
    host_.ShowOwnPage(TroublePage(trouble_, address_, status_));
}

} // namespace toolkit
