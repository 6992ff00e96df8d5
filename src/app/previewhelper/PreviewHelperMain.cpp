// vantrel-preview-helper: opens the PDF documents and lays out the mail bodies that the
// application previews, and draws their pages and bands, answering one request at a time (see
// PreviewHelperProtocol.h). The application starts it ahead of the first preview with a cap on
// its memory, charges every step its processor time and kills it when a step overruns, so a page
// or a mail that runs for minutes or takes gigabytes costs this process and nothing of the
// application's.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include <QByteArray>
#include <QFont>
#include <QGuiApplication>

#include "app/previewhelper/HelperStep.h"
#include "app/previewhelper/MailLayouts.h"
#include "app/previewhelper/PdfDocuments.h"
#include "app/previewhelper/PreviewHelperProtocol.h"

using namespace vantrel;
using namespace vantrel::previewhelper;

namespace {

// The processor time the helper may spend starting (Qt, the fonts) before it says it is ready. The
// application starts it ahead of the first preview and waits for it only within the budget of the
// step that needs it: a start that runs on while no step waits is ended by the kernel.
constexpr std::chrono::seconds kStartBudget{10};

// How the helper ends on its own; killed, it ends by a signal.
enum ExitCode : int {
    Ended = 0,         // the application closed its end of the requests
    Misused = 64,      // arguments or a request it does not understand: the stream is lost
    ParentGone = 65,   // the application ended before the helper was ready
    PipeBroken = 66,   // an answer could not be written
};

bool readAll(char* data, std::size_t size, bool* ended = nullptr) {
    while (size > 0) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count == 0) {
            if (ended) *ended = true;
            return false;
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::write(STDOUT_FILENO, data, size);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool send(std::string_view bytes) { return writeAll(bytes.data(), bytes.size()); }

bool sendRefusal(std::uint64_t step, Refusal reason) {
    return send(message(Message::Refused, step, {bytesOf(RefusedAnswer{reason})}));
}

// The image goes out row by row from where it lies, never copied into one long message.
bool sendImage(std::uint64_t step, const QImage& image) {
    const std::string header = encodeImageHeader(image);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 4;
    FrameHeader frame;
    frame.kind = Message::Image;
    frame.step = step;
    frame.size = header.size() + rowBytes * static_cast<std::size_t>(image.height());
    if (!send(bytesOf(frame)) || !send(header)) return false;
    if (static_cast<std::size_t>(image.bytesPerLine()) == rowBytes)
        return writeAll(reinterpret_cast<const char*>(image.constBits()), rowBytes * static_cast<std::size_t>(image.height()));
    for (int row = 0; row < image.height(); ++row)
        if (!writeAll(reinterpret_cast<const char*>(image.constScanLine(row)), rowBytes)) return false;
    return true;
}

bool sendDrawn(std::uint64_t step, const std::variant<QImage, Refusal>& drawn) {
    if (const auto* refused = std::get_if<Refusal>(&drawn)) return sendRefusal(step, *refused);
    return sendImage(step, std::get<QImage>(drawn));
}

class Helper {
public:
    // Answers requests until the application closes its end; the exit code.
    int serve() {
        while (true) {
            FrameHeader header;
            bool ended = false;
            if (!readAll(reinterpret_cast<char*>(&header), sizeof header, &ended)) return ended ? Ended : Misused;
            if (header.magic != kFrameMagic || header.size > maxRequestSize()) return Misused;
            QByteArray payload(static_cast<qsizetype>(header.size), Qt::Uninitialized);
            if (!readAll(payload.data(), payload.size())) return Misused;
            const std::optional<bool> answered = answer(header.kind, header.step, payload);
            if (!answered) return Misused;
            if (!*answered) return PipeBroken;
        }
    }

private:
    // Whether the answer went out; nothing for a request that makes no sense.
    std::optional<bool> answer(Message kind, std::uint64_t step, QByteArray& payload) {
        const std::string_view bytes(payload.constData(), static_cast<std::size_t>(payload.size()));
        if (kind == Message::ClosePdf || kind == Message::ForgetMail) {
            const auto request = partAt<ItemRequest>(bytes);
            if (!request || bytes.size() != sizeof(ItemRequest) || step != 0) return std::nullopt;
            if (kind == Message::ClosePdf) documents_.close(request->item);
            else layouts_.forget(request->item);
            return true;
        }
        const auto stepHeader = partAt<StepHeader>(bytes);
        if (step == 0 || !stepHeader || stepHeader->budgetMicroseconds <= 0) return std::nullopt;
        HelperStep::begin(step, std::chrono::microseconds(stepHeader->budgetMicroseconds));
        HelperStep::limitProcessorTimeToStep();
        const std::string_view rest = bytes.substr(sizeof(StepHeader));
        switch (kind) {
        case Message::OpenPdf: {
            const auto request = partAt<OpenPdfRequest>(rest);
            if (!request) return std::nullopt;
            payload.remove(0, sizeof(StepHeader) + sizeof(OpenPdfRequest));
            const PdfDocuments::Opened opened = documents_.open(request->document, payload);
            if (const auto* refused = std::get_if<Refusal>(&opened)) return sendRefusal(step, *refused);
            return send(message(Message::PageSizes, step, {encodePageSizes(std::get<std::vector<QSizeF>>(opened))}));
        }
        case Message::RenderPage: {
            const auto request = partAt<RenderPageRequest>(rest);
            if (!request || rest.size() != sizeof(RenderPageRequest)) return std::nullopt;
            return sendDrawn(step, documents_.render(request->document, request->page, request->pixelWidth));
        }
        case Message::LayOutMail: {
            const auto request = partAt<LayOutMailRequest>(rest);
            if (!request) return std::nullopt;
            payload.remove(0, sizeof(StepHeader) + sizeof(LayOutMailRequest));
            const MailLayouts::LaidOut laidOut =
                layouts_.layOut(request->layout, payload, request->width, request->attempt, request->cutForSize != 0);
            if (const auto* refused = std::get_if<Refusal>(&laidOut)) return sendRefusal(step, *refused);
            return send(message(Message::MailLayout, step, {bytesOf(std::get<MailLayoutAnswer>(laidOut))}));
        }
        case Message::DrawBand: {
            const auto request = partAt<DrawBandRequest>(rest);
            if (!request || rest.size() != sizeof(DrawBandRequest)) return std::nullopt;
            return sendDrawn(step, layouts_.drawBand(request->layout, request->top, request->height, request->pixelRatio));
        }
        default: return std::nullopt;
        }
    }

    PdfDocuments documents_;
    MailLayouts layouts_;
};

std::optional<long> number(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct Arguments {
    std::optional<pid_t> parent;
    std::optional<QString> font;
};

std::optional<Arguments> readArguments(int argc, char** argv) {
    Arguments arguments;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.starts_with("--parent=")) {
            const auto parent = number(argument.substr(9));
            if (!parent || *parent <= 1) return std::nullopt;
            arguments.parent = static_cast<pid_t>(*parent);
        } else if (argument.starts_with("--font=")) {
            arguments.font = QString::fromUtf8(argument.substr(7));
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

// The helper ends with the application however the application ends: killed, it takes the helper
// with it at once rather than leaving it to draw for nobody.
bool dieWithParent(std::optional<pid_t> parent) {
    if (!parent) return true;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // It may have ended before the line above.
    return ::getppid() == *parent;
}

}  // namespace

int main(int argc, char** argv) {
    // A document that brings the helper down (out of memory, say) leaves no core file behind.
    const rlimit noCoreFile{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCoreFile);
    const std::optional<Arguments> arguments = readArguments(argc, argv);
    if (!arguments) {
        static constexpr char usage[] = "usage: vantrel-preview-helper [--parent=<pid>] [--font=<font>]\n";
        [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, usage, sizeof usage - 1);
        return Misused;
    }
    if (!dieWithParent(arguments->parent)) return ParentGone;
    HelperStep::listenForCancellation();
    HelperStep::begin(0, kStartBudget);
    HelperStep::limitProcessorTimeToStep();

    // Mail is laid out with the fonts the system's font configuration finds, drawn into images:
    // no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication application(qtArgc, argv);
    // The text of a mail that names no size is set in the application's own font, as it would be
    // in the window.
    if (arguments->font) {
        QFont font;
        if (font.fromString(*arguments->font)) QGuiApplication::setFont(font);
    }

    if (!send(message(Message::Ready, 0, {}))) return PipeBroken;
    Helper helper;
    return helper.serve();
}
