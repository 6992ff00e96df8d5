// Writes the application icon as <folder>/<n>x<n>/apps/vantrel.png for each size given.
#include <cstdlib>
#include <iostream>

#include <QDir>
#include <QGuiApplication>
#include <QImage>

#include "app/design/BrandPainter.h"

// Draws the application icon once for each size on the command line and saves it in that size's
// folder, creating folders as needed. It stops at the first argument that is not a positive number
// (status 2) or the first failed write (status 1), so icons for earlier arguments stay on disk.
int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: vantrel_render_icons <folder> <size>..." << std::endl;
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const int side = std::atoi(argv[i]);
        if (side <= 0) {
            std::cerr << "not a size: " << argv[i] << std::endl;
            return 2;
        }
        const QString folder = root.filePath(QStringLiteral("%1x%1/apps").arg(side));
        if (!QDir().mkpath(folder) ||
            !vantrel::BrandPainter::applicationIconImage(side).save(QDir(folder).filePath(QStringLiteral("vantrel.png")))) {
            std::cerr << "cannot write the " << side << " px icon into " << folder.toStdString() << std::endl;
            return 1;
        }
    }
    return 0;
}
