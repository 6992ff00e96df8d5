#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stop_token>

#include "services/HttpClient.h"
#include "support/StateTimeout.h"

namespace vantrel::testing {

// A real HttpClient that waits for a local fake peer at least the shared state time-out. The
// application's short time-outs (two seconds for Ollama's model list, say) stand for a server that
// no longer answers; on a busy machine a fake peer on 127.0.0.1 can take that long to answer, so
// tests of what a client does with an answer send through this one. Tests of the time-outs
// themselves send through HttpClient, or see what a request asks for with RecordingTransport.
class PatientTransport final : public HttpTransport {
public:
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) override {
        return client_.send(patient(request), stop);
    }
    HttpDownload download(const HttpRequest& request, const std::filesystem::path& folder,
                          std::stop_token stop = {}) override {
        return client_.download(patient(request), folder, stop);
    }

private:
    static HttpRequest patient(HttpRequest request) {
        request.timeout = std::max(request.timeout, std::chrono::milliseconds(kStateTimeout));
        return request;
    }

    HttpClient client_;
};

}  // namespace vantrel::testing
