#include "app/design/FocusScroller.h"

#include "app/design/FocusChoice.h"
#include "app/design/ModifierKeys.h"
#include "app/design/PopupItems.h"
#include "app/design/ScrollingArea.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QHash>
#include <QVariant>

namespace vantrel {

namespace {

// How far a focus ring reaches outside its control (the ring's width and its gap).
constexpr qreal kRingReach = 3;
// How far Up and Down scroll a focused area: about a line of text and its spacing.
constexpr qreal kLineStep = 40;
// More Tab stops than any page holds; bounds a walk of a focus chain that never comes back.
constexpr int kMostStops = 4096;

bool focusedByMouse(const QQuickItem* item) {
    const QVariant reason = item->property("focusReason");
    return reason.isValid() && reason.toInt() == Qt::MouseFocusReason;
}

bool isReadOnlyText(const QQuickItem* item) {
    return (item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) && item->property("readOnly").toBool();
}

// Whether the item is a control, which a key may press or change: a button, a box, a switch, a
// tab, a field, or a Tab stop of a page's own making. Not a list's row that holds the focus for its
// list, whose keys are the list's.
bool isControl(const QQuickItem* item) {
    return item->inherits("QQuickControl") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") ||
           item->activeFocusOnTab();
}

// Whether the key moves through the area around `text` (scrolls it, or Tab goes on from it) rather
// than acting on the text: a text that selects by keyboard moves its cursor with the arrows, Home
// and End, and Tab goes on from a text that is a Tab stop itself as from any control.
bool movesThroughArea(const QKeyEvent& key, const QQuickItem* text) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool selectsByKeyboard = text->property("selectByKeyboard").toBool();
    switch (key.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return !text->activeFocusOnTab() && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    case Qt::Key_Space: return !selectsByKeyboard && (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return !selectsByKeyboard && modifiers == Qt::NoModifier;
    default: return false;
    }
}

// Whether the key moves through a page: scrolls it, or would were its area focused.
bool movesThroughPage(const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    switch (key.key()) {
    case Qt::Key_Space: return (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: return modifiers == Qt::NoModifier;
    default: return false;
    }
}

// The scrolling areas that a follower keeps, of every window, and their followers.
QHash<const QObject*, FocusScroller*>& areas() {
    static QHash<const QObject*, FocusScroller*> kept;
    return kept;
}

// The innermost area around `item` (the item itself included), or null.
const QQuickItem* areaAround(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (areas().contains(up)) return up;
    return nullptr;
}

}  // namespace

FocusScroller::FocusScroller(QObject* parent) : QObject(parent) { FocusChoice::follow(); }

FocusScroller::~FocusScroller() {
    if (flickable_) areas().remove(flickable_);
}

void FocusScroller::setFlickable(QQuickItem* flickable) {
    if (flickable_ == flickable) return;
    if (flickable_) {
        flickable_->removeEventFilter(this);
        disconnect(windowConnection_);
        disconnect(flickable_, &QObject::destroyed, this, nullptr);
        disconnect(flickable_, SIGNAL(contentYChanged()), this, SLOT(noteWhetherAtStart()));
        disconnect(flickable_, SIGNAL(originYChanged()), this, SLOT(stayAtStart()));
        areas().remove(flickable_);
    }
    flickable_ = flickable;
    atStart_ = true;
    startY_ = flickable_ ? contentY() : 0;
    if (flickable_) {
        areas().insert(flickable_, this);
        connect(flickable_, &QObject::destroyed, this, [](QObject* gone) { areas().remove(gone); });
        connect(flickable_, SIGNAL(contentYChanged()), this, SLOT(noteWhetherAtStart()));
        connect(flickable_, SIGNAL(originYChanged()), this, SLOT(stayAtStart()));
        // Keys reach the area after every item between it and the focused control has let them
        // go, so a control that uses Page Down or Home keeps them.
        flickable_->installEventFilter(this);
        windowConnection_ = connect(flickable_, &QQuickItem::windowChanged, this, &FocusScroller::watchWindow);
    }
    watchWindow(flickable_ ? flickable_->window() : nullptr);
    emit flickableChanged();
}

void FocusScroller::setMargin(qreal margin) {
    if (qFuzzyCompare(margin_, margin)) return;
    margin_ = margin;
    emit marginChanged();
}

void FocusScroller::setPointerInUse(bool inUse) {
    if (pointerInUse_ == inUse) return;
    pointerInUse_ = inUse;
    emit pointerInUseChanged();
}

void FocusScroller::setOwnKeys(bool ownKeys) {
    if (ownKeys_ == ownKeys) return;
    ownKeys_ = ownKeys;
    emit ownKeysChanged();
}

void FocusScroller::noteWhetherAtStart() {
    atStart_ = contentY() <= topExtentOf(flickable_) + kScrollSlack;
    startY_ = contentY();
}

// A list lays out what comes above its first row (its header) after the rows that arrive, and
// keeps its first row where it stands while that grows: a page at its top would open, or stay,
// scrolled down by the growth, its title cut by its edge. A list also moves its start while it
// lays out rows for a place it is sent to, before it tells of its move: it stays where it goes.
void FocusScroller::stayAtStart() {
    if (atStart_ && std::abs(contentY() - startY_) < kScrollSlack) scrollAreaTo(flickable_, topExtentOf(flickable_));
}

void FocusScroller::watchWindow(QQuickWindow* window) {
    if (window_ == window) return;
    disconnect(focusConnection_);
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (!window_) return;
    focusConnection_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this, &FocusScroller::scheduleReveal);
    // Every key comes to the window first, the keys its focused control uses too.
    window_->installEventFilter(this);
}

// The control that took the focus may be one a moment ago hidden or not laid out yet: it is
// shown once the event that moved the focus is done with.
void FocusScroller::scheduleReveal() {
    // A press gives the focus while its button is down, whatever reason the item takes it for: a
    // text that is no control (a selectable TextEdit) keeps no reason to tell a click by.
    focusFromPress_ = QGuiApplication::mouseButtons() != Qt::NoButton;
    heldItself_ = false;
    followPopups(window_ ? window_->activeFocusItem() : nullptr);
    if (revealPending_) return;
    revealPending_ = true;
    QMetaObject::invokeMethod(this, &FocusScroller::revealFocus, Qt::QueuedConnection);
}

// A list that walks its rows by its own keys shows the row they go to itself; the focus that comes
// to its current row otherwise (a run bringing its page up moves the sidebar's) leaves it still.
void FocusScroller::revealFocus() {
    revealPending_ = false;
    if (!focusFromPress_ && !focusReturned_ && !ownKeys_) reveal(false);
}

// A menu, sheet or dialog that closes gives the focus back to the item that had it when it opened,
// passing through the scopes above that item. What opened it was in view then, or the person
// scrolled it away since: the view stays where it is either way (after a right click on a card
// near the edge, or with a button half under it that opened a menu).
void FocusScroller::followPopups(QQuickItem* focused) {
    focusReturned_ = false;
    if (!focused) return;
    if (isInsidePopup(focused)) {
        if (!popupOpener_) popupOpener_ = lastOutsidePopup_;
        return;
    }
    lastOutsidePopup_ = focused;
    if (!popupOpener_) return;
    focusReturned_ = focused == popupOpener_;
    if (!focused->isAncestorOf(popupOpener_)) popupOpener_.clear();
}

void FocusScroller::reveal(bool evenIfClicked) {
    QQuickItem* item = keyTarget();
    if (!item || (!evenIfClicked && (focusedByMouse(item) || pointerInUse_))) return;
    stopFlickOf(flickable_);
    const Span box = shownPart(item);
    const qreal top = box.top - margin_;
    const qreal bottom = box.bottom + margin_;
    const qreal height = flickable_->height();
    const qreal shownTop = contentY();
    // A control taller than the view that fills it (a long text read halfway down) is in sight.
    if (box.top <= shownTop && box.bottom >= shownTop + height) return;
    qreal y = shownTop;
    if (top < shownTop || bottom - top > height) y = top;
    else if (bottom > shownTop + height) y = bottom - height;
    else return;
    // A control that the first or the last screen shows whole is shown with the content's start
    // or end: a page's header and padding do not stay hidden behind its edge.
    if (bottom <= topExtentOf(flickable_) + height) y = topExtentOf(flickable_);
    else if (top >= bottomExtentOf(flickable_)) y = bottomExtentOf(flickable_);
    scrollAreaTo(flickable_, y);
}

bool FocusScroller::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        followClick(*static_cast<QMouseEvent*>(event));
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    if (watched == window_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        handKeyToArea(*key);
        revealAfterKey(*key);
        return false;
    }
    // A list's own keys go to the list: the window's filter shows what they act on.
    if (watched != flickable_ || ownKeys_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (scrollByKey(*key)) {
        key->accept();
        return true;
    }
    // Keys act on the focused control, so a key it leaves unused brings it back into sight, even
    // where a click gave it the focus and the wheel or a scroll to a section then moved the view.
    if (!isModifierOnlyKey(key->key())) reveal(true);
    if (!holdsArrowKey(*key)) return false;
    key->accept();
    return true;
}

// Seen by the window before any item: the focus a press moves has not moved yet, and on the
// release the press's item still holds the pointer, before its click acts (a row's click makes it
// its list's current row, or opens a sheet that gives the focus back here).
void FocusScroller::followClick(const QMouseEvent& event) {
    if (event.button() != Qt::LeftButton) return;
    if (event.type() == QEvent::MouseButtonPress) {
        focusAtPress_ = window_->activeFocusItem();
        buttonDown_ = true;
        return;
    }
    if (std::exchange(buttonDown_, false)) takeFocusAfterClick();
}

// A press that gave the focus to a control (a field, a button) leaves it there. One that went to no
// control, or to one that takes no focus, leaves the focus where it was, maybe far away or on a
// control that would take the keys meant for the place clicked: the innermost area around the
// press takes it instead, for the click's reason, so that nothing scrolls and nothing rings. The
// area's own scroll bar is no place in it: a drag on the bar leaves the focus where it was.
void FocusScroller::takeFocusAfterClick() {
    QQuickItem* pressed = window_->mouseGrabberItem();
    if (!pressed || areaAround(pressed) != flickable_.data() || (pressed != flickable_ && !holds(pressed))) return;
    QQuickItem* focused = window_->activeFocusItem();
    if (focused != focusAtPress_) return;
    const bool keptByPressed = focused && (focused == pressed || (holds(focused) && focused->isAncestorOf(pressed)));
    if (!keptByPressed) holdFocusItself();
    if (pressed == flickable_ && window_->activeFocusItem() == flickable_) emit clickedOnArea();
}

void FocusScroller::takeFocus() {
    if (flickable_ && window_) holdFocusItself();
}

// The area takes the focus itself, for a click's reason, so that nothing scrolls and nothing rings.
// A list hands its focus on to its current row, and a row that is a scope of its own on to the
// item in it that had the focus last, which the click did not go to: the area keeps it.
void FocusScroller::holdFocusItself() {
    flickable_->forceActiveFocus(Qt::MouseFocusReason);
    for (QQuickItem* now = window_->activeFocusItem(); now && now != flickable_;) {
        now->setFocus(false);
        QQuickItem* next = window_->activeFocusItem();
        if (next == now) break;
        now = next;
    }
    heldItself_ = window_->activeFocusItem() == flickable_;
}

// Some items that have the focus take none of the keys that move through the area, which go to
// the area instead: the innermost area around the item takes the focus first, as a click beside
// the item gives it, and the key goes to that area.
// - A read-only text (a cell of a table, a value to copy) takes the focus from a click, to select
//   and copy, but uses none of those keys, and would keep them and do nothing. Copying and
//   selecting all stay with the text.
// - A control that the person did not choose (a page that opened gave it the focus) would change
//   its value or act on a key that the person meant for the page: Space, the arrows, Home and End.
//   One they went to with Tab or clicked keeps its own keys.
// Whichever follower of the window sees the key first hands it on, before any of them shows what
// the key acts on.
void FocusScroller::handKeyToArea(const QKeyEvent& key) {
    const QQuickItem* focused = window_->activeFocusItem();
    if (!focused) return;
    const bool keyForArea = isReadOnlyText(focused) ? movesThroughArea(key, focused)
                                                    : isControl(focused) && movesThroughPage(key) &&
                                                          !FocusChoice::isChosen(focused);
    if (!keyForArea) return;
    FocusScroller* follower = areas().value(areaAround(focused));
    if (follower && follower->holds(focused)) follower->holdFocusItself();
}

// A key that the focused control uses itself (Space on a button, a letter in a field) acts on it as
// well: once it has, the control is shown, as for a key it leaves unused. Enter, Space and the menu
// key may act at once on what lies out of sight, or open a sheet or a menu over it: what they act
// on is shown first. Not a key to a menu, sheet or dialog: one that closes it gives the focus back
// where it was, and the view stays.
void FocusScroller::revealAfterKey(const QKeyEvent& key) {
    if (isModifierOnlyKey(key.key()) || !window_) return;
    const QQuickItem* focused = window_->activeFocusItem();
    if (!focused || isInsidePopup(focused) || !keyTarget()) return;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Menu: revealKeyTarget(); break;
    default: break;
    }
    QMetaObject::invokeMethod(this, [this] { revealKeyTarget(); }, Qt::QueuedConnection);
}

