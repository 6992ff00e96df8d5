/*
 * The checks here measure a Qt Quick item tree and report the layout faults they find as readable
 * sentences, with an empty list or empty text when there are none. Two walkers feed them: one
 * visits visible items, the other also leaves out transparent items, shadows and focus rings
 * together with what they hold. Geometry is read as it stands at the call, so the layout has to
 * settle first, which is what waitForSettledLayout is for. Measuring the bottom padding really
 * scrolls the view, so the combined run at the end does that after its other checks.
 */
#include "main/LayoutCheck.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include <QFont>
#include <QFontMetricsF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>

#include "app/design/QuarixSupport.h"
#include "main/ScreenTestSupport.h"

namespace vantrel::testing {

namespace {

// Half a pixel of antialiased stroke on either side of a card is drawn, not laid out.
constexpr qreal tolerance = 1.0;

// QML-defined types carry a generated suffix in their class name, so "FocusRing_QMLTYPE_12"
// becomes "FocusRing" and "QQuickText" becomes "Text". Comparisons with this name need the short
// form, while inherits() needs the full class name.
QString typeName(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype marker = name.indexOf(QStringLiteral("_QMLTYPE_"));
    if (marker >= 0) name.truncate(marker);
    if (name.startsWith(QStringLiteral("QQuick"))) name.remove(0, 6);
    return name;
}

// The item's objectName, or its type (and, for a text, the start of its text) under its nearest
// named ancestor.
QString describe(const QQuickItem* item) {
    if (!item->objectName().isEmpty()) return item->objectName();
    QString name = typeName(item);
    // An unnamed text "Save" under an ancestor named "toolbar" is described as toolbar/Text
    // "Save"; longer texts are cut to 24 characters.
    if (item->inherits("QQuickText")) name += QStringLiteral(" \"%1\"").arg(item->property("text").toString().left(24));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) return up->objectName() + QLatin1Char('/') + name;
    }
    return name;
}

QString number(qreal value) { return QString::number(value, 'f', 1); }

// A shadow spreads past its card by design; it is not part of what a column lays out.
bool isShadow(const QQuickItem* item) {
    // The type name matches anywhere but with exact case; the objectName matches only at its end,
    // in any case.
    return typeName(item).contains(QStringLiteral("Shadow")) ||
           item->objectName().endsWith(QStringLiteral("Shadow"), Qt::CaseInsensitive);
}

// So is the ring around the control with the keyboard focus, which stands just outside it.
bool isFocusRing(const QQuickItem* item) { return typeName(item) == QLatin1String("FocusRing"); }

bool isDrawn(const QQuickItem* item) {
    // isVisible() already accounts for hidden ancestors, but opacity() is the item's own. A
    // transparent ancestor is noticed only by walks that come down through it.
    return item->isVisible() && item->opacity() > 0 && !isShadow(item) && !isFocusRing(item);
}

// What the item and its visible descendants paint, in its parent's coordinates; clipping items
// cut what their descendants paint. Containers that paint nothing of their own (plain items,
// layouts, positioners) count by what they hold, not by their box.
QRectF drawnExtent(const QQuickItem* item) {
    // The box is built from position and size alone, so scale and rotation do not enter the
    // extent.
    const QRectF own(item->position(), QSizeF(item->width(), item->height()));
    QRectF extent = own.isEmpty() || !item->flags().testFlag(QQuickItem::ItemHasContents) ? QRectF() : own;
    QRectF children;
    const auto childItems = item->childItems();
    for (const QQuickItem* child : childItems) {
        if (!isDrawn(child)) continue;
        const QRectF covered = drawnExtent(child);
        if (covered.isEmpty()) continue;
        children = children.isEmpty() ? covered : children.united(covered);
    }
    if (children.isEmpty()) return extent;
    // The children were measured in this item's coordinates. A child at (5, 5) in an item at (10,
    // 20) moves to (15, 25), and only then can it be clipped by or united with the item's own box.
    children.translate(item->position());
    if (item->clip()) children = children.intersected(own);
    // Clipping can cut away all that the children paint; the item's own box, possibly empty, is
    // then the answer.
    if (children.isEmpty()) return extent;
    return extent.isEmpty() ? children : extent.united(children);
}

// The item's Layout attached object (it is created as the item's child), or null.
const QObject* layoutAttached(const QQuickItem* item) {
    // This walks the QObject children, not childItems(), because the attached object is not a
    // visual item.
    for (const QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickLayoutAttached") == 0) return child;
    }
    return nullptr;
}

// The fallback applies only when the item has no attached object. With one, the property's own
// value comes back even if it was never set, such as -1 for preferredWidth.
qreal layoutValue(const QQuickItem* item, const char* name, qreal fallback) {
    const QObject* attached = layoutAttached(item);
    return attached ? attached->property(name).toReal() : fallback;
}

bool layoutFlag(const QQuickItem* item, const char* name) {
    const QObject* attached = layoutAttached(item);
    return attached && attached->property(name).toBool();
}

// Parents are visited before their children, and a hidden item ends the walk for its whole
// subtree. Transparent items and shadows are still visited, unlike in forEachDrawnItem.
void forEachItem(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
    if (!root->isVisible()) return;
    visit(root);
    const auto children = root->childItems();
    for (QQuickItem* child : children) forEachItem(child, visit);
}

