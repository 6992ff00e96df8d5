#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <QMetaObject>
#include <QObject>

namespace vantrel {

// Saves the latest copy of a document on a worker thread of its own, one write at a time, so the
// file always ends with the last document requested. A request made while a write runs replaces
// the copy that waits: an older snapshot can never land after a newer one. A failed write is
// reported once, as the error's text, on the owner's thread; the document is neither rolled back
// nor retried, and the next request writes again. Owners that act on a finished save (the settings
// keep the last saved copy) are handed each document that was written, also on their thread.
//
// The owner must outlive the writer (make the writer a member of the owner); reports still queued
// for an owner that is gone are dropped by Qt.
template <class Document>
class SerialDocumentWriter {
public:
    using Write = std::function<void(const Document&)>;
    // Runs on the owner's thread.
    using ReportFailure = std::function<void(const std::string& message)>;
    using ReportWritten = std::function<void(const Document& written)>;

    SerialDocumentWriter(Write write, QObject* owner, ReportFailure reportFailure, ReportWritten reportWritten = {})
        : write_(std::move(write)),
          owner_(owner),
          reportFailure_(std::move(reportFailure)),
          reportWritten_(std::move(reportWritten)),
          worker_([this](std::stop_token stop) { run(stop); }) {}

    // Writes the copy that still waits, then ends the worker.
    ~SerialDocumentWriter() = default;

    SerialDocumentWriter(const SerialDocumentWriter&) = delete;
    SerialDocumentWriter& operator=(const SerialDocumentWriter&) = delete;

    // Takes a copy of the document and returns at once.
    void request(const Document& document) {
        {
            std::lock_guard lock(mutex_);
            waiting_ = document;
        }
        changed_.notify_all();
    }

    // Blocks until nothing waits and no write runs. The reports of the writes are posted to the
    // owner by then; they arrive when the owner's event loop turns.
    void waitUntilIdle() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !waiting_ && !writing_; });
    }

private:
    void run(std::stop_token stop) {
        for (;;) {
            Document document;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, stop, [this] { return waiting_.has_value(); });
                if (!waiting_) return;  // stopped with nothing left to write
                document = std::move(*waiting_);
                waiting_.reset();
                writing_ = true;
            }
            if (auto failure = attempt(document)) {
                QMetaObject::invokeMethod(
                    owner_, [report = reportFailure_, message = std::move(*failure)] { report(message); },
                    Qt::QueuedConnection);
            } else if (reportWritten_) {
                QMetaObject::invokeMethod(
                    owner_, [report = reportWritten_, written = std::move(document)] { report(written); },
                    Qt::QueuedConnection);
            }
            {
                std::lock_guard lock(mutex_);
                writing_ = false;
            }
            changed_.notify_all();
        }
    }

    std::optional<std::string> attempt(const Document& document) {
        try {
            write_(document);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        } catch (...) {
            return std::string("The file could not be saved: an unknown error occurred.");
        }
    }

    Write write_;
    QObject* owner_;
    ReportFailure reportFailure_;
    ReportWritten reportWritten_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::optional<Document> waiting_;
    bool writing_ = false;

    // Last, so it stops and joins before the state above goes.
    std::jthread worker_;
};

}  // namespace vantrel
