// An https update address against a TLS server on 127.0.0.1 whose
// certificates the test makes with openssl: trusted through a certificate
// database of the test's own, a certificate for another name or from no
// known authority is refused like a service that cannot be reached.
#include "LoopbackHttpServer.h"
#include "TestEnvironment.h"

#include "Unit4.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Downloads over real TLS connections on the loopback address and checks which certificates let a
// request out. TestCertificates makes an authority and server certificates, TrustedCertificates
// has the process trust that authority for as long as it lives, and TlsLoopbackServer presents a
// certificate and records connections and requests from its own thread. The tests set these up
// first, then call Download and compare the stored file with the server's records. A refusal shows
// as an empty file, with a connection counted but no request.
constexpr const char* Reply = "[verze]\nnova=1\n";

// A certificate authority and the server certificates it signs, made for
// this run.
class TestCertificates {
public:
    TestCertificates()
    {
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
            " -keyout ca.key -out ca.pem -subj '/CN=Kalmeo test authority'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
    }

    // A server key and certificate for `names` (subjectAltName entries),
    // signed by the authority or, with `selfSigned`, by itself.
    std::pair<fs::path, fs::path> Server(const std::string& name, const std::string& names, bool selfSigned = false)
    {
        // openssl x509 -req does not take extensions over from the request by itself, so the names
        // reach the certificate through this file.
        WriteFile(dir_.Path() / (name + ".ext"), "subjectAltName=" + names + "\n");
        // The name becomes the file stem and the subject and goes into the shell unquoted: it has
        // to be a plain word, new for each certificate of one object, and not "ca", whose files
        // belong to the authority.
        Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + name + ".key -out " +
            name + ".csr -subj /CN=" + name);
        Run("openssl x509 -req -days 2 -in " + name + ".csr " +
            (selfSigned ? "-signkey " + name + ".key" : "-CA ca.pem -CAkey ca.key -CAcreateserial") + " -out " +
            name + ".pem -extfile " + name + ".ext");
        return {dir_.Path() / (name + ".pem"), dir_.Path() / (name + ".key")};
    }

    fs::path Authority() const { return dir_.Path() / "ca.pem"; }

private:
    void Run(const std::string& command)
    {
        // The check below reads the output, so the exit status is printed into it. The cd makes
        // the bare file names land in the object's own directory.
        const std::string output = RunCommand("cd " + dir_.Path().string() + " && " + command + " 2>&1; echo exit=$?");
        // ASSERT needs a function that returns void and leaves just this one: the test is marked
        // failed while the constructor or Server goes on.
        ASSERT_NE(output.find("exit=0"), std::string::npos) << command << "\n" << output;
    }

    TempDir dir_;
};

// While one lives, TLS connections trust only the certificates in `file`
// (the program keeps the system's database; this is the test's own).
class TrustedCertificates {
public:
    explicit TrustedCertificates(const fs::path& file)
    {
        GError* error = nullptr;
        database_ = g_tls_file_database_new(file.c_str(), &error);
        EXPECT_NE(database_, nullptr) << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        // The default holds for the whole process and for connections made from now on, so the
        // object must exist before the download starts.
        g_tls_backend_set_default_database(g_tls_backend_get_default(), database_);
    }
    ~TrustedCertificates()
    {
        // Null brings the system's database back, not whatever was set before, so the lives of two
        // such objects must not overlap.
        g_tls_backend_set_default_database(g_tls_backend_get_default(), nullptr);
        if (database_ != nullptr)
            g_object_unref(database_);
    }
    TrustedCertificates(const TrustedCertificates&) = delete;
    TrustedCertificates& operator=(const TrustedCertificates&) = delete;

private:
    GTlsDatabase* database_ = nullptr;
};