bool isColumn(const QQuickItem* item) { return item->inherits("QQuickColumnLayout") || item->inherits("QQuickColumn"); }

// Neighbours are compared by what they paint, not by their boxes, and in child order, which is
// taken as the order from top to bottom. Only gaps that are too small count; a larger gap passes.
void checkColumn(const QQuickItem* column, QStringList& faults) {
    const qreal spacing = column->property("spacing").toReal();
    // Layout margins take effect only in a ColumnLayout, so a plain Column is held to its spacing
    // alone.
    const bool laidOut = column->inherits("QQuickLayout");
    std::vector<std::pair<const QQuickItem*, QRectF>> children;
    const auto childItems = column->childItems();
    for (const QQuickItem* child : childItems) {
        if (!isDrawn(child)) continue;
        const QRectF extent = drawnExtent(child);
        // Children that paint nothing, such as spacers, drop out here, so the items on either side
        // of them are compared as neighbours.
        if (!extent.isEmpty()) children.emplace_back(child, extent);
    }
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        const auto& [above, aboveExtent] = children[i];
        const auto& [below, belowExtent] = children[i + 1];
        // With a spacing of 8 and a bottom margin of 4 above, the wanted gap is 12. A gap of 11
        // passes within the tolerance and one of 10.5 is reported.
        const qreal wanted = spacing + (laidOut ? layoutValue(above, "bottomMargin", 0) + layoutValue(below, "topMargin", 0) : 0);
        const qreal gap = belowExtent.top() - aboveExtent.bottom();
        if (gap >= wanted - tolerance) continue;
        faults.append(gap < 0 ? QStringLiteral("%1 overlaps %2 by %3 in %4 (wanted a gap of %5)")
                                    .arg(describe(above), describe(below), number(-gap), describe(column), number(wanted))
                              : QStringLiteral("%1 stands %2 above %3 in %4 (wanted %5)")
                                    .arg(describe(above), number(gap), describe(below), describe(column), number(wanted)));
    }
    // The extents are in the column's coordinates, so the last bottom compares directly with its
    // height. A plain Column takes its height from its children and is not checked for this.
    if (laidOut && !children.empty()) {
        const auto& [last, extent] = children.back();
        const qreal past = extent.bottom() - column->height();
        if (past > tolerance) {
            faults.append(QStringLiteral("%1 reaches %2 past the bottom of %3")
                              .arg(describe(last), number(past), describe(column)));
        }
    }
}

// The width the item asks of a row layout, margins included.
qreal askedWidth(const QQuickItem* item) {
    // A negative preferred width means that none is set, and the layout then goes by the implicit
    // width.
    const qreal preferred = layoutValue(item, "preferredWidth", -1);
    const qreal width = preferred >= 0 ? preferred : item->implicitWidth();
    return width + layoutValue(item, "leftMargin", 0) + layoutValue(item, "rightMargin", 0);
}

}  // namespace

// The layout is boiled down to one number that waitUntilSteady watches. Because geometry is read
// through forEachItem, items that appear or vanish change the number too, as long as they have a
// place or a size.
bool waitForSettledLayout(QQuickWindow* window, QQuickItem* root, int timeoutMs) {
    const auto signature = [root] {
        double sum = 0;
        int at = 0;
        forEachItem(root, [&](QQuickItem* item) {
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            // The weights keep changes from cancelling out. An item that moves right by 10 and
            // narrows by 10 changes its term by 10 - 70 = -60 times its weight, and the running
            // weight of 1 to 97 makes two items that swap places show up as well.
            sum += (++at % 97 + 1) * (r.x() + 3 * r.y() + 7 * r.width() + 11 * r.height());
        });
        return QVariant(sum);
    };
    return waitUntilSteady(window, signature, timeoutMs);
}

QStringList crowdedColumns(QQuickItem* root) {
    QStringList faults;
    forEachItem(root, [&](QQuickItem* item) {
        if (isColumn(item)) checkColumn(item, faults);
    });
    return faults;
}

// Only texts placed directly in a layout are judged, since the room they could have had is worked
// out from what the layout and its other items ask for.
QStringList textsCutWithRoom(QQuickItem* root) {
    QStringList faults;
    forEachItem(root, [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") || !item->property("truncated").toBool()) return;
        const QQuickItem* holder = item->parentItem();
        if (!holder || !holder->inherits("QQuickLayout")) return;
        // A text capped below its width on purpose is cut by design.
        const qreal maximum = layoutValue(item, "maximumWidth", -1);
        const qreal preferred = layoutValue(item, "preferredWidth", -1);
        // With a maximum of 120 and an implicit width of 200 the text is left alone. The fallback
        // of -1 keeps a text without an attached object from counting as capped.
        if ((maximum >= 0 && maximum < item->implicitWidth()) || (preferred >= 0 && preferred < item->implicitWidth())) {
            return;
        }
        // In a row the requests of the visible siblings and one spacing for each are added. A text
        // asking 150 beside an icon of 24 with a spacing of 8 needs 182, so in a row 300 wide it
        // had no reason to be cut.
        qreal needed = askedWidth(item);
        if (holder->inherits("QQuickRowLayout")) {
            int others = 0;
            for (const QQuickItem* sibling : holder->childItems()) {
                // Visibility alone decides here, because a transparent sibling still takes its
                // place in the row.
                if (sibling == item || !sibling->isVisible()) continue;
                needed += askedWidth(sibling);
                ++others;
            }
            needed += others * holder->property("spacing").toReal();
        }
        if (needed > holder->width() + tolerance) return;
        // The last figure is the width left once the others are served: in a row of 300 with 182
        // needed for a text of 150, that is 300 - 182 + 150 = 268.
        faults.append(QStringLiteral("%1 is cut to %2 of its %3 although %4 has %5 for it")
                          .arg(describe(item), number(item->width()), number(item->implicitWidth()), describe(holder),
                               number(holder->width() - needed + item->implicitWidth())));
    });
    return faults;
}

