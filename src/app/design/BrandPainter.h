#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>

class QPainter;

namespace vantrel {

// The brand glyph, a dome on a short stem with a signal-coloured dot below it, defined on a 64-unit
// grid (origin top-left, y down) and stretched to whatever rectangle it is drawn into. Its colours
// are fixed literals (they equal the paper, ink and signal tokens).
namespace BrandPainter {

inline const QColor paperColor = QColor::fromRgbF(0.961f, 0.949f, 0.918f);
inline const QColor inkColor = QColor::fromRgbF(0.039f, 0.039f, 0.039f);
inline const QColor signalColor = QColor::fromRgbF(1.0f, 0.302f, 0.122f);

// Dome and stem in `color`, stretched to `rect`; with the accent, the dot too. The dot stays round:
// its radius is six of the smaller unit while its centre follows the stretched grid.
void drawGlyph(QPainter& painter, const QRectF& rect, const QColor& color, bool includeAccent);

// The full icon: the paper rounded rectangle over the whole of `rect` (each corner radius 22.4 % of
// its own side) when `includeBackground` is set, and the ink glyph with its dot in the square of
// half the shorter side, centred.
void drawDockIcon(QPainter& painter, const QRectF& rect, bool includeBackground);

// The mark as the screens show it: the full icon in the square of the shorter side, centred in
// `space`; the rest of the space stays empty.
void drawMark(QPainter& painter, const QRectF& space);

// The application icon at `side` pixels: the full icon with a 7.5 % margin on every edge.
QImage applicationIconImage(int side);
// The application icon at the usual sizes, for the windows and the tray.
QIcon applicationIcon();

}  // namespace BrandPainter

}  // namespace vantrel
