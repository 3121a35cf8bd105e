/*
 * Checks how the HTTPS client picks the certificates it trusts: tls_client_context keeps one
 * context for each certificate file and makes a new one when the file is replaced. The first tests
 * compare the contexts' pointers directly, without a server. The later ones send requests to a
 * loopback server through a fixture whose trusted file they swap on disk, then look at the
 * answers, the errors and the bodies that the server received.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/remoting/http_client.hpp"
#include "platform/remoting/tls_client_context.hpp"
#include "standins/tls_form_standin.hpp"
#include "support/certificate_maker.hpp"
#include "support/temp_folder.hpp"

namespace zelvantas::remoting {
namespace {

namespace fs = std::filesystem;
using testing::made_certificate;
using testing::TempFolder;

// A certificate that signed nothing the tests' servers present.
const std::string& unrelated_certificate() { return made_certificate({.name = "unrelated-authority"}).pem; }

// `path` now holds a copy of `source`, put in place by a rename as a renewal does.
void replace_file(const std::string& source, const std::string& path) {
    // The copy is made under a name beside the target, because a rename replaces a file in one
    // step only within one file system. A reader then finds the old file or the new one, never
    // half of a copy.
    const std::string next = path + ".next";
    fs::copy_file(source, next, fs::copy_options::overwrite_existing);
    fs::rename(next, path);
}

std::shared_ptr<boost::asio::ssl::context> context_for(const std::string& ca_file) {
    boost::system::error_code failure;
    auto context = tls_client_context(ca_file, failure);
    // This does not end the calling test, so a null context is still returned after a failed load.
    EXPECT_TRUE(context) << ca_file << ": " << failure.message();
    return context;
}

TEST(TlsClientContext, AFileKeepsItsContextUntilReplacedAndThenOnlyTheNewOne) {
    TempFolder folder;
    const std::string ca_file = folder.file("ca.pem");
    replace_file(unrelated_certificate(), ca_file);
    // Not const, because the test gives up its own reference further down.
    std::shared_ptr first = context_for(ca_file);
    EXPECT_EQ(context_for(ca_file), first);
    EXPECT_EQ(context_for(""), context_for("")) << "the system's store";

    replace_file(unrelated_certificate(), ca_file);
    const std::shared_ptr second = context_for(ca_file);
    // The first context is still held here, so the second cannot have been given the same address
    // by chance.
    EXPECT_NE(second, first);
    EXPECT_EQ(context_for(ca_file), second);
    // A request still on the first one keeps it; once it ends, nothing does.
    const std::weak_ptr<boost::asio::ssl::context> dropped = first;
    first.reset();
    EXPECT_TRUE(dropped.expired());
}

TEST(TlsClientContext, OnlyTheRecentlyUsedSourcesAreKept) {
    TempFolder folder;
    const std::string oldest = folder.file("oldest.pem");
    replace_file(unrelated_certificate(), oldest);
    // Only a weak reference is taken, so after this statement nothing in the test keeps the
    // context alive.
    const std::weak_ptr<boost::asio::ssl::context> oldest_context = context_for(oldest);
    std::shared_ptr<boost::asio::ssl::context> latest;
    // Twenty other files are more than the number of sources kept, so the oldest context must go
    // while that of source19.pem stays.
    for (int i = 0; i < 20; ++i) {
        const std::string ca_file = folder.file("source" + std::to_string(i) + ".pem");
        replace_file(unrelated_certificate(), ca_file);
        latest = context_for(ca_file);
    }
    EXPECT_TRUE(oldest_context.expired());
    EXPECT_EQ(context_for(folder.file("source19.pem")), latest);
}

// A loopback HTTPS server with a self-signed certificate of its own, and the file of trusted
// certificates its requests name, holding that certificate at first.
class HttpsExchange : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.available()) GTEST_SKIP() << "no openssl tool to make the server's certificate";
        // The certificate is self-signed, so trusting it is enough to verify the server.
        replace_file(server_.certificate_file(), ca_file());
    }
    std::string ca_file() const { return folder_.file("ca.pem"); }
    HttpClientRequest request() const {
        HttpClientRequest request = request_to(parse_url(server_.address() + "/pay"));
        request.body = "amount=1";
        request.ca_file = ca_file();
        request.timeout = std::chrono::seconds(10);
        return request;
    }

    TempFolder folder_;
    // Declared after folder_, whose path it is built with: members are made in this order and
    // destroyed in reverse, so the folder outlives the server.
    testing::TlsFormStandIn server_{folder_.path(), {.body = "approved"}};
};

TEST_F(HttpsExchange, RequestsFromManyThreadsAtOnceShareOneKeptContext) {
    // Made and held before the threads start, so the comparison at the end shows that none of
    // their requests had it replaced.
    const std::shared_ptr kept = context_for(ca_file());
    std::atomic<int> answered = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                try {
                    if (http_exchange(request()).body == "approved") ++answered;
                } catch (const std::exception& e) {
                    // An exception that left the thread's function would end the whole process, so
                    // it is reported as a failure instead.
                    ADD_FAILURE() << e.what();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(context_for(ca_file()), kept);
    EXPECT_EQ(server_.bodies().size(), 20u);
}

TEST_F(HttpsExchange, ACertificateFileReplacedOnDiskIsTrustedFromTheNextRequest) {
    struct Step {
        const char* what;
        std::string trusted;
        bool answered;
    };
    // The order matters: the second step follows an answered request, so a context kept from the
    // first would wrongly let it through. The third shows that a refusal does not last either.
    const std::vector<Step> steps = {
        {"the server's own certificate", server_.certificate_file(), true},
        {"replaced by one that did not sign it", unrelated_certificate(), false},
        {"and back", server_.certificate_file(), true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        replace_file(step.trusted, ca_file());
        try {
            EXPECT_EQ(http_exchange(request()).body, "approved");
            EXPECT_TRUE(step.answered);
        } catch (const HttpClientError& e) {
            EXPECT_FALSE(step.answered) << e.what();
            EXPECT_NE(std::string(e.what()).find("certificate verify failed"), std::string::npos) << e.what();
            // The handshake fails before the request goes out, so a caller can tell that the
            // server never got it. That is why only two bodies are counted after three steps.
            EXPECT_EQ(e.outcome(), RequestOutcome::not_sent);
        }
    }
    EXPECT_EQ(server_.bodies().size(), 2u);
}

TEST_F(HttpsExchange, AFileWithoutCertificatesFailsTheRequestAndIsReadAgainNextTime) {
    struct Case {
        const char* what;
        std::string ca_file;
        std::string failure;
    };
    // The temporary stream closes at the end of the statement, which leaves an empty file. The
    // file of the "missing" case is not created here.
    std::ofstream(folder_.file("empty.pem")) << "";
    std::ofstream(folder_.file("text.pem")) << "not a certificate\n";
    const std::vector<Case> cases = {
        {"missing", folder_.file("missing.pem"), "HTTP request failed: certificates not loaded: asio.ssl error"},
        {"empty", folder_.file("empty.pem"), "HTTP request failed: certificates not loaded: no certificate or crl found"},
        {"not PEM", folder_.file("text.pem"), "HTTP request failed: certificates not loaded: no certificate or crl found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpClientRequest failing = request();
        failing.ca_file = c.ca_file;
        try {
            http_exchange(failing);
            ADD_FAILURE() << "answered";
        } catch (const HttpClientError& e) {
            EXPECT_EQ(std::string(e.what()), c.failure);
            EXPECT_EQ(e.outcome(), RequestOutcome::not_sent);
        }
        // The same path now holds a good certificate, and for the missing file the rename creates
        // it. The unchanged request must then succeed, which shows that a failed load is not
        // remembered.
        replace_file(server_.certificate_file(), c.ca_file);
        EXPECT_EQ(http_exchange(failing).body, "approved");
    }
}

}  // namespace
}  // namespace zelvantas::remoting