// A TLS server on 127.0.0.1 that answers each request with `reply`, one
// connection after the other, on a thread of its own.
class TlsLoopbackServer {
public:
    TlsLoopbackServer(const std::pair<fs::path, fs::path>& certificate, std::string reply) : reply_(std::move(reply))
    {
        GError* error = nullptr;
        certificate_ = g_tls_certificate_new_from_files(certificate.first.c_str(), certificate.second.c_str(), &error);
        EXPECT_NE(certificate_, nullptr) << (error != nullptr ? error->message : "");
        g_clear_error(&error);
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 8), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        EXPECT_EQ(::pipe2(stop_, O_CLOEXEC), 0);
        // Started last, because Serve uses the certificate, the listening socket and the pipe. A
        // client that connects before the thread polls waits in the listen backlog.
        thread_ = std::thread([this] { Serve(); });
    }
    ~TlsLoopbackServer()
    {
        // The byte in the pipe wakes the poll in Serve. The join has to come before the closes and
        // the unref, as the thread may still be answering with the certificate.
        EXPECT_EQ(::write(stop_[1], "x", 1), 1);
        thread_.join();
        ::close(listener_);
        ::close(stop_[0]);
        ::close(stop_[1]);
        if (certificate_ != nullptr)
            g_object_unref(certificate_);
    }
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    std::string Address(const std::string& host) const
    {
        return "https://" + host + ":" + std::to_string(port_) + "/update_player.php?ver=2.1";
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }
    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve()
    {
        for (;;) {
            pollfd waits[] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            ::poll(waits, 2, -1);
            if (waits[1].revents != 0)
                return;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++connections_;
            Answer(connection);
        }
    }

    void Answer(int descriptor)
    {
        // On success the GSocket owns the descriptor and closes it; on failure it stays with this
        // function, hence the close below.
        GSocket* socket = g_socket_new_from_fd(descriptor, nullptr);
        if (socket == nullptr) {
            ::close(descriptor);
            return;
        }
        // Limits each wait to 5 s, so a client that falls silent cannot hold the thread, and with
        // it the destructor's join, for good.
        g_socket_set_timeout(socket, 5);
        GSocketConnection* plain = g_socket_connection_factory_create_connection(socket);
        GIOStream* tls = g_tls_server_connection_new(G_IO_STREAM(plain), certificate_, nullptr);
        if (tls != nullptr && g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, nullptr)) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const gssize count =
                    g_input_stream_read(g_io_stream_get_input_stream(tls), buffer, sizeof buffer, nullptr, nullptr);
                if (count <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            {
                // Recorded before the reply goes out, so a test that has its reply also finds the
                // request. The lock is there because the test reads the list from another thread.
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(request);
            }
            g_output_stream_write_all(g_io_stream_get_output_stream(tls), reply_.data(), reply_.size(), nullptr,
                                      nullptr, nullptr);
            g_io_stream_close(tls, nullptr, nullptr);
        }
        if (tls != nullptr)
            g_object_unref(tls);
        g_object_unref(plain);
        g_object_unref(socket);
    }

    std::string reply_;
    GTlsCertificate* certificate_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// True is expected for a refusal too; the stored text tells the outcomes apart. As the file holds
// Reply beforehand, the tests for success count the server's requests as well.
std::string Download(const std::string& address, const fs::path& file)
{
    // Left over from an earlier start: a refused certificate must empty it.
    WriteFile(file, Reply);
    EXPECT_TRUE(DownloadUrlToFile(address, file.string()));
    return ReadFile(file);
}

TEST(HttpTls, TrustedCertificateForTheNameGivesTheReply)
{
    TestCertificates certificates;
    TrustedCertificates trusted(certificates.Authority());
    // An address given as a number is matched against the IP entry and not against DNS names, so
    // the two hosts need one entry each.
    TlsLoopbackServer server(certificates.Server("service", "DNS:localhost,IP:127.0.0.1"),
                             PlainReply(Reply).bytes);
    TempDir dir;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        EXPECT_EQ(Download(server.Address(host), dir.Path() / "reply"), Reply) << host;
    }
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("GET /update_player.php?ver=2.1 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: kalmeo_unit_tests\r\n"), std::string::npos) << requests[0];
    EXPECT_NE(requests[1].find("\r\nHost: localhost:" + std::to_string(server.Port()) + "\r\n"), std::string::npos)
        << requests[1];
}

TEST(HttpTls, PlainAddressRedirectedToHttpsIsFollowed)
{
    TestCertificates certificates;
    TrustedCertificates trusted(certificates.Authority());
    TlsLoopbackServer secure(certificates.Server("service", "IP:127.0.0.1"), PlainReply(Reply).bytes);
    // The handler holds secure by reference, so secure is declared first and outlives the plain
    // server.
    LoopbackHttpServer plain([&](const HttpRequestSeen&) {
        return PlainReply("moved", 301, "Location: " + secure.Address("127.0.0.1") + "\r\n");
    });
    TempDir dir;
    EXPECT_EQ(Download(plain.Address("/update_player.php?ver=2.1"), dir.Path() / "reply"), Reply);
    EXPECT_EQ(secure.Requests().size(), 1u);
}

TEST(HttpTls, CertificateThatDoesNotHoldCountsAsAnUnreachableService)
{
    TestCertificates certificates;
    // Each row has one thing wrong: the first has the trusted authority but another name, the
    // second the right names but no authority behind it, the third the right names and signature
    // but no trust in the authority.
    struct Case {
        const char* what;
        std::pair<fs::path, fs::path> certificate;
        bool testDatabase;
    } cases[] = {
        {"another name", certificates.Server("elsewhere", "DNS:elsewhere.invalid"), true},
        {"signed by itself", certificates.Server("itself", "DNS:localhost,IP:127.0.0.1", true), true},
        // Without the test's database the system's holds: it knows no test authority.
        {"an authority the system does not know", certificates.Server("service", "DNS:localhost,IP:127.0.0.1"),
         false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::optional<TrustedCertificates> trusted;
        if (c.testDatabase)
            trusted.emplace(certificates.Authority());
        TlsLoopbackServer server(c.certificate, PlainReply(Reply).bytes);
        EXPECT_EQ(Download(server.Address("127.0.0.1"), dir.Path() / "reply"), "") << c.what;
        // An empty file could also mean that nothing connected at all; the count shows that the
        // client got as far as the server before it gave up.
        EXPECT_GE(server.Connections(), 1) << c.what << ": the handshake was never tried";
        EXPECT_TRUE(server.Requests().empty()) << c.what << ": a request went out";
    }
}

} // namespace