QStringList textsOutOfTheirBox(QQuickItem* root) {
    QStringList faults;
    forEachItem(root, [&](QQuickItem* item) {
        // A wrap mode of 0 is no wrapping, so only wrapping texts are measured, as their height
        // depends on the width they are given.
        if (!item->inherits("QQuickText") || item->property("wrapMode").toInt() == 0) return;
        if (item->property("text").toString().isEmpty() || item->property("truncated").toBool()) return;
        const QQuickItem* holder = item->parentItem();
        // A text that fills the height, or that has a minimum height, may rightly be taller than
        // its lines, so both are let through before measuring.
        if (!holder || !holder->inherits("QQuickLayout") || layoutFlag(item, "fillHeight")) return;
        if (layoutValue(item, "minimumHeight", 0) > 0) return;
        // The content height leaves out the padding, so the padding comes off the box before the
        // two are compared.
        const qreal box = item->height() - item->property("topPadding").toReal() - item->property("bottomPadding").toReal();
        const qreal lines = item->property("contentHeight").toReal();
        // Blank room gets twice the leeway of an overrun. Lines of 34 in a box of 40 leave 6 blank
        // and are reported, as are lines of 42 in the same box, which run 2 past it.
        if (box > lines + 2 * tolerance) {
            faults.append(QStringLiteral("%1 leaves %2 blank under its %3 of text")
                              .arg(describe(item), number(box - lines), number(lines)));
        } else if (lines > box + tolerance) {
            faults.append(QStringLiteral("%1 runs %2 past its box of %3")
                              .arg(describe(item), number(lines - box), number(box)));
        }
    });
    return faults;
}

// The flickable is really scrolled and is left at its end, so whatever is measured afterwards sees
// the scrolled position.
QString bottomPaddingFault(QQuickItem* flickable, qreal padding) {
    auto* content = flickable->property("contentItem").value<QQuickItem*>();
    if (!content) return QStringLiteral("%1 has no content").arg(describe(flickable));
    // This is the contentY at which the end of the content meets the bottom of the view. Content
    // of 1000 with a bottom margin of 20 in a view of 400 gives 620.
    const qreal end = flickable->property("originY").toReal() + flickable->property("contentHeight").toReal() +
                      flickable->property("bottomMargin").toReal() - flickable->height();
    // Content shorter than the view would give an end above the top, so the position is held at
    // the topmost one, the origin less the top margin.
    flickable->setProperty("contentY", std::max(end, flickable->property("originY").toReal() -
                                                         flickable->property("topMargin").toReal()));
    // The scroll has to reach a frame before the items are measured, since a list may create and
    // place its last items only then.
    if (flickable->window()) waitForFrame(flickable->window());
    QRectF drawn;
    const auto children = content->childItems();
    for (const QQuickItem* child : children) {
        if (!isDrawn(child)) continue;
        const QRectF extent = drawnExtent(child);
        if (!extent.isEmpty()) drawn = drawn.isEmpty() ? extent : drawn.united(extent);
    }
    // A view that paints no items has no last item to keep clear, which is no fault.
    if (drawn.isEmpty()) return {};
    // The content's y is negative while scrolled. With a last item ending at 980 and the content
    // at -620, it ends at 360 in a view of 400, which keeps 40 under it.
    const qreal kept = flickable->height() - (drawn.bottom() + content->y());
    if (kept >= padding - tolerance) return {};
    return QStringLiteral("%1 keeps %2 under its last item when scrolled to the end (wanted %3)")
        .arg(describe(flickable), number(kept), number(padding));
}

namespace {

// The group's cards stand exactly its spacing apart, and the group ends with its last card.
void checkCardGroup(const QQuickItem* group, QStringList& faults) {
    const qreal spacing = group->property("spacing").toReal();
    std::vector<const QQuickItem*> cards;
    const auto childItems = group->childItems();
    for (const QQuickItem* child : childItems) {
        // Cards without height are passed over, so their neighbours are compared with each other.
        if (isDrawn(child) && child->height() > 0) cards.push_back(child);
    }
    // The gaps are taken between neighbours on screen, and the child order need not match that.
    std::sort(cards.begin(), cards.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->y() < b->y(); });
    for (std::size_t i = 0; i + 1 < cards.size(); ++i) {
        const qreal gap = cards[i + 1]->y() - (cards[i]->y() + cards[i]->height());
        // Both directions count here: cards too far apart are reported just as cards too close,
        // unlike in checkColumn.
        if (std::abs(gap - spacing) <= tolerance) continue;
        faults.append(QStringLiteral("%1 stands %2 above %3 in %4 (wanted %5)")
                          .arg(describe(cards[i]), number(gap), describe(cards[i + 1]), describe(group), number(spacing)));
    }
    if (cards.empty()) return;
    const qreal under = group->height() - (cards.back()->y() + cards.back()->height());
    if (std::abs(under) > tolerance) {
        faults.append(QStringLiteral("%1 ends %2 under its last card %3").arg(describe(group), number(under),
                                                                             describe(cards.back())));
    }
}

