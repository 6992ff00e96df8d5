/*
 * Checks how HttpClient treats certificates and redirects over HTTPS. The fixture creates a test
 * authority and a server certificate in a temporary folder and starts a TLS peer with them. The
 * tests then call that peer with a default client, which doesn't know the authority, or with one
 * told to trust it.
 */
#include <gtest/gtest.h>

#include "services/HttpClient.h"
#include "support/FakePeer.h"
#include "support/TempDir.h"

using vantrel::HttpClient;
using vantrel::HttpClientOptions;
using vantrel::HttpError;
using vantrel::HttpRequest;
using vantrel::testing::FakePeer;
using vantrel::testing::FakePeerTLS;
using vantrel::testing::ScriptedResponse;
using vantrel::testing::TempDir;

namespace {

class HttpClientTLS : public ::testing::Test {
protected:
    // Members are initialized in the order of their declaration: the folder, the certificate files
    // in it, then the peer that needs their paths. Reordering them would break this.
    HttpClientTLS()
        : certificates(vantrel::testing::makeTestCertificates(folder.path())),
          peer(FakePeerTLS{certificates.serverCertificateFile, certificates.serverPrivateKeyFile}) {
        peer.on("GET", "/hello", ScriptedResponse::text(200, "secure hello"));
    }

    HttpClient trustingTestAuthority() {
        HttpClientOptions options;
        options.caFile = certificates.authorityCertificateFile;
        return HttpClient(options);
    }

    static HttpRequest get(std::string url) {
        HttpRequest request;
        request.url = std::move(url);
        return request;
    }

    TempDir folder;
    vantrel::testing::TestCertificates certificates;
    FakePeer peer;
};

}  // namespace

TEST_F(HttpClientTLS, RefusesACertificateFromAnUnknownAuthority) {
    try {
        HttpClient().send(get(peer.url("/hello")));
        FAIL() << "an untrusted certificate was accepted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::TLS) << error.what();
    }
    // The handshake fails first, so no HTTP request reaches the peer.
    EXPECT_EQ(peer.requestCount(), 0u);
}

TEST_F(HttpClientTLS, AcceptsTheConfiguredAuthority) {
    auto answer = trustingTestAuthority().send(get(peer.url("/hello")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "secure hello");
}

TEST_F(HttpClientTLS, NeverFollowsARedirectFromHttpsToHttp) {
    FakePeer plain;
    plain.on("GET", "/landing", ScriptedResponse::text(200, "plain"));
    peer.on("GET", "/downgrade", ScriptedResponse::text(302, "").withHeader("Location", plain.url("/landing")));
    // The counter-check: a redirect from https to https is followed, so the failure of /downgrade
    // comes from the change of scheme and not from redirects as such.
    peer.on("GET", "/upgrade-stays", ScriptedResponse::text(301, "").withHeader("Location", peer.url("/hello")));
    HttpClient client = trustingTestAuthority();

    try {
        client.send(get(peer.url("/downgrade")));
        FAIL() << "the redirect to plain HTTP was followed";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Other) << error.what();
    }
    EXPECT_EQ(plain.requestCount(), 0u);
    EXPECT_EQ(client.send(get(peer.url("/upgrade-stays"))).body, "secure hello");
}