void FocusScroller::revealKeyTarget() {
    reveal(true);
    if (QQuickItem* target = keyTarget()) emit keyTargetShown(target);
}

// What the keys act on in the area, or null: the focused control, or the current row of a list
// that holds the focus itself and walks its rows by its own keys.
QQuickItem* FocusScroller::keyTarget() const {
    if (!flickable_ || !window_) return nullptr;
    QQuickItem* focused = window_->activeFocusItem();
    if (focused && focused == flickable_ && ownKeys_) focused = flickable_->property("currentItem").value<QQuickItem*>();
    return focused && holds(focused) ? focused : nullptr;
}

bool FocusScroller::scrollByKey(const QKeyEvent& event) {
    const bool areaFocused = window_ && window_->activeFocusItem() == flickable_;
    // An area that is a Tab stop keeps its place in the window's Tab order, unless it took the
    // focus itself: Tab and Backtab then go on from what it shows.
    if (areaFocused && (!flickable_->activeFocusOnTab() || heldItself_) &&
        (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab))
        return tabFromArea(event.key() == Qt::Key_Tab && !(event.modifiers() & Qt::ShiftModifier));
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // Shift+Space goes back up a screen, as in a browser.
    const bool spaceUp = event.key() == Qt::Key_Space && modifiers == Qt::ShiftModifier;
    if (modifiers != Qt::NoModifier && !spaceUp) return false;
    // A screen less a line, so that the line read last stays in sight.
    const qreal page = std::max(kLineStep, flickable_->height() - kLineStep);
    qreal y = contentY();
    switch (event.key()) {
    case Qt::Key_PageDown: y += page; break;
    case Qt::Key_PageUp: y -= page; break;
    case Qt::Key_Space:
        if (!areaFocused) return false;
        y += spaceUp ? -page : page;
        break;
    case Qt::Key_Home: y = topExtentOf(flickable_); break;
    case Qt::Key_End: y = bottomExtentOf(flickable_); break;
    case Qt::Key_Down:
        if (!areaFocused) return false;
        y += kLineStep;
        break;
    case Qt::Key_Up:
        if (!areaFocused) return false;
        y -= kLineStep;
        break;
    default: return false;
    }
    const qreal from = contentY();
    scrollAreaTo(flickable_, y);
    if (!areaFocused) handFocusOn();
    // An area already at the end the key goes to leaves the key to the area around it.
    return std::abs(contentY() - from) >= kScrollSlack;
}