// A card whose chrome is taller than its content asks for shows blank space under its last row.
void checkCardHeight(const QQuickItem* chrome, QStringList& faults) {
    const auto childItems = chrome->childItems();
    for (const QQuickItem* content : childItems) {
        // Rectangles and shadows are the chrome's own drawing. Of the other children, those with
        // an implicit height are taken as content.
        if (content->inherits("QQuickRectangle") || isShadow(content) || content->implicitHeight() <= 0) continue;
        // The sign does not matter to the check: a chrome of 120 is reported for content of 100
        // and for content of 140.
        const qreal blank = chrome->height() - content->implicitHeight();
        if (std::abs(blank) <= tolerance) continue;
        faults.append(QStringLiteral("%1 is %2 high for its content of %3")
                          .arg(describe(chrome->parentItem() ? chrome->parentItem() : chrome), number(chrome->height()),
                               number(content->implicitHeight())));
    }
}

}  // namespace

QStringList libraryCardFaults(QQuickItem* libraryCard) {
    // A missing card is reported as a fault, so that a lookup that found nothing cannot pass as a
    // card without faults.
    if (!libraryCard) return {QStringLiteral("no library card")};
    QStringList faults = crowdedColumns(libraryCard);
    const QRectF bounds = libraryCard->mapRectToScene(QRectF(0, 0, libraryCard->width(), libraryCard->height()));
    // One walk does three checks: the card groups and card chromes are picked out by objectName,
    // and each visited item with a width is held to the card's left and right edges. Heights are
    // not held to the card.
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("sectionCards")) checkCardGroup(item, faults);
        if (item->objectName() == QLatin1String("flowCardChrome")) checkCardHeight(item, faults);
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->width() > 0 && (drawn.left() < bounds.left() - tolerance || drawn.right() > bounds.right() + tolerance)) {
            faults.append(QStringLiteral("%1 spans %2 to %3, past the library's %4 to %5")
                              .arg(describe(item), number(drawn.left()), number(drawn.right()), number(bounds.left()),
                                   number(bounds.right())));
            // Going no deeper keeps one item that is too wide from being reported again through
            // its descendants. Card groups inside it are not checked either.
            return;
        }
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (isDrawn(child)) visit(child);
        }
    };
    // The walk starts at the children, because the card itself sets the bounds.
    const auto children = libraryCard->childItems();
    for (QQuickItem* child : children) {
        if (isDrawn(child)) visit(child);
    }
    return faults;
}

namespace {

// An item that is not drawn ends the walk for all it holds. If that item is the root, nothing is
// visited and the calling check finds no faults.
void forEachDrawnItem(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
    if (!isDrawn(root)) return;
    visit(root);
    const auto children = root->childItems();
    for (QQuickItem* child : children) forEachDrawnItem(child, visit);
}

// Scene coordinates make items under different parents comparable, which item positions are not.
QRectF sceneRect(const QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// The three types share the text and font properties read by the checks. Controls such as Label,
// TextField and TextArea derive from them and are covered by inherits().
bool isTextItem(const QQuickItem* item) {
    return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

bool isTextField(const QQuickItem* item) { return item->inherits("QQuickTextInput"); }

// The list is built on the first call and kept for the rest of the process, so families reported
// differently later are not picked up.
const QStringList& ownFamilies() {
    static const QStringList families = [] {
        const QuarixSupport support;
        return QStringList{support.interTightFamily(), support.interFamily(), support.monoFamily(), support.iconFamily()};
    }();
    return families;
}

}  // namespace

QStringList textsInFallbackFont(QQuickItem* root) {
    QStringList faults;
    forEachDrawnItem(root, [&](QQuickItem* item) {
        if (!isTextItem(item) || item->property("text").toString().isEmpty()) return;
        // This is the family the item's font asks for, compared as an exact name with the
        // application's own families.
        const QString family = item->property("font").value<QFont>().family();
        if (ownFamilies().contains(family)) return;
        faults.append(QStringLiteral("%1 is set in \"%2\", not in a face of the application").arg(describe(item), family));
    });
    return faults;
}

namespace {

// The named pieces of a row, by name; a name that occurs twice in the row names no one piece. The
// parts of a control's indicator (a switch's knob) move with its state, not with the row's layout.
std::map<QString, QQuickItem*> namedPieces(QQuickItem* row) {
    std::map<QString, QQuickItem*> pieces;
    std::set<QString> repeated;
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!isDrawn(item)) return;
        const QString name = item->objectName();
        // The first item with a name is kept and a second one marks the name as repeated. Items
        // without width have no place to compare and do not count.
        if (!name.isEmpty() && item->width() > 0 && !pieces.emplace(name, item).second) repeated.insert(name);
        // An item without such a property gives null here, so none of its children are left out.
        const QQuickItem* indicator = item->property("indicator").value<QQuickItem*>();
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (child != indicator) visit(child);
        }
    };
    const auto children = row->childItems();
    for (QQuickItem* child : children) visit(child);
    // Repeated names are erased only after the whole walk. Erased at the second occurrence, a name
    // found three times would be taken in again at the third and look unique.
    for (const QString& name : repeated) pieces.erase(name);
    return pieces;
}

