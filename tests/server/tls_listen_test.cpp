// Where and how the server listens: an IPv6 address given on the command line, and HTTPS with a
// certificate that is expired, that does not match its key, or that a client would take with
// a suite we no longer offer, and to a client that goes on sending after an answer from the head.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "server/server_options.h"
#include "server/tls_check.h"
#include "server_test_bed.h"
#include "support/run_program.h"

namespace lark::server::testing {
namespace {

TEST(ListenOption, TakesAnIPv6AddressInBracketsAndKeepsIPv4Loopback) {
    auto options = parse_server_options({"--listen", "[::1]:8080"});
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->host, "::1");
    EXPECT_EQ(options->port, 8080);
    EXPECT_EQ(options->public_address, "http://[::1]:8080");
    EXPECT_EQ(address_text("::", 0), "[::]:0");
    EXPECT_EQ(address_text("127.0.0.1", 54321), "127.0.0.1:54321");
    // Without brackets the port could not be told from the address.
    EXPECT_FALSE(parse_server_options({"--listen", "::1:8080"}));
    EXPECT_FALSE(parse_server_options({"--listen", "[]:8080"}));
    auto defaults = parse_server_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "127.0.0.1");
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether a TLS 1.2 client that offers only `ciphers` completes a handshake with the server.
bool handshake_with(std::uint16_t port, const char* ciphers) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_security_level(context, 0);  // let the client offer the old suites at all
    const bool offered = SSL_CTX_set_cipher_list(context, ciphers) == 1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool done = false;
    if (offered && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* session = SSL_new(context);
        SSL_set_fd(session, fd);
        done = SSL_connect(session) == 1;
        SSL_free(session);
    }
    ::close(fd);
    SSL_CTX_free(context);
    return done;
}