// A scroll view steps its area by a tenth on Up and Down that no item took, which would carry the
// area away from the focused control the keys went to; the control keeps its place in view.
bool FocusScroller::holdsArrowKey(const QKeyEvent& event) const {
    if (event.key() != Qt::Key_Up && event.key() != Qt::Key_Down) return false;
    QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    return focused && holds(focused);
}

bool FocusScroller::passArrowOn(QQuickItem* from, int key) {
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    FocusScroller* follower = areas().value(areaAround(from));
    return follower && follower->scrollByArrow(key);
}

bool FocusScroller::scrollByArrow(int key) {
    if (!window_ || !scrollAreaTo(flickable_, contentY() + (key == Qt::Key_Down ? kLineStep : -kLineStep))) return false;
    handFocusOn();
    return true;
}

// The focus never stays on a control the keys just scrolled out of sight, nor goes on to another
// control, which the person did not choose and the next key would act on: the area takes it, as
// after a click on its blank space, and the next key goes on from there.
void FocusScroller::handFocusOn() {
    QQuickItem* focused = window_ ? window_->activeFocusItem() : nullptr;
    if (focused && holds(focused) && !inView(focused)) holdFocusItself();
}

// From an area that holds the focus itself, Tab goes to the first control that starts in or below
// the view, and Backtab to the last that ends in or above it; without one, the window's own order
// goes on.
bool FocusScroller::tabFromArea(bool forward) {
    const qreal viewTop = contentY();
    const qreal viewBottom = viewTop + flickable_->height();
    QQuickItem* target = nullptr;
    for (QQuickItem* stop : focusStops()) {
        const Span box = shownPart(stop);
        if (forward && box.top >= viewTop - kScrollSlack) {
            target = stop;
            break;
        }
        if (!forward && box.bottom <= viewBottom + kScrollSlack) target = stop;
    }
    if (!target) return false;
    target->forceActiveFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QQuickItem* FocusScroller::content() const {
    return flickable_ ? flickable_->property("contentItem").value<QQuickItem*>() : nullptr;
}

bool FocusScroller::holds(const QQuickItem* item) const {
    const QQuickItem* inside = content();
    if (!inside) return false;
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up == inside) return true;
    return false;
}

