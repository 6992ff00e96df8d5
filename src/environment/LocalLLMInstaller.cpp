/*
 * Installs, starts, stops and queries a local Ollama server, and pulls models through its
 * command-line tool. An install unpacks a verified archive beside the target and renames it into
 * place; later calls look for the tool there first, then at the configured system paths. What is
 * installed or running is derived afresh from the disk and from HTTP probes, while the server this
 * object launched is kept in ollamaServeProcess_ under mutex_. setupForWorkflow chains the steps
 * in the order they depend on each other: install, start, pull.
 */
#include "environment/LocalLLMInstaller.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <thread>

#include "core/base/AppSupportPaths.h"
#include "core/base/FileSystem.h"
#include "core/base/Text.h"
#include "core/scripts/ManagedRuntimeCatalog.h"
#include "environment/InstallFolders.h"
#include "environment/InstallerProcess.h"
#include "services/HttpClient.h"

namespace vantrel {

namespace fs = std::filesystem;

// ---- Errors

LocalLLMInstallerError::LocalLLMInstallerError(Kind kind, const std::string& message)
    : std::runtime_error(message), kind_(kind) {}

LocalLLMInstallerError LocalLLMInstallerError::downloadFailed(const std::string& message) {
    return {Kind::downloadFailed, message};
}

LocalLLMInstallerError LocalLLMInstallerError::processFailed(const std::string& message) {
    return {Kind::processFailed, message};
}

LocalLLMInstallerError LocalLLMInstallerError::ollamaNotInstalled() {
    return {Kind::ollamaNotInstalled, "Ollama isn't installed yet."};
}

LocalLLMInstallerError LocalLLMInstallerError::cliUnavailable() {
    return {Kind::cliUnavailable, "Ollama CLI not found. Install or start Ollama first."};
}

LocalLLMInstallerError LocalLLMInstallerError::notLoopbackAddress(const std::string& address) {
    return {Kind::notLoopbackAddress,
            "The local AI server only listens on this computer. Use an address on 127.0.0.1, localhost or ::1 "
            "instead of " + address + "."};
}

// ---- Helpers

namespace {

constexpr std::string_view kServerFailedToStart = "Ollama background server failed to start.";
constexpr std::size_t kLogLinesInErrors = 20;
// Far more than those lines take, even long ones.
constexpr std::uint64_t kLogTailReadLimit = 64 * 1024;

// Separators go only between entries, so an empty entry gives a blank line and an empty list gives
// an empty string.
std::string joinLines(const std::vector<std::string>& lines, std::string_view separator = "\n") {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

// stat follows links, so a link to an executable counts. The regular-file test is needed because
// X_OK is also granted for a folder that may be searched.
bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string lowercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The host part of a listen address such as "127.0.0.1:11434", "[::1]:11434" or "localhost".
std::string listenHost(const std::string& listen) {
    // In "[::1]:11434" the closing bracket is at index 4, so three characters from index 1 give
    // "::1". Without a closing bracket the whole text is returned, which then matches no loopback
    // name.
    if (!listen.empty() && listen.front() == '[') {
        auto close = listen.find(']');
        return close == std::string::npos ? listen : listen.substr(1, close - 1);
    }
    auto colon = listen.find(':');
    if (colon == std::string::npos || listen.find(':', colon + 1) != std::string::npos) return listen;
    return listen.substr(0, colon);
}

bool isLoopbackHost(const std::string& host) {
    std::string lower = lowercased(host);
    return lower == "127.0.0.1" || lower == "localhost" || lower == "::1";
}

// The last lines of the server's log, for the error of a failed start. Only the log's end is read,
// however much the server wrote; a line cut at the start of that end is left out.
std::string logTail(const fs::path& log) {
    std::string text;
    try {
        text = FileSystem::readFileTail(log, kLogTailReadLimit);
    } catch (const std::exception&) {
        return {};
    }
    // A read of exactly 65536 bytes is taken as cut; if it holds no line break, nothing of it is
    // kept.
    if (text.size() == kLogTailReadLimit) {
        const auto newline = text.find('\n');
        text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
    }
    if (!Text::isValidUTF8(text)) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Steps back one line break per round, with start resting on the break before the earliest
    // line taken. For "a\nb" start goes 3, 1, 0 and both lines are returned; with 25 lines it
    // stops at the twentieth break from the end, and the increment below steps over that break.
    std::size_t start = text.size();
    for (std::size_t lines = 0; lines < kLogLinesInErrors && start > 0; ++lines) {
        auto newline = text.rfind('\n', start - 1);
        start = newline == std::string::npos ? 0 : newline;
        if (newline == std::string::npos) break;
    }
    if (start > 0) ++start;
    return text.substr(start);
}

// A fresh, empty log file of our own (a link planted in its place is replaced, not followed).
fs::path freshServerLog() {
    fs::path log = AppSupportPaths::localLLMDirectory() / "server.log";
    std::error_code ignored;
    // A failed removal can be ignored: O_EXCL makes the open below fail if anything is still
    // there, so an old log is never reused.
    fs::remove(log, ignored);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw fs::filesystem_error("Cannot create the server log", log, std::error_code(errno, std::generic_category()));
    }
    ::close(fd);
    return log;
}

}  // namespace

// ---- Construction

PinnedArchive LocalLLMInstaller::pinnedDownload() {
    std::string arch = currentManagedRuntimeArchitecture == ManagedRuntimeArchitecture::arm64 ? "arm64" : "amd64";
    // Both URLs are built on this base, so changing pinnedVersion moves the archive and its
    // checksum list together.
    std::string base = "https://github.com/ollama/ollama/releases/download/v" + std::string(pinnedVersion);
    return PinnedArchive{base + "/ollama-linux-" + arch + ".tgz", "", base + "/sha256sum.txt"};
}

const std::vector<LocalLLMModelOption>& LocalLLMInstaller::modelOptions() {
    static const std::vector<LocalLLMModelOption> options = {
        {"qwen2.5:7b", "Qwen 2.5 7B", "Recommended · reliable structured output"},
        {"llama3.1:8b", "Llama 3.1 8B", "General · steady quality"},
        {"mistral:7b", "Mistral 7B", "Fast · basic tasks"},
        {"llama3.2:3b", "Llama 3.2 3B", "Lightweight · demo/fallback"},
        {"qwen2.5:14b", "Qwen 2.5 14B", "Slower · 36GB RAM recommended"},
    };
    return options;
}

LocalLLMInstaller::LocalLLMInstaller() : LocalLLMInstaller(Options{}) {}

// Defaults are filled in here, so the probes and installOllama can dereference http and download
// without a check.
LocalLLMInstaller::LocalLLMInstaller(Options options) : options_(std::move(options)) {
    if (!options_.http) options_.http = std::make_shared<HttpClient>();
    if (!options_.download) options_.download = pinnedDownload();
}

// The server outlives the installer (and the application): only stopOllama ends it.
LocalLLMInstaller::~LocalLLMInstaller() {
    std::lock_guard guard(mutex_);
    if (ollamaServeProcess_) ollamaServeProcess_->detach();
}

// ---- Addresses and probes

std::string LocalLLMInstaller::normalizedHost(std::string_view baseURL) {
    // Until nothing changes, so that an address made only of slashes and spaces counts as blank.
    std::string_view text = baseURL;
    while (true) {
        std::string_view trimmed = Text::trimWhitespaceAndNewlines(text);
        while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
        // Trimming only shortens the view, so equal sizes mean equal text. "/ /" becomes one space
        // in the first round and empty in the second, and the default address is used.
        if (trimmed.size() == text.size()) break;
        text = trimmed;
    }
    return text.empty() ? std::string(defaultServerAddress) : std::string(text);
}

std::string LocalLLMInstaller::ollamaHostEnvironment(std::string_view address) {
    std::string text(address);
    CURLU* url = curl_url();
    if (url == nullptr) return text;
    std::string result = text;
    if (curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* host = nullptr;
        if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && host[0] != '\0') {
            result = host;
            char* port = nullptr;
            if (curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK && port != nullptr) {
                result += ":" + std::string(port);
            }
            // curl_free accepts null, so this holds for a URL without a port too.
            curl_free(port);
        }
        curl_free(host);
    }
    curl_url_cleanup(url);
    return result;
}