// The values must not be empty, since the iterators of an empty range cannot be dereferenced. The
// callers hand in one value per piece of a group that has at least two.
qreal spread(const std::vector<qreal>& values) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *high - *low;
}

// One shared edge or centre is enough. Numbers that start at 100 and 110 but both end at 140 are
// right-aligned and count as lined up.
bool linedUp(const std::vector<QRectF>& places) {
    std::vector<qreal> lefts, centres, rights;
    for (const QRectF& place : places) {
        lefts.push_back(place.left());
        centres.push_back(place.center().x());
        rights.push_back(place.right());
    }
    return spread(lefts) <= tolerance || spread(centres) <= tolerance || spread(rights) <= tolerance;
}

// The drawn siblings before the piece on its line, nearest last.
std::vector<const QQuickItem*> siblingsBefore(const QQuickItem* piece) {
    std::vector<const QQuickItem*> before;
    const QQuickItem* parent = piece->parentItem();
    if (!parent) return before;
    const QRectF own(piece->position(), QSizeF(piece->width(), piece->height()));
    const auto siblings = parent->childItems();
    for (const QQuickItem* sibling : siblings) {
        if (sibling == piece || !isDrawn(sibling) || sibling->width() <= 0) continue;
        const QRectF place(sibling->position(), QSizeF(sibling->width(), sibling->height()));
        // A sibling counts when it ends no more than the tolerance past the piece's left edge and
        // shares some height with it; items above or below are on another line.
        if (place.right() > own.left() + tolerance || place.bottom() <= own.top() || place.top() >= own.bottom()) continue;
        before.push_back(sibling);
    }
    std::sort(before.begin(), before.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->x() < b->x(); });
    return before;
}

// A piece that runs on after an item sized by its content (a text, a pill), which ends at a
// different x in each row, as a count after a name or a pill after a pill does, is no cell of a
// column. Past an item stretched wider than its content the line is laid out from its end, and
// there what follows must line up, whatever a badge before it says.
bool followsItsNeighbour(const std::vector<QQuickItem*>& pieces) {
    std::vector<qreal> ends;
    for (const QQuickItem* piece : pieces) {
        const std::vector<const QQuickItem*> before = siblingsBefore(piece);
        // A piece with nothing before it has no neighbour to blame for its place, so one such row
        // is enough to hold the whole group to its column.
        if (before.empty()) return false;
        for (const QQuickItem* sibling : before) {
            if (sibling->width() > sibling->implicitWidth() + tolerance) return false;
        }
        ends.push_back(sceneRect(before.back()).right());
    }
    // Names that end at 80 and 130 explain why the counts after them do not line up. If the
    // neighbours all end at the same x, the pieces themselves are out of place.
    return spread(ends) > tolerance;
}

// Pieces are gathered by name across the rows, and a name is judged when it occurs in at least two
// of them; it need not occur in every row.
void checkRows(const QQuickItem* list, const std::vector<QQuickItem*>& rows, QStringList& faults) {
    std::map<QString, std::vector<QQuickItem*>> piecesByName;
    for (QQuickItem* row : rows) {
        for (const auto& [name, piece] : namedPieces(row)) piecesByName[name].push_back(piece);
    }
    const auto placesOf = [](const std::vector<QQuickItem*>& pieces) {
        std::vector<QRectF> places;
        for (const QQuickItem* piece : pieces) places.push_back(sceneRect(piece));
        return places;
    };
    for (const auto& [name, pieces] : piecesByName) {
        if (pieces.size() < 2 || linedUp(placesOf(pieces)) || followsItsNeighbour(pieces)) continue;
        // A piece that keeps its place in a named piece that is out of line is that piece's fault.
        bool inPieceOutOfLine = false;
        // The walk goes up from the first row's piece. An ancestor counts as the holder only if it
        // is the very piece gathered for that row and its name occurs in as many rows, so that the
        // two groups can stand for each other.
        for (const QQuickItem* up = pieces.front()->parentItem(); up && !inPieceOutOfLine; up = up->parentItem()) {
            const auto holder = piecesByName.find(up->objectName());
            inPieceOutOfLine = holder != piecesByName.end() && holder->second.size() == pieces.size() &&
                               holder->second.front() == up && !linedUp(placesOf(holder->second));
        }
        if (inPieceOutOfLine) continue;
        // Only the left edges go into the message, although the piece also failed to line up by
        // its centres and right edges.
        std::vector<qreal> lefts;
        for (const QRectF& place : placesOf(pieces)) lefts.push_back(place.left());
        const auto [low, high] = std::minmax_element(lefts.begin(), lefts.end());
        faults.append(QStringLiteral("%1 starts anywhere from %2 to %3 in the %4 rows of %5")
                          .arg(name, number(*low), number(*high), QString::number(pieces.size()), describe(list)));
    }
}

}  // namespace