// Where the item lies in the area's content, less what a clipping item between them hides (a
// text inside a scrolling box of its own shows only the box's height of itself).
FocusScroller::Span FocusScroller::shownPart(QQuickItem* item) const {
    QQuickItem* inside = content();
    const QRectF whole = item->mapRectToItem(inside, QRectF(0, 0, item->width(), item->height()));
    Span span{whole.top(), whole.bottom()};
    for (QQuickItem* up = item->parentItem(); up && up != inside; up = up->parentItem()) {
        if (!up->clip()) continue;
        const QRectF view = up->mapRectToItem(inside, QRectF(0, 0, up->width(), up->height()));
        span.top = std::max(span.top, view.top());
        span.bottom = std::max(span.top, std::min(span.bottom, view.bottom()));
    }
    return span;
}

// Whether the item and its ring lie wholly in the area's view. At either end of the content the
// view's edge is the content's, and an item there counts as shown.
bool FocusScroller::inView(QQuickItem* item) const {
    const Span box = shownPart(item);
    const qreal viewTop = contentY();
    const qreal viewBottom = viewTop + flickable_->height();
    const qreal reachUp = viewTop <= topExtentOf(flickable_) + kScrollSlack ? 0 : kRingReach;
    const qreal reachDown = viewTop >= bottomExtentOf(flickable_) - kScrollSlack ? 0 : kRingReach;
    return box.top - reachUp >= viewTop - kScrollSlack && box.bottom + reachDown <= viewBottom + kScrollSlack;
}

// The area's Tab stops in Tab order. The chain goes through the area's descendants before
// anything after it, so the walk ends at the first stop outside.
std::vector<QQuickItem*> FocusScroller::focusStops() const {
    std::vector<QQuickItem*> stops;
    QQuickItem* item = flickable_;
    for (int step = 0; step < kMostStops; ++step) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == flickable_ || !holds(item)) break;
        if (std::find(stops.begin(), stops.end(), item) != stops.end()) break;
        stops.push_back(item);
    }
    return stops;
}

qreal FocusScroller::contentY() const { return flickable_->property("contentY").toReal(); }

}  // namespace vantrel
