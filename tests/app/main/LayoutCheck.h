#pragma once

// Faults of a laid-out screen that a person sees at a glance: cards that run into each other,
// text cut short beside empty room, blank space under a text, a page that ends flush with the
// window. Each fault names the items by objectName (or, for an unnamed item, its type under its
// nearest named ancestor).

#include <QString>
#include <QStringList>

#include "main/StateTimeout.h"

class QQuickItem;
class QQuickWindow;

namespace vantrel::testing {

// Waits until the window has drawn two frames in a row with every item below `root` in the same
// place: wrapping, late implicit sizes and the store's first publish have settled.
bool waitForSettledLayout(QQuickWindow* window, QQuickItem* root, int timeoutMs = kStateTimeoutMs);

// In every column (layout or positioner) below `root`: two visible neighbours whose drawn extents
// overlap or stand closer than the column's spacing and their margins, and children that reach
// past the column's own bottom.
QStringList crowdedColumns(QQuickItem* root);

// Texts below `root` that report `truncated` while the row or column holding them has room for
// their whole width.
QStringList textsCutWithRoom(QQuickItem* root);

// Wrapped texts laid out by a layout whose box is taller or shorter than their lines by more than
// a pixel: blank space under the text, or lines running into the next item.
QStringList textsOutOfTheirBox(QQuickItem* root);

// Scrolls `flickable` to its end and reports, if the last drawn content stands closer than
// `padding` to the viewport's bottom edge, by how much. Empty when the padding is kept.
QString bottomPaddingFault(QQuickItem* flickable, qreal padding);

// The faults of a library of cards (the flows page's): the crowded columns above, and besides
// - cards of one group ("sectionCards") that stand further apart than the group's spacing or leave
//   room under the last of them,
// - cards laid out taller than they need ("flowCardChrome": blank under their buttons),
// - anything drawn wider than `libraryCard` itself.
QStringList libraryCardFaults(QQuickItem* libraryCard);

// Texts below `root` set in a face other than the application's own (Inter, Inter Tight,
// JetBrains Mono and the symbol font): the platform's fallback sans.
QStringList textsInFallbackFont(QQuickItem* root);

// In every list below `root` (two or more siblings of one type, at one x and one width, as the rows
// of a list or a form are): a named piece of the rows that lines up on neither its leading edge,
// its centre nor its trailing edge from row to row.
QStringList cellsOutOfColumn(QQuickItem* root);

// Text fields below `root` that start at one x, as the fields of one form do, and end at different
// ones. A form is a card, or with FormScope::whole, all of `root` (a page whose cards make one form).
enum class FormScope { card, whole };
QStringList fieldsOutOfLine(QQuickItem* root, FormScope scope = FormScope::card);

// Text fields below `root` that do not have the focus and show their text scrolled past its start.
QStringList fieldsCutAtStart(QQuickItem* root);

// Wrapped texts below `root` that take more than one line while the row beside them keeps empty
// room enough for their whole line, and texts that break a word over two lines while the room
// beside them would hold the word.
QStringList textsWrappedWithRoom(QQuickItem* root);

// The open menus and drop-down lists of the window: item texts that do not start at one x, texts
// cut short, and texts in a fallback face.
QStringList openPopupFaults(QQuickWindow* window);

// Drawn items below `root` that the error banner lies over: their visible part (what the items
// that clip them leave of them) meets the banner's box. Empty while the banner is not shown.
QStringList itemsUnderBanner(QQuickItem* root, QQuickItem* banner);

// Everything above but the popups, on `root` (and its scroll area, when given) in one list.
QStringList layoutFaults(QQuickItem* root, QQuickItem* flickable = nullptr, qreal bottomPadding = 0);

}  // namespace vantrel::testing
