#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/scripts/ChildProcess.h"
#include "environment/RuntimeArchive.h"

namespace vantrel {

class HttpTransport;

// The local LLM server as the settings screen shows it. The activity flags are the store's own.
struct LocalLLMState {
    bool ollamaInstalled = false;        // the managed copy in the data root exists
    bool serverRunning = false;          // the tags endpoint answered 2xx
    bool cliAvailable = false;           // an ollama command was found
    bool defaultModelInstalled = false;  // the running server lists the model
    std::string defaultModel;
    std::string installPath;             // the managed copy, or empty
    bool isInstallingOllama = false;
    bool isStartingServer = false;
    bool isStoppingServer = false;
    bool isPullingModel = false;
    bool isSettingUp = false;
    std::string lastActionLog;

    friend bool operator==(const LocalLLMState&, const LocalLLMState&) = default;
};

class LocalLLMInstallerError : public std::runtime_error {
public:
    enum class Kind { downloadFailed, processFailed, ollamaNotInstalled, cliUnavailable, notLoopbackAddress };

    static LocalLLMInstallerError downloadFailed(const std::string& message);
    // The whole message is the payload: a child's output or one of the fixed failure texts.
    static LocalLLMInstallerError processFailed(const std::string& message);
    static LocalLLMInstallerError ollamaNotInstalled();
    static LocalLLMInstallerError cliUnavailable();
    static LocalLLMInstallerError notLoopbackAddress(const std::string& address);

    Kind kind() const noexcept { return kind_; }
    static const char* typeName() noexcept { return "LocalLLMInstallerError"; }

private:
    LocalLLMInstallerError(Kind kind, const std::string& message);
    Kind kind_;
};

struct LocalLLMModelOption {
    std::string id;  // the model name the server knows
    std::string title;
    std::string detail;

    friend bool operator==(const LocalLLMModelOption&, const LocalLLMModelOption&) = default;
};

// Gives the user a local language model without manual set-up: downloads a pinned Linux release of
// the Ollama server into <data root>/local-llm/ollama (bin/ollama and lib/ollama/), starts
// "ollama serve" as our own child on a loopback address with its models in local-llm/models,
// waits for it to answer, stops it, pulls a model, and reports on all of it.
//
// Thread-safe; every call blocks (probes, downloads, children, pauses), so call it off the UI
// thread. A stop token ends a download, a pull or a pause early (InstallCancelledError). The server
// child is kept by this object until stopOllama ends it; destroying the object leaves it running.
// A server this object did not start is never signalled.
class LocalLLMInstaller {
public:
    static constexpr std::string_view pinnedVersion = "0.12.6";
    static constexpr std::string_view defaultServerAddress = "http://localhost:11434";

    struct Options {
        // The HTTP client for probes and the download; a default HttpClient when empty.
        std::shared_ptr<HttpTransport> http;
        // The pinned server release; defaults to pinnedDownload() for this machine.
        std::optional<PinnedArchive> download;
        // Where an ollama command installed outside Vantrel is looked for, after the managed copy.
        std::vector<std::filesystem::path> systemCLIPaths = {"/usr/local/bin/ollama", "/usr/bin/ollama"};
        std::chrono::milliseconds probeTimeout{2000};
        std::chrono::milliseconds readinessPause{250};
        std::chrono::milliseconds stopGrace{2000};
        std::chrono::milliseconds setupPause{1500};
    };

    // The release archive of pinnedVersion for this machine's architecture and its checksum list.
    static PinnedArchive pinnedDownload();
    // The five models the settings screen offers, recommended first.
    static const std::vector<LocalLLMModelOption>& modelOptions();

    LocalLLMInstaller();
    explicit LocalLLMInstaller(Options options);
    ~LocalLLMInstaller();
    LocalLLMInstaller(const LocalLLMInstaller&) = delete;
    LocalLLMInstaller& operator=(const LocalLLMInstaller&) = delete;

    // Never fails: every lookup that fails shows as "not installed", "not found", "not available"
    // or "not running".
    LocalLLMState status(const std::string& baseURL, const std::string& model);

    // Report texts. Throw LocalLLMInstallerError, RuntimeArchiveError, HttpError, file-system and
    // launch errors, and InstallCancelledError.
    std::string installOllama(std::stop_token stop = {});
    std::string startOllama(const std::string& baseURL, int readinessAttempts, std::stop_token stop = {});
    std::string stopOllama(const std::string& baseURL, std::stop_token stop = {});
    std::string pullDefaultModel(const std::string& baseURL, const std::string& model, std::stop_token stop = {});
    std::string setupForWorkflow(const std::string& baseURL, const std::string& model, std::stop_token stop = {});

    // Trimmed of white space, line breaks and surrounding "/"; empty gives defaultServerAddress.
    static std::string normalizedHost(std::string_view baseURL);
    // The server's listen address: "host:port" (or "host") of an address with a scheme; the text
    // unchanged when it has none.
    static std::string ollamaHostEnvironment(std::string_view address);

    // The managed copy's folder when it exists.
    std::optional<std::filesystem::path> managedAppURL() const;
    // The first executable ollama command: the managed copy's, then the system paths.
    std::optional<std::filesystem::path> ollamaCLIURL() const;

    bool isServerRunning(const std::string& address, std::stop_token stop = {});
    bool isModelInstalled(const std::string& address, const std::string& model, std::stop_token stop = {});

private:
    bool ownServerRunning();
    void pause(std::chrono::milliseconds span, std::stop_token stop);

    Options options_;
    std::mutex mutex_;  // guards ollamaServeProcess_
    std::optional<ChildProcess> ollamaServeProcess_;
};

}  // namespace vantrel
