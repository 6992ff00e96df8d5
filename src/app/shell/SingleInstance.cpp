/*
 * Lets the first start for a data root keep running and later ones wake it. The file lock alone
 * decides who is first; the socket only carries the request. A start calls acquire, and on false
 * handOver, which finds the socket because both sides derive its name from the root. In the first
 * instance acceptConnection turns the message into raiseRequested.
 */
#include "app/shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <iostream>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace vantrel {

namespace {

constexpr const char* kLockFileName = ".vantrel-instance.lock";
constexpr QByteArrayView kRaiseMessage = "raise\n";
// Applies to connecting and to writing separately, so handOver may block for about twice this
// long.
constexpr int kHandOverTimeoutMs = 2000;

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path dataRoot, QObject* parent)
    : QObject(parent), dataRoot_(std::move(dataRoot)) {}

SingleInstance::~SingleInstance() {
    // The server goes first: closing it removes its socket file, and once the lock is free that
    // name may belong to a new instance.
    server_.reset();
    if (lockFd_ >= 0) ::close(lockFd_);  // closing releases the lock
}

QString SingleInstance::serverName(const std::filesystem::path& dataRoot) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(dataRoot, error);
    // The canonical path gives one name to a root reached through different links. The user id
    // keeps users apart in a shared temporary folder, and 24 hex digits keep the socket path
    // short, as its length is limited.
    const QByteArray key = QByteArray::number(static_cast<qulonglong>(::getuid())) + '\0' +
                           QByteArray::fromStdString((error ? dataRoot : canonical).string());
    const QString name = QStringLiteral("vantrel-%1.sock")
                             .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)));
    // The per-user runtime folder is private to the user; without one Qt uses the temporary folder.
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) return QDir(runtimeDir).filePath(name);
    return name;
}

bool SingleInstance::acquire() {
    const auto lockPath = dataRoot_ / kLockFileName;
    // O_CLOEXEC keeps the descriptor out of programs started from here; an inherited copy would
    // hold the lock after this process ends.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        // Without a lock file there is no telling; run rather than refuse to start.
        std::cerr << "Vantrel: cannot open the instance lock " << lockPath << std::endl;
        return true;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd_);
        lockFd_ = -1;
        return false;
    }
    // We hold the lock, so a socket left under the name is a dead instance's.
    const QString name = serverName(dataRoot_);
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    // Must precede listen, which creates the socket with these permissions.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (!server_->listen(name))
        std::cerr << "Vantrel: cannot listen for later starts: " << server_->errorString().toStdString() << std::endl;
    return true;
}

bool SingleInstance::handOver() const {
    QLocalSocket socket;
    socket.connectToServer(serverName(dataRoot_));
    if (!socket.waitForConnected(kHandOverTimeoutMs)) return false;
    socket.write(kRaiseMessage.data(), kRaiseMessage.size());
    const bool written = socket.waitForBytesWritten(kHandOverTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only the one message is understood; anything else is read and dropped.
            const QByteArray message = socket->readAll();
            if (message.startsWith(QByteArray(kRaiseMessage.data(), kRaiseMessage.size()))) emit raiseRequested();
        });
        // Bytes that came before the connect above may raise no further signal.
        if (socket->bytesAvailable() > 0) emit socket->readyRead();
    }
}

}  // namespace vantrel