QStringList cellsOutOfColumn(QQuickItem* root) {
    QStringList faults;
    forEachDrawnItem(root, [&](QQuickItem* list) {
        // Rows of one list: siblings of one type that share their x and width.
        std::vector<std::vector<QQuickItem*>> groups;
        const auto children = list->childItems();
        for (QQuickItem* child : children) {
            if (!isDrawn(child) || child->width() <= 0 || child->height() <= 0) continue;
            // A row is compared with the first of its group, so small offsets cannot add up. Of
            // rows at x 0, 0.8 and 1.6 the third starts a group of its own.
            auto group = std::find_if(groups.begin(), groups.end(), [&](const std::vector<QQuickItem*>& rows) {
                const QQuickItem* first = rows.front();
                return typeName(first) == typeName(child) && std::abs(first->x() - child->x()) <= tolerance &&
                       std::abs(first->width() - child->width()) <= tolerance;
            });
            if (group == groups.end()) groups.push_back({child});
            else group->push_back(child);
        }
        for (const auto& rows : groups) {
            if (rows.size() >= 2) checkRows(list, rows, faults);
        }
    });
    return faults;
}

namespace {

// The card that holds the item (the card draws its fill as a child named "cardFill"), or null.
const QQuickItem* cardOf(const QQuickItem* item) {
    // The search starts at the parent and stops at the nearest ancestor with a direct child of
    // that name, so in nested cards the inner one is found.
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        const auto children = up->childItems();
        for (const QQuickItem* child : children) {
            if (child->objectName() == QLatin1String("cardFill")) return up;
        }
    }
    return nullptr;
}

}  // namespace

QStringList fieldsOutOfLine(QQuickItem* root, FormScope scope) {
    // Per form, the fields and where they are drawn.
    std::map<const QQuickItem*, std::vector<std::pair<QQuickItem*, QRectF>>> forms;
    forEachDrawnItem(root, [&](QQuickItem* item) {
        if (!isTextField(item) || item->width() <= 0) return;
        // In card scope, fields outside any card share the null key and are compared with one
        // another as one form. Otherwise the root gathers all fields into a single form.
        forms[scope == FormScope::card ? cardOf(item) : root].emplace_back(item, sceneRect(item));
    });
    QStringList faults;
    for (auto& [form, fields] : forms) {
        // Sorting by the left edge puts fields that start together next to each other, which the
        // search for runs below relies on.
        std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.second.left() < b.second.left(); });
        for (std::size_t first = 0; first < fields.size();) {
            // A run holds the fields that start within the tolerance of its first one. With lefts
            // of 20, 20.5 and 300 the first two form a run; if they end at 220 and 260 they are
            // reported, and the third stands alone.
            std::size_t end = first + 1;
            while (end < fields.size() && fields[end].second.left() - fields[first].second.left() <= tolerance) ++end;
            for (std::size_t i = first + 1; i < end; ++i) {
                const qreal apart = fields[i].second.right() - fields[first].second.right();
                if (std::abs(apart) <= tolerance) continue;
                faults.append(QStringLiteral("%1 ends at %2 and %3 at %4, though both start at %5")
                                  .arg(describe(fields[first].first), number(fields[first].second.right()),
                                       describe(fields[i].first), number(fields[i].second.right()),
                                       number(fields[first].second.left())));
            }
            // The next run starts at the first field outside this one, so each field belongs to
            // exactly one run.
            first = end;
        }
    }
    return faults;
}

QStringList fieldsCutAtStart(QQuickItem* root) {
    QStringList faults;
    forEachDrawnItem(root, [&](QQuickItem* item) {
        // A focused field scrolls to keep its cursor in view, so a hidden start is normal there
        // and it is left out.
        if (!isTextField(item) || item->hasActiveFocus() || item->property("text").toString().isEmpty()) return;
        // Only left-aligned text has its start at the left edge; with other alignments the
        // position of the first character says nothing about scrolling.
        if (item->property("effectiveHorizontalAlignment").toInt() != Qt::AlignLeft) return;
        // The text's start, where it is drawn now: left of zero when the field has scrolled past it.
        QRectF start;
        // If the method cannot be called, the rectangle keeps its default x of 0 and no fault is
        // reported.
        QMetaObject::invokeMethod(item, "positionToRectangle", Q_RETURN_ARG(QRectF, start), Q_ARG(int, 0));
        if (start.x() >= -tolerance) return;
        faults.append(QStringLiteral("%1 shows its text from %2 past its start without the focus")
                          .arg(describe(item), number(-start.x())));
    });
    return faults;
}

namespace {

// Start and length count characters of the laid-out string. The bottom is measured from the top of
// the first line, without the item's top padding.
struct TextLine {
    int start;
    int length;
    qreal bottom;
};

// The lines the text item lays its plain text out in, at its width.
std::vector<TextLine> layOutLines(const QQuickItem* item, QString& shown) {
    shown = item->property("text").toString();
    // QTextLayout breaks lines at the line separator, not at a newline character. The replacement
    // is one for one, so line positions fit the string handed back in shown.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFont font = item->property("font").value<QFont>();
    const qreal width = item->width() - item->property("leftPadding").toReal() - item->property("rightPadding").toReal();
    QTextOption option;
    // The property arrives as the number of Qt Quick's Text wrap mode. Callers leave out 0, no
    // wrapping, which would otherwise fall under the default.
    switch (item->property("wrapMode").toInt()) {
        case 1: option.setWrapMode(QTextOption::WordWrap); break;
        case 3: option.setWrapMode(QTextOption::WrapAnywhere); break;
        default: option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); break;
    }
    // Text drawn by Qt Quick's own renderer is laid out with the font's design metrics.
    option.setUseDesignMetrics(item->property("renderType").toInt() == 0);
    QTextLayout layout(shown, font);
    layout.setTextOption(option);
    std::vector<TextLine> lines;
    layout.beginLayout();
    qreal y = 0;
    // A line needs its width before the next one is created, because that decides where the next
    // one starts. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        lines.push_back({line.textStart(), line.textLength(), y + line.height()});
        y += line.height();
    }
    layout.endLayout();
    return lines;
}

