#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::testing {

// One request as the fake peer received it.
struct RecordedRequest {
    std::string method;
    std::string path;  // decoded, without the query
    std::multimap<std::string, std::string> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // First value of a header, names compared case-insensitively.
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> queryValue(const std::string& name) const;
};

// What the fake peer answers on a route.
struct ScriptedResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};      // before anything is sent
    std::chrono::milliseconds bodyDelay{0};  // after the status line and headers, before the body

    static ScriptedResponse json(int status, std::string body);
    static ScriptedResponse text(int status, std::string body);
    static ScriptedResponse bytes(int status, std::string body,
                                  std::string contentType = "application/octet-stream");
    ScriptedResponse withHeader(std::string name, std::string value) const;
    ScriptedResponse withDelay(std::chrono::milliseconds wait) const;
    ScriptedResponse withBodyDelay(std::chrono::milliseconds wait) const;
};

using FakeHandler = std::function<ScriptedResponse(const RecordedRequest&)>;

// Holds back the answers of the routes scripted with answer(): each waits, on the peer's thread,
// until the test lets it go, so that what the request starts (a check, a download) is still under
// way however long the test takes meanwhile. A hold starts holding; it lets go when it goes, at
// the latest, so destroy it before the peer.
class AnswerHold {
public:
    AnswerHold() = default;
    ~AnswerHold() { letGo(); }
    AnswerHold(const AnswerHold&) = delete;
    AnswerHold& operator=(const AnswerHold&) = delete;

    void letGo() const { *released_ = true; }
    void holdAgain() const { *released_ = false; }
    // A route's handler that answers `response` once the hold lets go.
    FakeHandler answer(ScriptedResponse response) const;

private:
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

struct FakePeerTLS {
    std::filesystem::path certificateFile;  // PEM, the server's certificate (chain)
    std::filesystem::path privateKeyFile;   // PEM
};

// A scripted HTTP (or HTTPS) server on an ephemeral 127.0.0.1 port that plays a remote peer in
// tests. Routes are method + exact path; a HEAD falls back to the GET route; anything unscripted
// gets 404. Every request is recorded, scripted or not. Serving runs on a thread of its own from
// construction until stop() or destruction; delays end early when the peer stops.
class FakePeer {
public:
    FakePeer();
    explicit FakePeer(const FakePeerTLS& tls);
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    // Scripts a route; a later call for the same method and path replaces the earlier one.
    void on(const std::string& method, const std::string& path, ScriptedResponse response);
    void on(const std::string& method, const std::string& path, FakeHandler handler);

    int port() const;
    std::string baseURL() const;                       // "http://127.0.0.1:<port>" (https when TLS)
    std::string url(std::string_view pathAndQuery) const;  // baseURL() + pathAndQuery

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    RecordedRequest lastRequest() const;  // throws std::logic_error when nothing came

    // Stops serving and closes the port: later connections are refused. Idempotent.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A private certificate authority and a server certificate it issued for 127.0.0.1 and
// localhost, written as PEM files into `folder`; valid from a minute ago for one day.
struct TestCertificates {
    std::filesystem::path authorityCertificateFile;
    std::filesystem::path serverCertificateFile;
    std::filesystem::path serverPrivateKeyFile;
};

TestCertificates makeTestCertificates(const std::filesystem::path& folder);

}  // namespace vantrel::testing
