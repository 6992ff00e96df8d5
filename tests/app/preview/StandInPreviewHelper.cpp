// A stand-in for vantrel-preview-helper in the preview's tests: it speaks the helper's protocol and
// answers every request as an honest helper would (two A4 pages, a mail 300 pixels high, cut on
// every try but the first, white images of the sizes asked for), except one, which it answers as
// its first argument says:
//
//   --answer=mail-height:<number>        a mail layout of that height (strtod: "nan", "1e300")
//   --answer=mail-cut:<number>           a mail layout whose `cut` is that number
//   --answer=mail-step:<offset>          a mail layout that names the step `offset` after its own
//   --answer=mail-refused:<reason>       a mail layout refused for that reason number
//   --answer=mail-then-stray:<height>    a right mail layout, then a second one of that height
//   --answer=mail-half                   half a frame for a mail layout, then nothing, forever
//   --answer=pages:<count>:<w>:<h>       <count> pages of <w> × <h> points
//   --answer=page-image:<w>:<h>          a page drawn <w> × <h> pixels
//   --answer=band-image:<w>:<h>:<ratio>  a band drawn <w> × <h> pixels at <ratio>
//   --answer=band-exit                   it exits while it draws a band, without a word
//   --answer=band-exit-always            the same at every band, in this stand-in and in those
//                                        after it
//   --answer=mail-spin:<tries>           the first mail it is asked to lay out spins, spending
//                                        processor time without end, on each of its tries before
//                                        try <tries>, in this stand-in and in those after it; each
//                                        such try is written as a line "<layout> <try>" to the
//                                        file <marker>.tries before it spins
//   --answer=mail-spin-again:<tries>     the first mail it is asked to lay out is laid out as an
//                                        honest helper would; asked to lay it out again (by a
//                                        stand-in started later), it spins on each try before try
//                                        <tries>, written down as mail-spin's are
//   --answer=never-ready                 it spins without end before it says it is ready
//   --answer=exit-at-once                it exits as it starts, before it says it is ready, as does
//                                        every stand-in after it; each writes its process id as a
//                                        line to the file <marker>.started first
//
// Only the first such request it is asked, across every stand-in that shares its marker
// (--marker=<file>, made then), gets that answer: the stand-in started after it is honest. The
// application's own arguments (--parent, --font) follow.
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

#include "app/previewhelper/PreviewHelperProtocol.h"

using namespace vantrel::previewhelper;

namespace {

bool readAll(char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::vector<std::string> fields(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t colon = text.find(':', start);
        out.emplace_back(text.substr(start, colon - start));
        if (colon == std::string_view::npos) return out;
        start = colon + 1;
    }
}

double number(const std::vector<std::string>& answer, std::size_t index) {
    return index < answer.size() ? std::strtod(answer[index].c_str(), nullptr) : 0;
}

std::string imageAnswer(int width, int height, double pixelRatio) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDevicePixelRatio(pixelRatio);
    return encodeImageHeader(image) +
           std::string(reinterpret_cast<const char*>(image.constBits()), static_cast<std::size_t>(image.sizeInBytes()));
}

std::string mailLayout(double height, std::uint32_t cut = 0) {
    MailLayoutAnswer answer;
    answer.height = height;
    answer.cut = cut;
    return std::string(bytesOf(answer));
}

class StandIn {
public:
    StandIn(std::vector<std::string> answer, std::string marker) : answer_(std::move(answer)), marker_(std::move(marker)) {}

    // Answers until the application closes its end.
    void serve() {
        if (answer_[0] == "exit-at-once") {
            std::ofstream(marker_ + ".started", std::ios::app) << ::getpid() << std::endl;
            return;
        }
        if (answer_[0] == "never-ready" && takeMarker()) spin();
        send(message(Message::Ready, 0, {}));
        while (true) {
            FrameHeader header;
            if (!readAll(reinterpret_cast<char*>(&header), sizeof header)) return;
            std::string payload(header.size, '\0');
            if (!readAll(payload.data(), payload.size())) return;
            if (header.kind == Message::ClosePdf || header.kind == Message::ForgetMail) continue;
            const std::string_view request = std::string_view(payload).substr(sizeof(StepHeader));
            if (!(isTold(header.kind, request) ? answerAsTold(header.step, request)
                                               : answerHonestly(header.kind, header.step, request)))
                return;
        }
    }

private:
    static Message requestOf(const std::string& answer) {
        if (answer.starts_with("mail-")) return Message::LayOutMail;
        if (answer == "pages") return Message::OpenPdf;
        if (answer == "page-image") return Message::RenderPage;
        if (answer.starts_with("band-")) return Message::DrawBand;
        return Message{};
    }

    // Whether this request gets the answer told: the first of its kind, once for all stand-ins.
    // A mail whose tries spin is told on every one of them.
    bool isTold(Message request, std::string_view asked) const {
        if (requestOf(answer_[0]) != request) return false;
        if (answer_[0] == "mail-spin") {
            const auto layOut = partAt<LayOutMailRequest>(asked);
            return layOut->attempt < number(answer_, 1) && layOut->layout == spinningLayout(layOut->layout);
        }
        if (answer_[0] == "band-exit-always") return true;
        if (answer_[0] == "mail-spin-again") {
            const auto layOut = partAt<LayOutMailRequest>(asked);
            if (takeMarker(std::to_string(layOut->layout))) return false;
            return layOut->attempt < number(answer_, 1) && layOut->layout == firstLayoutAsked();
        }
        return takeMarker();
    }

