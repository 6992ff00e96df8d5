#pragma once

#include <QQuickItem>

namespace vantrel {

// Whether `item` lies in a popup (a menu, a sheet, a dialog): the focus that goes there comes back
// to the window's content when the popup closes.
inline bool isInsidePopup(const QQuickItem* item) {
    for (const QQuickItem* up = item; up; up = up->parentItem())
        if (up->inherits("QQuickPopupItem")) return true;
    return false;
}

}  // namespace vantrel
