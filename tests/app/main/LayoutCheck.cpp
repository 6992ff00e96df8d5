#include "main/LayoutCheck.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "main/ScreenTestSupport.h"

namespace vantrel::testing {

namespace {

// Half a pixel of antialiased stroke on either side of a card is drawn, not laid out.
constexpr qreal tolerance = 1.0;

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
    if (item->inherits("QQuickText")) name += QStringLiteral(" \"%1\"").arg(item->property("text").toString().left(24));
    for (const QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->objectName().isEmpty()) return up->objectName() + QLatin1Char('/') + name;
    }
    return name;
}

QString number(qreal value) { return QString::number(value, 'f', 1); }

// A shadow spreads past its card by design; it is not part of what a column lays out.
bool isShadow(const QQuickItem* item) {
    return typeName(item).contains(QStringLiteral("Shadow")) ||
           item->objectName().endsWith(QStringLiteral("Shadow"), Qt::CaseInsensitive);
}

bool isDrawn(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0 && !isShadow(item); }

// What the item and its visible descendants paint, in its parent's coordinates; clipping items
// cut what their descendants paint. Containers that paint nothing of their own (plain items,
// layouts, positioners) count by what they hold, not by their box.
QRectF drawnExtent(const QQuickItem* item) {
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
    children.translate(item->position());
    if (item->clip()) children = children.intersected(own);
    if (children.isEmpty()) return extent;
    return extent.isEmpty() ? children : extent.united(children);
}

// The item's Layout attached object (it is created as the item's child), or null.
const QObject* layoutAttached(const QQuickItem* item) {
    for (const QObject* child : item->children()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickLayoutAttached") == 0) return child;
    }
    return nullptr;
}

qreal layoutValue(const QQuickItem* item, const char* name, qreal fallback) {
    const QObject* attached = layoutAttached(item);
    return attached ? attached->property(name).toReal() : fallback;
}

bool layoutFlag(const QQuickItem* item, const char* name) {
    const QObject* attached = layoutAttached(item);
    return attached && attached->property(name).toBool();
}

void forEachItem(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
    if (!root->isVisible()) return;
    visit(root);
    const auto children = root->childItems();
    for (QQuickItem* child : children) forEachItem(child, visit);
}

bool isColumn(const QQuickItem* item) { return item->inherits("QQuickColumnLayout") || item->inherits("QQuickColumn"); }

void checkColumn(const QQuickItem* column, QStringList& faults) {
    const qreal spacing = column->property("spacing").toReal();
    const bool laidOut = column->inherits("QQuickLayout");
    std::vector<std::pair<const QQuickItem*, QRectF>> children;
    const auto childItems = column->childItems();
    for (const QQuickItem* child : childItems) {
        if (!isDrawn(child)) continue;
        const QRectF extent = drawnExtent(child);
        if (!extent.isEmpty()) children.emplace_back(child, extent);
    }
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        const auto& [above, aboveExtent] = children[i];
        const auto& [below, belowExtent] = children[i + 1];
        const qreal wanted = spacing + (laidOut ? layoutValue(above, "bottomMargin", 0) + layoutValue(below, "topMargin", 0) : 0);
        const qreal gap = belowExtent.top() - aboveExtent.bottom();
        if (gap >= wanted - tolerance) continue;
        faults.append(gap < 0 ? QStringLiteral("%1 overlaps %2 by %3 in %4 (wanted a gap of %5)")
                                    .arg(describe(above), describe(below), number(-gap), describe(column), number(wanted))
                              : QStringLiteral("%1 stands %2 above %3 in %4 (wanted %5)")
                                    .arg(describe(above), number(gap), describe(below), describe(column), number(wanted)));
    }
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
    const qreal preferred = layoutValue(item, "preferredWidth", -1);
    const qreal width = preferred >= 0 ? preferred : item->implicitWidth();
    return width + layoutValue(item, "leftMargin", 0) + layoutValue(item, "rightMargin", 0);
}

}  // namespace

bool waitForSettledLayout(QQuickWindow* window, QQuickItem* root, int timeoutMs) {
    const auto signature = [root] {
        double sum = 0;
        int at = 0;
        forEachItem(root, [&](QQuickItem* item) {
            const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            sum += (++at % 97 + 1) * (r.x() + 3 * r.y() + 7 * r.width() + 11 * r.height());
        });
        return sum;
    };
    QElapsedTimer timer;
    timer.start();
    double previous = std::nan("");
    int steady = 0;
    while (timer.elapsed() < timeoutMs) {
        if (!waitForFrame(window, timeoutMs)) return false;
        QCoreApplication::processEvents();
        const double now = signature();
        steady = now == previous ? steady + 1 : 0;
        if (steady >= 2) return true;
        previous = now;
    }
    return false;
}

QStringList crowdedColumns(QQuickItem* root) {
    QStringList faults;
    forEachItem(root, [&](QQuickItem* item) {
        if (isColumn(item)) checkColumn(item, faults);
    });
    return faults;
}