    // Whether this stand-in is the first to take the marker.
    bool takeMarker(const std::string& content = {}) const {
        const int made = ::open(marker_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (made < 0) return false;
        const bool written = ::write(made, content.data(), content.size()) == static_cast<ssize_t>(content.size());
        ::close(made);
        return written;
    }

    // The layout whose tries spin: the first one any stand-in was asked for, as it wrote it down.
    std::uint64_t spinningLayout(std::uint64_t asked) const {
        if (takeMarker(std::to_string(asked))) return asked;
        return firstLayoutAsked();
    }

    std::uint64_t firstLayoutAsked() const {
        std::uint64_t first = 0;
        std::ifstream(marker_) >> first;
        return first;
    }

    [[noreturn]] static void spin() {
        volatile unsigned long turns = 0;
        while (true) turns = turns + 1;
    }

    bool answerHonestly(Message kind, std::uint64_t step, std::string_view request) {
        switch (kind) {
        case Message::OpenPdf:
            return send(message(Message::PageSizes, step, {encodePageSizes({kA4, kA4})}));
        case Message::RenderPage: {
            const auto render = partAt<RenderPageRequest>(request);
            const QSizeF drawn = kA4 * renderResolution(kA4, render->pixelWidth) / 72.0;
            return send(message(Message::Image, step, {imageAnswer(qRound(drawn.width()), qRound(drawn.height()), 1)}));
        }
        case Message::LayOutMail: {
            const auto layOut = partAt<LayOutMailRequest>(request);
            widths_[layOut->layout] = layOut->width;
            return send(message(Message::MailLayout, step, {mailLayout(kMailHeight, layOut->attempt > 0 ? 1 : 0)}));
        }
        case Message::DrawBand: {
            const auto band = partAt<DrawBandRequest>(request);
            const QSize pixels = bandImageSize(widths_[band->layout], band->height, band->pixelRatio);
            return send(message(Message::Image, step, {imageAnswer(pixels.width(), pixels.height(), band->pixelRatio)}));
        }
        default: return false;
        }
    }

    bool answerAsTold(std::uint64_t step, std::string_view request) {
        const std::string& told = answer_[0];
        if (told == "mail-height") return send(message(Message::MailLayout, step, {mailLayout(number(answer_, 1))}));
        if (told == "mail-cut")
            return send(message(Message::MailLayout, step, {mailLayout(kMailHeight, static_cast<std::uint32_t>(number(answer_, 1)))}));
        if (told == "mail-step")
            return send(message(Message::MailLayout, step + static_cast<std::uint64_t>(number(answer_, 1)), {mailLayout(kMailHeight)}));
        if (told == "mail-refused") {
            const RefusedAnswer refused{static_cast<Refusal>(number(answer_, 1))};
            return send(message(Message::Refused, step, {bytesOf(refused)}));
        }
        if (told == "mail-then-stray")
            return answerHonestly(Message::LayOutMail, step, request) &&
                   send(message(Message::MailLayout, step, {mailLayout(number(answer_, 1))}));
        if (told == "mail-spin" || told == "mail-spin-again") {
            const auto layOut = partAt<LayOutMailRequest>(request);
            std::ofstream(marker_ + ".tries", std::ios::app) << layOut->layout << ' ' << layOut->attempt << std::endl;
            spin();
        }
        if (told == "band-exit" || told == "band-exit-always") std::_Exit(0);
        if (told == "mail-half") {
            const std::string frame = message(Message::MailLayout, step, {mailLayout(kMailHeight)});
            send(std::string_view(frame).substr(0, frame.size() / 2));
            while (true) ::pause();
        }
        if (told == "pages") {
            const std::vector<QSizeF> sizes(static_cast<std::size_t>(number(answer_, 1)), QSizeF(number(answer_, 2), number(answer_, 3)));
            return send(message(Message::PageSizes, step, {pageSizesAsIs(sizes)}));
        }
        if (told == "page-image" || told == "band-image") {
            const double ratio = told == "band-image" ? number(answer_, 3) : 1;
            return send(message(Message::Image, step, {imageAnswer(static_cast<int>(number(answer_, 1)), static_cast<int>(number(answer_, 2)), ratio)}));
        }
        return false;
    }

    // Page sizes as given, which the protocol's own writer would not send.
    static std::string pageSizesAsIs(const std::vector<QSizeF>& sizes) {
        const std::uint32_t header[2] = {static_cast<std::uint32_t>(sizes.size()), 0};
        std::string out(reinterpret_cast<const char*>(header), sizeof header);
        for (const QSizeF& size : sizes) {
            out.append(bytesOf(size.width()));
            out.append(bytesOf(size.height()));
        }
        return out;
    }

    static constexpr QSizeF kA4{595, 842};
    static constexpr double kMailHeight = 300;

    const std::vector<std::string> answer_;
    const std::string marker_;
    std::map<std::uint64_t, double> widths_;
};

}  // namespace

int main(int argc, char** argv) {
    // Never left behind by a test that ends without closing it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    // Asked to give a step up, it goes on as it was: the application has to end it.
    std::signal(SIGUSR1, SIG_IGN);
    std::vector<std::string> answer;
    std::string marker;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument.starts_with("--answer=")) answer = fields(argument.substr(9));
        else if (argument.starts_with("--marker=")) marker = std::string(argument.substr(9));
    }
    if (answer.empty() || marker.empty()) return 64;
    StandIn(std::move(answer), std::move(marker)).serve();
    return 0;
}
