#pragma once

#include <filesystem>
#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;

namespace vantrel {

// One running application per data root: two would each run the scheduler and start every
// scheduled run twice. The first start holds a lock on a file in the data root and listens on a
// local socket named after the root; a later start finds the lock taken, asks the first one to
// come forward through the socket, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(std::filesystem::path dataRoot, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and starts listening. False when another instance holds the lock.
    bool acquire();
    // Asks the instance that holds the lock to raise its window. False when it could not be reached.
    bool handOver() const;

    // The local socket's name for a data root (a path in $XDG_RUNTIME_DIR when there is one).
    static QString serverName(const std::filesystem::path& dataRoot);

signals:
    // Another start asked this one to come forward.
    void raiseRequested();

private:
    void acceptConnection();

    std::filesystem::path dataRoot_;
    int lockFd_ = -1;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace vantrel