QStringList textsCutWithRoom(QQuickItem* root) {
    QStringList faults;
    forEachItem(root, [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") || !item->property("truncated").toBool()) return;
        const QQuickItem* holder = item->parentItem();
        if (!holder || !holder->inherits("QQuickLayout")) return;
        // A text capped below its width on purpose is cut by design.
        const qreal maximum = layoutValue(item, "maximumWidth", -1);
        const qreal preferred = layoutValue(item, "preferredWidth", -1);
        if ((maximum >= 0 && maximum < item->implicitWidth()) || (preferred >= 0 && preferred < item->implicitWidth())) {
            return;
        }
        qreal needed = askedWidth(item);
        if (holder->inherits("QQuickRowLayout")) {
            int others = 0;
            for (const QQuickItem* sibling : holder->childItems()) {
                if (sibling == item || !sibling->isVisible()) continue;
                needed += askedWidth(sibling);
                ++others;
            }
            needed += others * holder->property("spacing").toReal();
        }
        if (needed > holder->width() + tolerance) return;
        faults.append(QStringLiteral("%1 is cut to %2 of its %3 although %4 has %5 for it")
                          .arg(describe(item), number(item->width()), number(item->implicitWidth()), describe(holder),
                               number(holder->width() - needed + item->implicitWidth())));
    });
    return faults;
}

QStringList textsOutOfTheirBox(QQuickItem* root) {
    QStringList faults;
    forEachItem(root, [&](QQuickItem* item) {
        if (!item->inherits("QQuickText") || item->property("wrapMode").toInt() == 0) return;
        if (item->property("text").toString().isEmpty() || item->property("truncated").toBool()) return;
        const QQuickItem* holder = item->parentItem();
        if (!holder || !holder->inherits("QQuickLayout") || layoutFlag(item, "fillHeight")) return;
        if (layoutValue(item, "minimumHeight", 0) > 0) return;
        const qreal box = item->height() - item->property("topPadding").toReal() - item->property("bottomPadding").toReal();
        const qreal lines = item->property("contentHeight").toReal();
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

QString bottomPaddingFault(QQuickItem* flickable, qreal padding) {
    auto* content = flickable->property("contentItem").value<QQuickItem*>();
    if (!content) return QStringLiteral("%1 has no content").arg(describe(flickable));
    const qreal end = flickable->property("originY").toReal() + flickable->property("contentHeight").toReal() +
                      flickable->property("bottomMargin").toReal() - flickable->height();
    flickable->setProperty("contentY", std::max(end, flickable->property("originY").toReal() -
                                                         flickable->property("topMargin").toReal()));
    if (flickable->window()) waitForFrame(flickable->window());
    QRectF drawn;
    const auto children = content->childItems();
    for (const QQuickItem* child : children) {
        if (!isDrawn(child)) continue;
        const QRectF extent = drawnExtent(child);
        if (!extent.isEmpty()) drawn = drawn.isEmpty() ? extent : drawn.united(extent);
    }
    if (drawn.isEmpty()) return {};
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
        if (isDrawn(child) && child->height() > 0) cards.push_back(child);
    }
    std::sort(cards.begin(), cards.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->y() < b->y(); });
    for (std::size_t i = 0; i + 1 < cards.size(); ++i) {
        const qreal gap = cards[i + 1]->y() - (cards[i]->y() + cards[i]->height());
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
        if (content->inherits("QQuickRectangle") || isShadow(content) || content->implicitHeight() <= 0) continue;
        const qreal blank = chrome->height() - content->implicitHeight();
        if (std::abs(blank) <= tolerance) continue;
        faults.append(QStringLiteral("%1 is %2 high for its content of %3")
                          .arg(describe(chrome->parentItem() ? chrome->parentItem() : chrome), number(chrome->height()),
                               number(content->implicitHeight())));
    }
}

}  // namespace

QStringList libraryCardFaults(QQuickItem* libraryCard) {
    if (!libraryCard) return {QStringLiteral("no library card")};
    QStringList faults = crowdedColumns(libraryCard);
    const QRectF bounds = libraryCard->mapRectToScene(QRectF(0, 0, libraryCard->width(), libraryCard->height()));
    const std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("sectionCards")) checkCardGroup(item, faults);
        if (item->objectName() == QLatin1String("flowCardChrome")) checkCardHeight(item, faults);
        const QRectF drawn = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (item->width() > 0 && (drawn.left() < bounds.left() - tolerance || drawn.right() > bounds.right() + tolerance)) {
            faults.append(QStringLiteral("%1 spans %2 to %3, past the library's %4 to %5")
                              .arg(describe(item), number(drawn.left()), number(drawn.right()), number(bounds.left()),
                                   number(bounds.right())));
            return;
        }
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            if (isDrawn(child)) visit(child);
        }
    };
    const auto children = libraryCard->childItems();
    for (QQuickItem* child : children) {
        if (isDrawn(child)) visit(child);
    }
    return faults;
}

QStringList layoutFaults(QQuickItem* root, QQuickItem* flickable, qreal bottomPadding) {
    QStringList faults = crowdedColumns(root);
    faults += textsCutWithRoom(root);
    faults += textsOutOfTheirBox(root);
    if (flickable) {
        const QString padding = bottomPaddingFault(flickable, bottomPadding);
        if (!padding.isEmpty()) faults.append(padding);
    }
    return faults;
}

}  // namespace vantrel::testing