class TlsEdgeTest : public ServerTestBed {
protected:
    // A self-signed RSA certificate for 127.0.0.1 valid for `days` (negative: expired that long
    // ago), with its key.
    void make_certificate(const std::string& name, int days) {
        const auto key = home_.path() / (name + ".key");
        const auto request = home_.path() / (name + ".csr");
        const auto certificate = home_.path() / (name + ".pem");
        const lark::testing::ProgramOptions openssl{.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                                    .errors_too = true};
        ASSERT_EQ(lark::testing::run_program("/usr/bin/openssl",
                                             {"req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                                              "-keyout", key.string(), "-out", request.string()},
                                             openssl)
                      .exit_code,
                  0);
        ASSERT_EQ(lark::testing::run_program("/usr/bin/openssl",
                                             {"x509", "-req", "-in", request.string(), "-signkey", key.string(),
                                              "-days", std::to_string(days), "-out", certificate.string()},
                                             openssl)
                      .exit_code,
                  0);
    }
    std::vector<std::string> tls_arguments(const std::string& certificate, const std::string& key) {
        return {"--tls-cert", (home_.path() / (certificate + ".pem")).string(), "--tls-key",
                (home_.path() / (key + ".key")).string()};
    }
};

TEST_P(TlsEdgeTest, OnlySuitesWithForwardSecrecyAndAnAeadCipherAreAgreed) {
    make_certificate("server", 2);
    server_ = start_server(tls_arguments("server", "server"));
    ASSERT_TRUE(server_->started());
    EXPECT_TRUE(handshake_with(port(), "ECDHE-RSA-AES128-GCM-SHA256"));
    EXPECT_TRUE(handshake_with(port(), "ECDHE-RSA-CHACHA20-POLY1305"));
    // RSA key exchange (no forward secrecy), CBC and SHA-1.
    EXPECT_FALSE(handshake_with(port(), "AES128-SHA"));
    EXPECT_FALSE(handshake_with(port(), "AES256-GCM-SHA384"));
    EXPECT_FALSE(handshake_with(port(), "ECDHE-RSA-AES128-SHA"));
    EXPECT_FALSE(handshake_with(port(), "ECDHE-RSA-AES256-SHA384"));
    EXPECT_EQ(server_->log().find("warning"), std::string::npos) << server_->log();
}

TEST_P(TlsEdgeTest, AnExpiredCertificateIsServedWithAWarningAndAStrangersKeyIsRefusedWithItsCause) {
    make_certificate("old", -1);
    server_ = start_server(tls_arguments("old", "old"));
    ASSERT_TRUE(server_->started());
    EXPECT_NE(server_->log().find("warning: the TLS certificate expired on "), std::string::npos) << server_->log();
    EXPECT_TRUE(handshake_with(port(), "ECDHE-RSA-AES128-GCM-SHA256"));
    server_->stop();

    make_certificate("other", 2);
    const ServerProcess mismatched(
        home_.path(), {"--database", database_url_, "--tls-cert", (home_.path() / "old.pem").string(), "--tls-key",
                       (home_.path() / "other.key").string()});
    EXPECT_FALSE(mismatched.started());
    EXPECT_NE(mismatched.log().find("The TLS certificate does not match its key"), std::string::npos)
        << mismatched.log();
    EXPECT_EQ(mismatched.log().find("could not listen"), std::string::npos) << mismatched.log();

    // Files that hold no certificate or key say which.
    const auto pem = read_file(home_.path() / "other.pem");
    const auto key = read_file(home_.path() / "other.key");
    EXPECT_TRUE(check_tls_files(pem, key));
    EXPECT_EQ(check_tls_files(key, key).error(), "The file of --tls-cert holds no PEM certificate.");
    EXPECT_NE(check_tls_files(pem, pem).error().find("The file of --tls-key holds no PEM private key"),
              std::string::npos);
}

TEST_P(TlsEdgeTest, AKeyUnderAPassphraseEndsTheStartAtOnceWithoutAsking) {
    make_certificate("plain", 2);
    const lark::testing::ProgramOptions openssl{.environment = std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                                .errors_too = true};
    const auto key = (home_.path() / "plain.key").string();
    // The key in both forms a passphrase protects it in: PKCS #8 (what `openssl pkey` writes by
    // default) and the older PEM form with a Proc-Type line.
    const auto pkcs8 = (home_.path() / "pkcs8.key").string();
    ASSERT_EQ(
        lark::testing::run_program("/usr/bin/openssl",
                                   {"pkey", "-in", key, "-aes256", "-passout", "pass:secret", "-out", pkcs8}, openssl)
            .exit_code,
        0);
    const auto legacy = (home_.path() / "legacy.key").string();
    ASSERT_EQ(lark::testing::run_program(
                  "/usr/bin/openssl",
                  {"rsa", "-in", key, "-aes256", "-traditional", "-passout", "pass:secret", "-out", legacy}, openssl)
                  .exit_code,
              0);
    ASSERT_NE(read_file(pkcs8).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    ASSERT_NE(read_file(legacy).find("Proc-Type: 4,ENCRYPTED"), std::string::npos);
    for (const auto& protected_key : {pkcs8, legacy}) {
        // Standard input is a pipe that answers a prompt with the passphrase: a server that asked
        // would be given it and go on to fail (or listen) otherwise.
        const auto started = lark::testing::run_program(
            LARKSPAN_SYNC_SERVER,
            {"--listen", "127.0.0.1:0", "--database", database_url_, "--tls-cert",
             (home_.path() / "plain.pem").string(), "--tls-key", protected_key},
            {.input = "secret\n",
             .environment = std::vector<std::string>{"XDG_DATA_HOME=" + home_.path().string(), "PATH=/usr/bin:/bin"},
             .errors_too = true});
        EXPECT_EQ(started.exit_code, 1) << started.output;
        EXPECT_NE(started.output.find("The key of --tls-key is protected by a passphrase, which the server cannot "
                                      "ask for."),
                  std::string::npos)
            << started.output;
        EXPECT_EQ(started.output.find("pass phrase"), std::string::npos) << started.output;
        EXPECT_EQ(started.output.find("listening on"), std::string::npos) << started.output;
    }
}

TEST_P(TlsEdgeTest, AClientThatSendsItsWholeBodyBeforeReadingStillReadsTheRefusalFromTheHead) {
    make_certificate("server", 2);
    server_ = start_server(tls_arguments("server", "server"));
    ASSERT_TRUE(server_->started());
    const int fd = connect_loopback(port());
    ASSERT_GE(fd, 0);
    // Only so that a server that stops reading fails the test instead of holding it.
    const timeval patience{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* session = SSL_new(context);
    SSL_set_fd(session, fd);
    ASSERT_EQ(SSL_connect(session), 1);
    // A length past the largest body the server takes: refused from the head alone. The client
    // sends 1 MiB of the body in records of 16 KiB, then reads; the server reads and drops them
    // after its answer instead of resetting the connection under the client.
    const std::string head =
        "POST /rest/v1/ip_entries HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n";
    ASSERT_EQ(SSL_write(session, head.data(), static_cast<int>(head.size())), static_cast<int>(head.size()));
    const std::string piece(16 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < (1u << 20)) {
        const int n = SSL_write(session, piece.data(), static_cast<int>(piece.size()));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    EXPECT_GE(sent, 1u << 20) << "the server cut the client off after " << sent << " body bytes";
    std::string answer;
    char buffer[4096];
    for (int n; (n = SSL_read(session, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    SSL_free(session);
    ::close(fd);
    SSL_CTX_free(context);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"message\":\"The request is too large.\"}")) << answer;
}

INSTANTIATE_TEST_SUITE_P(Engines, TlsEdgeTest, ::testing::Values(TestEngine::sqlite), engine_name);

}  // namespace
}  // namespace lark::server::testing
