#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/shell/DialogStartFolder.h"

class QJSEngine;
class QQmlEngine;

namespace vantrel {

// The desktop's own dialogs and file browser, for the screens. QML asks these and never opens a
// dialog or a URL itself, so tests can put a recording stand-in in their place. Every call is made
// on the GUI thread; the pickers are modal and run their own event loop until the user answers.
class DesktopServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    ~DesktopServices() override;

    // QML's `DesktopServices`: those of the shell whose engine asks.
    static DesktopServices* create(QQmlEngine* engine, QJSEngine*);

    // One existing file whose name ends in ".<extension>"; "" when the user cancelled. The dialog
    // opens in the folder of the last file picked, else in the home folder.
    Q_INVOKABLE virtual QString pickPackageFile(const QString& extension) = 0;
    // One folder, the dialog opened in `start` ("~/…" is the home folder; "" is the home folder);
    // new folders may be made in it only when `allowCreate`. "" when the user cancelled.
    Q_INVOKABLE virtual QString pickFolder(const QString& start, bool allowCreate) = 0;
    // Shows the folder in the desktop's file browser. True when it was handed over; nothing but an
    // existing folder is ever handed over.
    Q_INVOKABLE virtual bool openFolder(const QString& path) = 0;
};

// The real ones: Qt's file dialog and the desktop's URL handler (xdg-open).
class SystemDesktopServices final : public DesktopServices {
    Q_OBJECT

public:
    using DesktopServices::DesktopServices;

    QString pickPackageFile(const QString& extension) override;
    QString pickFolder(const QString& start, bool allowCreate) override;
    bool openFolder(const QString& path) override;

private:
    DialogStartFolder packageFolder_;
};

// `path` with a leading "~" (alone or before "/") turned into the home folder.
QString expandHomeFolder(const QString& path);

}  // namespace vantrel
