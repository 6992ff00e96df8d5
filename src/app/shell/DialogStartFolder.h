#pragma once

#include <QString>

class QFileDialog;

namespace vantrel {

// Where a file dialog opens: in the folder of the file last chosen through it while that folder
// still exists, else in the home folder. Left alone, Qt's dialog opens in the folder the
// application happened to be started from. One per dialog, used on the GUI thread.
class DialogStartFolder {
public:
    QString path() const;
    void applyTo(QFileDialog& dialog) const;
    // The file the user chose; the next dialog opens beside it.
    void remember(const QString& chosenFile);

private:
    // Empty until a file was chosen.
    QString lastFolder_;
};

}  // namespace vantrel
