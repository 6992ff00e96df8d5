#pragma once

#include <Qt>

namespace vantrel {

// Keys that only modify another key or a click (Shift held for a shift-click) say nothing about
// whether the person is using the keyboard, nor about the control the keys go to.
inline bool isModifierOnlyKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_CapsLock: return true;
        default: return false;
    }
}

}  // namespace vantrel
