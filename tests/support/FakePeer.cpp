#include "support/FakePeer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vantrel::testing {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(const std::string& name) const {
    auto found = query.find(name);
    if (found == query.end()) return std::nullopt;
    return found->second;
}

ScriptedResponse ScriptedResponse::json(int status, std::string body) {
    return bytes(status, std::move(body), "application/json");
}

ScriptedResponse ScriptedResponse::text(int status, std::string body) {
    return bytes(status, std::move(body), "text/plain");
}

ScriptedResponse ScriptedResponse::bytes(int status, std::string body, std::string contentType) {
    ScriptedResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

ScriptedResponse ScriptedResponse::withHeader(std::string name, std::string value) const {
    ScriptedResponse copy = *this;
    copy.headers.emplace_back(std::move(name), std::move(value));
    return copy;
}

ScriptedResponse ScriptedResponse::withDelay(std::chrono::milliseconds wait) const {
    ScriptedResponse copy = *this;
    copy.delay = wait;
    return copy;
}

FakeHandler AnswerHold::answer(ScriptedResponse response) const {
    return [released = released_, response = std::move(response)](const RecordedRequest&) {
        while (!*released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return response;
    };
}

ScriptedResponse ScriptedResponse::withBodyDelay(std::chrono::milliseconds wait) const {
    ScriptedResponse copy = *this;
    copy.bodyDelay = wait;
    return copy;
}

struct FakePeer::State {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool tls = false;

    mutable std::mutex mutex;
    std::condition_variable stopping;
    bool stopped = false;
    std::map<std::pair<std::string, std::string>, FakeHandler> routes;
    std::vector<RecordedRequest> requests;

    // Sleeps for `duration` unless the peer stops first; returns false when it stopped.
    bool pause(std::chrono::milliseconds duration) {
        if (duration.count() <= 0) return true;
        std::unique_lock lock(mutex);
        return !stopping.wait_for(lock, duration, [this] { return stopped; });
    }

    void serve(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        recorded.query.insert(request.params.begin(), request.params.end());
        recorded.headers.assign(request.headers.begin(), request.headers.end());
        recorded.body = request.body;

        FakeHandler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            auto found = routes.find({request.method, request.path});
            if (found == routes.end() && request.method == "HEAD") found = routes.find({"GET", request.path});
            if (found != routes.end()) handler = found->second;
        }
        ScriptedResponse scripted;
        if (handler) {
            scripted = handler(recorded);
        } else {
            scripted.status = 404;
            scripted.contentType = "text/plain";
            scripted.body = "no scripted route for " + request.method + " " + request.path;
        }
        if (!pause(scripted.delay)) return;

        response.status = scripted.status;
        for (const auto& [name, value] : scripted.headers) response.set_header(name, value);
        if (scripted.bodyDelay.count() <= 0) {
            response.set_content(scripted.body, scripted.contentType);
            return;
        }
        auto body = std::make_shared<std::string>(std::move(scripted.body));
        auto bodyDelay = scripted.bodyDelay;
        response.set_content_provider(
            body->size(), scripted.contentType,
            [this, body, bodyDelay, waited = false](std::size_t offset, std::size_t length,
                                                     httplib::DataSink& sink) mutable {
                if (!waited) {
                    waited = true;
                    if (!pause(bodyDelay)) return false;
                }
                sink.write(body->data() + offset, length);
                return true;
            });
    }
};

FakePeer::FakePeer() : FakePeer(FakePeerTLS{}) {}

FakePeer::FakePeer(const FakePeerTLS& tls) : state_(std::make_unique<State>()) {
    State& state = *state_;
    if (!tls.certificateFile.empty()) {
        state.server = std::make_unique<httplib::SSLServer>(tls.certificateFile.c_str(), tls.privateKeyFile.c_str());
        state.tls = true;
    } else {
        state.server = std::make_unique<httplib::Server>();
    }
    if (!state.server->is_valid()) throw std::runtime_error("the fake peer could not set up its server");

    auto serve = [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, response);
    };
    state.server->Get(".*", serve);
    state.server->Post(".*", serve);
    state.server->Put(".*", serve);
    state.server->Patch(".*", serve);
    state.server->Delete(".*", serve);
    state.server->Options(".*", serve);
    state.server->set_keep_alive_timeout(1);

    state.port = state.server->bind_to_any_port("127.0.0.1");
    if (state.port <= 0) throw std::runtime_error("the fake peer could not bind a loopback port");
    state.thread = std::thread([&state] { state.server->listen_after_bind(); });
    // stop() only works on a running server, so do not hand the peer out before it runs.
    while (!state.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakePeer::~FakePeer() { stop(); }

void FakePeer::on(const std::string& method, const std::string& path, ScriptedResponse response) {
    on(method, path, [response](const RecordedRequest&) { return response; });
}

void FakePeer::on(const std::string& method, const std::string& path, FakeHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->routes[{method, path}] = std::move(handler);
}

int FakePeer::port() const { return state_->port; }

std::string FakePeer::baseURL() const {
    return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port);
}

std::string FakePeer::url(std::string_view pathAndQuery) const { return baseURL() + std::string(pathAndQuery); }

std::vector<RecordedRequest> FakePeer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakePeer::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

RecordedRequest FakePeer::lastRequest() const {
    std::lock_guard lock(state_->mutex);
    if (state_->requests.empty()) throw std::logic_error("the fake peer has received no request");
    return state_->requests.back();
}

void FakePeer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) return;
        state_->stopped = true;
    }
    state_->stopping.notify_all();
    state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
}

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("making a test certificate failed: ") + what);
}

Key makeKey() {
    Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension");
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    require(added, "adding an extension");
}

// Issues a certificate for `key`; self-signed when no issuer is given.
Certificate issue(EVP_PKEY* key, const char* commonName, bool authority, X509* issuer, EVP_PKEY* issuerKey) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "allocation");
    X509* cert = certificate.get();
    require(X509_set_version(cert, 2) == 1, "version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr, "serial");
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60);
    require(X509_set_pubkey(cert, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Vantrel tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    X509* signer = issuer != nullptr ? issuer : cert;
    require(X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1, "issuer");
    if (authority) {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    require(X509_sign(cert, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return certificate;
}

void writePEM(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "wb");
    require(file != nullptr, "opening the output file");
    bool ok = certificate != nullptr ? PEM_write_X509(file, certificate) == 1
                                     : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    ok = std::fclose(file) == 0 && ok;
    require(ok, "writing PEM");
}

}  // namespace

TestCertificates makeTestCertificates(const std::filesystem::path& folder) {
    Key authorityKey = makeKey();
    Certificate authority = issue(authorityKey.get(), "Vantrel Test Authority", true, nullptr, nullptr);
    Key serverKey = makeKey();
    Certificate server = issue(serverKey.get(), "127.0.0.1", false, authority.get(), authorityKey.get());

    TestCertificates files{folder / "authority.pem", folder / "server.pem", folder / "server-key.pem"};
    writePEM(files.authorityCertificateFile, authority.get(), nullptr);
    writePEM(files.serverCertificateFile, server.get(), nullptr);
    writePEM(files.serverPrivateKeyFile, nullptr, serverKey.get());
    return files;
}

}  // namespace vantrel::testing