// A success status from /api/tags is the whole test. Exceptions from the request become false, so
// callers learn that the server did not answer but not why. Redirects are not followed, so the
// reply comes from the given address itself.
bool LocalLLMInstaller::isServerRunning(const std::string& address, std::stop_token stop) {
    HttpRequest request;
    request.url = address + "/api/tags";
    request.timeout = options_.probeTimeout;
    request.followRedirects = false;
    if (!isValidHttpURL(request.url)) return false;
    try {
        return options_.http->send(request, stop).isSuccess();
    } catch (const std::exception&) {
        return false;
    }
}

// The name must match in full, tag included: "mistral" does not match "mistral:7b". A failed
// request and an unreadable reply also give false, the same as a missing model.
bool LocalLLMInstaller::isModelInstalled(const std::string& address, const std::string& model, std::stop_token stop) {
    HttpRequest request;
    request.url = address + "/api/tags";
    request.timeout = options_.probeTimeout;
    request.followRedirects = false;
    if (!isValidHttpURL(request.url)) return false;
    HttpResponse response;
    try {
        response = options_.http->send(request, stop);
    } catch (const std::exception&) {
        return false;
    }
    if (!response.isSuccess()) return false;
    // The last argument makes parse return a discarded value instead of throwing; that value is no
    // object, so bad JSON leaves at the next line.
    nlohmann::json reply = nlohmann::json::parse(response.body, nullptr, false);
    if (!reply.is_object() || !reply.contains("models") || !reply["models"].is_array()) return false;
    bool found = false;
    for (const auto& entry : reply["models"]) {
        // A reply with one malformed entry does not decode at all.
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) return false;
        if (entry.contains("model") && !entry["model"].is_null() && !entry["model"].is_string()) return false;
        // The loop goes on after a match, because a malformed entry further down must still turn
        // the answer to false.
        if (entry["name"].get<std::string>() == model) found = true;
        if (entry.contains("model") && entry["model"].is_string() && entry["model"].get<std::string>() == model) {
            found = true;
        }
    }
    return found;
}

