#pragma once

#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "services/HttpClient.h"

namespace vantrel::testing {

// Plays the transport to see the requests a client builds: every request is kept, and each is
// answered with status 200 and the fixed body.
class RecordingTransport final : public HttpTransport {
public:
    explicit RecordingTransport(std::string answerBody) : answerBody_(std::move(answerBody)) {}

    HttpResponse send(const HttpRequest& request, std::stop_token) override {
        requests.push_back(request);
        HttpResponse response;
        response.status = 200;
        response.body = answerBody_;
        return response;
    }
    HttpDownload download(const HttpRequest&, const std::filesystem::path&, std::stop_token) override {
        throw std::logic_error("RecordingTransport does not download");
    }

    std::vector<HttpRequest> requests;

private:
    std::string answerBody_;
};

}  // namespace vantrel::testing