// layOutLines works on the raw characters, so markup tags would be measured as words; such texts
// have to be kept away from it.
bool isPlainText(const QQuickItem* item) {
    const int format = item->property("textFormat").toInt();
    // PlainText, or AutoText that holds no markup.
    return format == 0 || (format == 2 && !Qt::mightBeRichText(item->property("text").toString()));
}

// Empty room in the rows of layouts that hold the item: spacers beside it that a wider text could take.
qreal roomInRows(const QQuickItem* item) {
    qreal room = 0;
    const QQuickItem* inner = item;
    // The inner item moves up with the walk, so at each level the branch holding the text is not
    // counted as room. The walk ends at the first parent that is not a layout; spacers of 60 and
    // 40 in two nested rows add up to 100.
    for (const QQuickItem* up = item->parentItem(); up && up->inherits("QQuickLayout"); inner = up, up = up->parentItem()) {
        if (!up->inherits("QQuickRowLayout")) continue;
        const auto children = up->childItems();
        for (const QQuickItem* child : children) {
            if (child == inner || !isDrawn(child) || child->width() <= 0) continue;
            if (drawnExtent(child).isEmpty()) room += child->width();
        }
    }
    return room;
}

// An item contains itself here, which lets callers leave out an item and its relatives with the
// same test.
bool contains(const QQuickItem* ancestor, const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem()) {
        if (up == ancestor) return true;
    }
    return false;
}

// Empty room to the right of the item beside its lines from `from` (item coordinates) down, up to
// the edge of the layouts that hold it: nothing else is drawn there.
qreal roomBeside(QQuickItem* item, qreal from) {
    QQuickItem* container = item;
    while (container->parentItem() && container->parentItem()->inherits("QQuickLayout")) container = container->parentItem();
    // Without a layout around the item there is no edge up to which it could grow, so no room is
    // claimed.
    if (container == item) return 0;
    const QRectF own = sceneRect(item);
    // The strip runs from the item's right edge to the container's, and from the given height down
    // to the item's bottom.
    const QRectF beside(own.right(), own.top() + from, sceneRect(container).right() - own.right(), own.height() - from);
    if (beside.width() <= 0 || beside.height() <= 0) return 0;
    qreal edge = beside.right();
    forEachDrawnItem(container, [&](QQuickItem* other) {
        // Ancestors are left out because a background behind the text does not take up room beside
        // it; descendants are part of the text item itself.
        if (!other->flags().testFlag(QQuickItem::ItemHasContents) || contains(other, item) || contains(item, other)) return;
        const QRectF drawn = sceneRect(other);
        // The leftmost thing drawn in the strip ends the room. For an item ending at 200 with a
        // button at 320 in a container reaching 400, the room is 120.
        if (drawn.intersects(beside)) edge = std::min(edge, drawn.left());
    });
    return std::max<qreal>(0, edge - own.right());
}

}  // namespace

// There are two ways to fail: the whole text would fit on one line with the empty room in its
// rows, or a single word is split although the room beside the text would hold it. A text is
// reported at most once.
QStringList textsWrappedWithRoom(QQuickItem* root) {
    QStringList faults;
    forEachDrawnItem(root, [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") || item->property("wrapMode").toInt() == 0 || !isPlainText(item)) return;
        if (item->property("truncated").toBool() || item->property("lineCount").toInt() < 2) return;
        const qreal rowRoom = roomInRows(item);
        // The implicit width is what the text would take without wrapping. If it lacks 30 and its
        // rows keep 50 empty, the wrapping was needless.
        const qreal lacking = item->implicitWidth() - item->width();
        if (lacking > tolerance && rowRoom >= lacking) {
            faults.append(QStringLiteral("%1 wraps to %2 lines while its row keeps %3 empty beside it (it lacks %4)")
                              .arg(describe(item), QString::number(item->property("lineCount").toInt()), number(rowRoom),
                                   number(lacking)));
            return;
        }
        QString shown;
        const std::vector<TextLine> lines = layOutLines(item, shown);
        // The lines laid out here can differ from the item's own line count; with fewer than two
        // there is no break to look at.
        if (lines.size() < 2) return;
        const qreal room = rowRoom + roomBeside(item, lines.front().bottom);
        const QFontMetricsF metrics(item->property("font").value<QFont>());
        const qreal width = item->width() - item->property("leftPadding").toReal() - item->property("rightPadding").toReal();
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            // This is the index of the first character on the next line, so the characters on
            // either side of it show what the break separates.
            const int at = lines[i].start + lines[i].length;
            if (at <= 0 || at >= shown.size()) continue;
            const QChar before = shown.at(at - 1);
            const QChar after = shown.at(at);
            // White space on either side means the break falls between words. A line separator
            // counts as white space, so breaks written into the text pass too.
            if (before.isSpace() || after.isSpace()) continue;
            // From the break the search goes both ways to the nearest white space, which gives the
            // whole word that was split.
            int start = at;
            while (start > 0 && !shown.at(start - 1).isSpace()) --start;
            int end = at;
            while (end < shown.size() && !shown.at(end).isSpace()) ++end;
            const QString word = shown.mid(start, end - start);
            // Words of prose break after their hyphens; a path or an address breaks nowhere.
            const bool pathLike = word.contains(QLatin1Char('/')) || word.contains(QLatin1Char('@'));
            if (!pathLike && (before == QLatin1Char('-') || before == QChar(0x00AD))) continue;
            // A word wider than the text and the room together has to break anyway. With a width
            // of 100 and a room of 40, a word of 130 is reported and one of 150 is not.
            if (metrics.horizontalAdvance(word) > width + room) continue;
            faults.append(QStringLiteral("%1 breaks \"%2\" over two lines while %3 beside it would hold it")
                              .arg(describe(item), word, number(room)));
            break;
        }
    });
    return faults;
}

