// The update request through an HTTP proxy that wants Basic credentials,
// named by the environment and by the desktop's settings.
#include "LoopbackHttpServer.h"
#include "TestEnvironment.h"

#include "Unit4.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr const char* Reply = "[verze]\nnova=1\n";
constexpr const char* Refusal = "<h1>407 Proxy Authentication Required</h1>";
constexpr const char* Service = "http://update.kalmeo.invalid/update_player.php?ver=2.1";

std::string Basic(const std::string& userAndPassword)
{
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(userAndPassword.data()), userAndPassword.size());
    std::string header = std::string("Basic ") + encoded;
    g_free(encoded);
    return header;
}

// Answers only requests with `credentials`; the rest get its 407 page.
LoopbackHttpServer::Responder DemandingProxy(const std::string& credentials)
{
    return [credentials](const HttpRequestSeen& request) {
        if (request.Header("Proxy-Authorization") == credentials)
            return PlainReply(Reply);
        return PlainReply(Refusal, 407, "Proxy-Authenticate: Basic realm=\"proxy\"\r\n");
    };
}

std::string Download(const fs::path& file)
{
    EXPECT_TRUE(DownloadUrlToFile(Service, file.string()));
    return ReadFile(file);
}

// Nothing but the proxy's own header carries the secret.
void ExpectSecretOnlyInTheProxyHeader(const HttpRequestSeen& request, const std::string& secret)
{
    EXPECT_EQ(request.target, Service);
    for (const auto& [name, value] : request.headers) {
        if (name != "Proxy-Authorization") {
            EXPECT_EQ(value.find(secret), std::string::npos) << name;
        }
    }
}

TEST(HttpProxy, EnvironmentsProxyGetsTheCredentialsItsAddressCarries)
{
    struct Case {
        const char* what;
        std::string userInfo; // as written in the proxy's address
        std::string sent;     // the user and password the proxy must see
        std::string stored;
    } cases[] = {
        {"plain", "kalmeo:secret@", "kalmeo:secret", Reply},
        {"percent-encoded", "us%40er:se%3Acr%20et%25@", "us@er:se:cr et%", Reply},
        {"a user without a password", "kalmeo@", "kalmeo:", Reply},
        // The status is not looked at: the proxy's refusal is the reply.
        {"none", "", "kalmeo:secret", Refusal},
    };
    TempDir dir;
    for (const Case& c : cases) {
        LoopbackHttpServer proxy(DemandingProxy(Basic(c.sent)));
        ScopedEnvironment variables(
            {{"http_proxy", "http://" + c.userInfo + "127.0.0.1:" + std::to_string(proxy.Port())}, {"no_proxy", ""}});
        EXPECT_EQ(Download(dir.Path() / "reply"), c.stored) << c.what;
        const std::vector<HttpRequestSeen> requests = proxy.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.what;
        ExpectSecretOnlyInTheProxyHeader(requests[0], "secret");
        if (c.userInfo.empty()) {
            EXPECT_EQ(requests[0].Header("Proxy-Authorization"), "") << c.what;
        }
    }
}

// The desktop's settings are read through GIO's GNOME proxy resolver, which
// the process picks once: the test runs itself again with that resolver and
// settings in memory.
constexpr const char* DesktopRun = "KALMEO_TEST_DESKTOP_PROXY";

void SetDesktopProxy(int port)
{
    GSettings* proxy = g_settings_new("org.gnome.system.proxy");
    g_settings_set_string(proxy, "mode", "manual");
    GSettings* http = g_settings_new("org.gnome.system.proxy.http");
    g_settings_set_string(http, "host", "127.0.0.1");
    g_settings_set_int(http, "port", port);
    g_settings_set_boolean(http, "use-authentication", true);
    g_settings_set_string(http, "authentication-user", "desk@top");
    g_settings_set_string(http, "authentication-password", "p:a%ss");
    g_settings_sync();
    g_object_unref(http);
    g_object_unref(proxy);
}

TEST(HttpProxy, DesktopsProxyGetsTheCredentialsOfItsSettings)
{
    if (std::getenv(DesktopRun) == nullptr) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string output = RunCommand(
            std::string("env -u http_proxy -u HTTP_PROXY -u no_proxy -u NO_PROXY ") + DesktopRun +
            "=1 GIO_USE_PROXY_RESOLVER=gnome XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory " + self +
            " --gtest_filter=HttpProxy.DesktopsProxyGetsTheCredentialsOfItsSettings 2>&1; echo exit=$?");
        std::cout << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << "the run with the desktop's settings failed";
        EXPECT_NE(output.find("exit=0"), std::string::npos);
        return;
    }
    LoopbackHttpServer proxy(DemandingProxy(Basic("desk@top:p:a%ss")));
    SetDesktopProxy(proxy.Port());
    ASSERT_STREQ(G_OBJECT_TYPE_NAME(g_proxy_resolver_get_default()), "GProxyResolverGnome");
    TempDir dir;
    EXPECT_EQ(Download(dir.Path() / "reply"), Reply);
    const std::vector<HttpRequestSeen> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    ExpectSecretOnlyInTheProxyHeader(requests[0], "p:a%ss");
}

} // namespace