// ---- Where things are

std::optional<fs::path> LocalLLMInstaller::managedAppURL() const {
    // Tests for the folder only, not for the program in it, which lets startOllama tell an
    // incomplete install from none. A data folder that cannot be resolved counts as not installed.
    try {
        fs::path folder = AppSupportPaths::localLLMDirectory() / "ollama";
        std::error_code error;
        if (fs::is_directory(folder, error)) return folder;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<fs::path> LocalLLMInstaller::ollamaCLIURL() const {
    std::vector<fs::path> candidates;
    // The managed copy is tried first, so it wins over a system-wide one; the system paths follow
    // in their given order.
    if (auto managed = managedAppURL()) candidates.push_back(*managed / "bin" / "ollama");
    candidates.insert(candidates.end(), options_.systemCLIPaths.begin(), options_.systemCLIPaths.end());
    for (const auto& candidate : candidates) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// The lock covers only this check, so the answer can be outdated once it returns; startOllama
// therefore checks again under its own lock before it launches.
bool LocalLLMInstaller::ownServerRunning() {
    std::lock_guard guard(mutex_);
    return ollamaServeProcess_ && !ollamaServeProcess_->tryWait();
}

void LocalLLMInstaller::pause(std::chrono::milliseconds span, std::stop_token stop) {
    std::mutex m;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(m);
    // The predicate never holds, so a spurious wake-up does not shorten the wait: it ends when the
    // span has passed or stop fires. Nothing notifies the condition, which is why it can be local.
    wakeUp.wait_for(lock, stop, span, [] { return false; });
    if (stop.stop_requested()) throw InstallCancelledError();
}

// ---- Status

LocalLLMState LocalLLMInstaller::status(const std::string& baseURL, const std::string& model) {
    std::string address = normalizedHost(baseURL);
    auto managed = managedAppURL();
    auto cli = ollamaCLIURL();
    // Stays empty when the folder cannot be resolved; the log then says "not available" and the
    // rest of the status is still reported.
    std::optional<fs::path> models;
    try {
        models = AppSupportPaths::localLLMModelsDirectory();
    } catch (const std::exception&) {
    }
    bool running = isServerRunning(address);
    // The model is looked up only after the server has answered, so a stopped server costs one
    // probe instead of two.
    bool modelInstalled = running && isModelInstalled(address, model);

    LocalLLMState state;
    state.ollamaInstalled = managed.has_value();
    state.installPath = managed ? managed->string() : "";
    state.cliAvailable = cli.has_value();
    state.serverRunning = running;
    state.defaultModelInstalled = modelInstalled;
    state.defaultModel = model;
    state.lastActionLog = joinLines({"Local LLM status", "Vantrel Ollama app: " + (managed ? managed->string() : "not installed"),
                                     "Ollama CLI: " + (cli ? cli->string() : "not found"),
                                     "Ollama models: " + (models ? models->string() : "not available"),
                                     std::string("Server: ") + (running ? "running" : "not running"),
                                     "Default model: " + model + (modelInstalled ? " (installed)" : " (not installed)"),
                                     "", "Workflow routing available: ollama:" + model});
    return state;
}

// ---- Install

std::string LocalLLMInstaller::installOllama(std::stop_token stop) {
    fs::path folder = AppSupportPaths::localLLMDirectory();
    fs::path destination = folder / "ollama";
    // Held until the function returns, so a second install waits for this one. The lock file lies
    // beside the destination, not in it, because the destination is deleted below.
    InstallLock lock(folder / ".install.lock", stop);

    // Lies in the same folder as the destination, because rename cannot move a folder to another
    // file system.
    fs::path temporary = folder / (".tmp-" + UUID::random().text());
    // Set up before the folder exists, so a resetDirectory that fails halfway is cleaned up too.
    RemoveOnExit removeTemporary(temporary);
    resetDirectory(temporary);

    const PinnedArchive& archive = *options_.download;
    std::string expected = RuntimeArchive::expectedSHA256(*options_.http, archive, stop);
    auto file = RuntimeArchive::downloadVerified(*options_.http, archive.url, expected, folder, stop);
    if (!file) throw LocalLLMInstallerError::downloadFailed("Failed to download Ollama: " + archive.url);
    {
        // This inner scope deletes the archive as soon as unpacking ends, whether or not it
        // worked.
        RemoveOnExit removeArchive(*file);
        RuntimeArchive::extract(*file, temporary, stop);
    }
    // Checked before the old install is touched: an archive with another layout leaves the present
    // copy in place.
    if (!isExecutableFile(temporary / "bin" / "ollama")) {
        throw LocalLLMInstallerError::processFailed("Couldn't find bin/ollama inside the downloaded archive.");
    }

    // rename cannot replace a folder that has content, so the old one has to go first.
    if (fs::exists(fs::symlink_status(destination))) fs::remove_all(destination);
    fs::rename(temporary, destination);
    removeTemporary.keep();

    return joinLines({"Ollama downloaded", "source: " + archive.url, "path: " + destination.string(),
                      "cli: " + (destination / "bin" / "ollama").string()});
}

// ---- Start and stop

std::string LocalLLMInstaller::startOllama(const std::string& baseURL, int readinessAttempts, std::stop_token stop) {
    if (readinessAttempts < 0) throw std::invalid_argument("readinessAttempts must not be negative");
    std::string address = normalizedHost(baseURL);
    fs::path models = AppSupportPaths::localLLMModelsDirectory();

    // A server that already answers is used as it is, whoever started it; launching another would
    // compete for the same address.
    if (isServerRunning(address, stop)) {
        return joinLines({"Ollama background server already running", "server: " + address,
                          "models: " + models.string(),
                          "note: If the Ollama server was started outside Vantrel, the actual model storage location "
                          "is determined by that server's OLLAMA_MODELS setting."});
    }
    auto shortStarting = [&] {
        return joinLines({"Ollama background server starting", "server: " + address, "models: " + models.string()});
    };
    // Ours is alive but not answering yet, so this call returns without launching or waiting.
    if (ownServerRunning()) return shortStarting();

    auto cli = ollamaCLIURL();
    if (!cli) {
        // A managed folder with no usable program anywhere gets a different error from no managed
        // install at all.
        if (managedAppURL()) throw LocalLLMInstallerError::cliUnavailable();
        throw LocalLLMInstallerError::ollamaNotInstalled();
    }
    std::string listen = ollamaHostEnvironment(address);
    if (!isLoopbackHost(listenHost(listen))) throw LocalLLMInstallerError::notLoopbackAddress(address);

    fs::path log = freshServerLog();
    ChildProcessOptions options;
    options.executable = *cli;
    options.arguments = {"serve"};
    options.environment = InstallerProcess::environment({{"OLLAMA_HOST", listen}, {"OLLAMA_MODELS", models.string()}});
    // Appending lets both streams share one file without writing over each other's text.
    options.standardOutput = ChildOutput::appendTo(log);
    options.standardError = ChildOutput::appendTo(log);
    options.terminateGrace = options_.stopGrace;
    {
        // The lock spans the check and the launch, so two calls cannot both start a server. It
        // does not span the polling below, so stopOllama can take the process while this call
        // still waits.
        std::lock_guard guard(mutex_);
        // Another call may have launched one while we looked for the command.
        if (ollamaServeProcess_ && !ollamaServeProcess_->tryWait()) return shortStarting();
        ollamaServeProcess_.emplace(ChildProcess::start(options));
    }

    // With zero attempts the loop is skipped and the process check below decides alone. Otherwise
    // each attempt costs one probe and one readinessPause.
    for (int attempt = 0; attempt < readinessAttempts; ++attempt) {
        if (isServerRunning(address, stop)) {
            return joinLines({"Ollama background server started", "cli: " + cli->string(), "server: " + address,
                              "models: " + models.string()});
        }
        if (!ownServerRunning()) break;  // it has exited: no point in waiting longer
        // A stop request throws from here and leaves the launched server running; a later call
        // finds it again.
        pause(options_.readinessPause, stop);
    }
    // Out of attempts but alive is reported as starting, not as an error; a server that has exited
    // gets the log's last lines instead.
    if (ownServerRunning()) {
        return joinLines({"Ollama background server starting", "cli: " + cli->string(), "server: " + address,
                          "models: " + models.string()});
    }
    std::string tail = logTail(log);
    throw LocalLLMInstallerError::processFailed(std::string(kServerFailedToStart) +
                                                (tail.empty() ? "" : "\n\n" + tail));
}

std::string LocalLLMInstaller::stopOllama(const std::string& baseURL, std::stop_token stop) {
    std::string address = normalizedHost(baseURL);
    std::vector<std::string> parts;

    std::optional<ChildProcess> own;
    {
        std::lock_guard guard(mutex_);
        // Moved out under the lock and terminated after it, since terminate may wait for the whole
        // grace and would hold up other calls that need mutex_. A server that has already exited
        // is just dropped by the reset.
        if (ollamaServeProcess_ && !ollamaServeProcess_->tryWait()) own = std::move(ollamaServeProcess_);
        ollamaServeProcess_.reset();
    }
    if (own) {
        own->terminate();  // SIGTERM, SIGKILL after the grace, reaped
        parts.push_back("Sent stop signal to the Ollama background server Vantrel started.");
    }

    // Whatever still answers was not started by us, and is not ours to signal.
    if (isServerRunning(address, stop)) {
        throw LocalLLMInstallerError::processFailed(
            "Couldn't stop the local AI background service: the Ollama server at " + address +
            " runs outside Vantrel. Stop it where it was started: \"systemctl stop ollama\" for the system "
            "service, or end the \"ollama serve\" command in its terminal.");
    }
    // Also reached when nothing was running, so stopping twice succeeds.
    parts.push_back(joinLines({"Local AI background service stopped", "server: " + address}));
    return joinLines(parts, "\n\n");
}

// ---- Models and set-up

std::string LocalLLMInstaller::pullDefaultModel(const std::string& baseURL, const std::string& model,
                                                std::stop_token stop) {
    std::string address = normalizedHost(baseURL);
    auto cli = ollamaCLIURL();
    if (!cli) throw LocalLLMInstallerError::cliUnavailable();
    fs::path models = AppSupportPaths::localLLMModelsDirectory();
    // The name is one argument; one that reads as an option would change what the command does.
    if (model.empty() || model.front() == '-') {
        throw LocalLLMInstallerError::processFailed("Invalid model name: " + model);
    }

    // The pull command is a client: the server at this address does the download, so it has to be
    // running by now. A stop request surfaces as InstallCancelledError from run.
    InstallerProcessResult result = InstallerProcess::run(
        *cli, {"pull", model}, {{"OLLAMA_HOST", address}, {"OLLAMA_MODELS", models.string()}}, std::nullopt, stop);
    if (!result.status.succeeded()) throw LocalLLMInstallerError::processFailed(result.failureText());
    return joinLines({"Ollama model downloaded", "model: " + model, "host: " + address, "models: " + models.string(), "",
                      result.standardOutput, result.standardError});
}

// A step that throws ends the chain, and what earlier steps did stays: after a failed pull Ollama
// is still installed and its server still runs. A repeated call then skips the install and goes on
// from there.
std::string LocalLLMInstaller::setupForWorkflow(const std::string& baseURL, const std::string& model,
                                                std::stop_token stop) {
    std::vector<std::string> parts;
    // A system-wide Ollama does not count here; the managed copy is installed beside it.
    if (auto managed = managedAppURL()) {
        parts.push_back("Ollama already installed: " + managed->string());
    } else {
        parts.push_back(installOllama(stop));
    }
    // This can return while the server is still starting, so success here does not prove that it
    // answers yet.
    parts.push_back(startOllama(baseURL, 20, stop));
    // Give a freshly started server a moment before the pull talks to it; a stop request here is
    // left for the pull to honour.
    try {
        pause(options_.setupPause, stop);
    } catch (const InstallCancelledError&) {
    }
    parts.push_back(pullDefaultModel(baseURL, model, stop));
    parts.push_back("Workflow routing ready: ollama:" + model);
    return joinLines(parts, "\n\n");
}

}  // namespace vantrel