namespace {

// The text item that draws the control's own text, or null.
const QQuickItem* labelOf(QQuickItem* control) {
    // The label is found by its text, which must equal the control's exactly; a control that draws
    // its text differently has no label and is not compared. The walk cannot stop early, so the
    // first match is kept.
    const QString text = control->property("text").toString();
    if (text.isEmpty()) return nullptr;
    const QQuickItem* label = nullptr;
    forEachDrawnItem(control, [&](QQuickItem* item) {
        if (!label && item != control && item->inherits("QQuickText") && item->property("text").toString() == text) {
            label = item;
        }
    });
    return label;
}

}  // namespace

QStringList openPopupFaults(QQuickWindow* window) {
    QStringList faults;
    std::vector<QQuickItem*> popups;
    // The search covers the window's whole content, because an open popup's item sits in the
    // window's overlay and not under the control that opened it.
    forEachDrawnItem(window->contentItem(), [&](QQuickItem* item) {
        if (item->inherits("QQuickPopupItem")) popups.push_back(item);
    });
    for (QQuickItem* popup : popups) {
        faults += textsInFallbackFont(popup);
        forEachDrawnItem(popup, [&](QQuickItem* item) {
            // A cut text in an open popup is a fault whether or not there is room, unlike in
            // textsCutWithRoom.
            if (item->inherits("QQuickText") && item->property("truncated").toBool()) {
                faults.append(QStringLiteral("%1 is cut to %2 of its %3 in an open list")
                                  .arg(describe(item), number(item->width()), number(item->implicitWidth())));
            }
            // The items of one menu or list: their texts start at one x.
            std::vector<std::pair<const QQuickItem*, qreal>> labels;
            const auto children = item->childItems();
            for (QQuickItem* child : children) {
                // Only buttons that are direct children of the same item are compared, so entries
                // of different lists in one popup do not have to line up with each other.
                if (!child->inherits("QQuickAbstractButton") || !isDrawn(child)) continue;
                if (const QQuickItem* label = labelOf(child)) labels.emplace_back(label, sceneRect(label).left());
            }
            for (const auto& [label, x] : labels) {
                // The first label is the measure for its siblings and passes against itself. When
                // there are no labels the loop does not run, so front() is not reached.
                if (std::abs(x - labels.front().second) <= tolerance) continue;
                faults.append(QStringLiteral("%1 starts at %2, its sibling %3 at %4")
                                  .arg(describe(label), number(x), describe(labels.front().first),
                                       number(labels.front().second)));
            }
        });
    }
    return faults;
}

QStringList itemsUnderBanner(QQuickItem* root, QQuickItem* banner) {
    QStringList faults;
    // Without a banner on show nothing can lie under it, so a null or hidden banner gives no
    // faults.
    if (!banner || !banner->isVisible() || banner->opacity() <= 0) return faults;
    const QRectF covered = sceneRect(banner);
    forEachDrawnItem(root, [&](QQuickItem* item) {
        if (!item->flags().testFlag(QQuickItem::ItemHasContents) || item->width() <= 0 || item->height() <= 0) return;
        // The items that hold the banner overlap it by nature, and its own parts lie within it;
        // neither is covered by it.
        if (contains(item, banner) || contains(banner, item)) return;
        QRectF shown = sceneRect(item);
        // The item's box is cut by each clipping ancestor, so a part scrolled out of a list's view
        // does not count as lying under the banner.
        for (const QQuickItem* up = item->parentItem(); up && !shown.isEmpty(); up = up->parentItem()) {
            if (up->clip()) shown = shown.intersected(sceneRect(up));
        }
        const QRectF under = shown.intersected(covered);
        if (under.isEmpty()) return;
        faults.append(QStringLiteral("%1 lies %2 x %3 under the error banner")
                          .arg(describe(item), number(under.width()), number(under.height())));
    });
    return faults;
}

QStringList layoutFaults(QQuickItem* root, QQuickItem* flickable, qreal bottomPadding) {
    QStringList faults = crowdedColumns(root);
    faults += textsCutWithRoom(root);
    faults += textsOutOfTheirBox(root);
    faults += textsInFallbackFont(root);
    faults += cellsOutOfColumn(root);
    faults += fieldsOutOfLine(root);
    faults += fieldsCutAtStart(root);
    faults += textsWrappedWithRoom(root);
    // This comes last because it scrolls the flickable, and the checks above must measure the
    // scene as it was handed in. Without a flickable the padding is not checked.
    if (flickable) {
        const QString padding = bottomPaddingFault(flickable, bottomPadding);
        if (!padding.isEmpty()) faults.append(padding);
    }
    return faults;
}

}  // namespace vantrel::testing
