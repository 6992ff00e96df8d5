import QtQuick
import QtQuick.Templates as T
import Vantrel

// A text field with a rounded border, at least 32 high, and no placeholder. Set Accessible.name to
// its label. Without the focus it shows the start of a text too long for it, as a person reads it;
// with the focus it follows the cursor. Qt 6.4 goes on drawing the text where the cursor had
// scrolled it when following is merely turned off, so the field follows the cursor home first,
// then stops following and puts the cursor back where it was.
T.TextField {
    id: field

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(32, contentHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    font: Quarix.font(Quarix.inter, Font.Normal, 13)
    color: Quarix.textPrimary
    selectionColor: Quarix.accentTint
    selectedTextColor: Quarix.textPrimary
    selectByMouse: true
    autoScroll: false
    onActiveFocusChanged: {
        if (activeFocus) {
            autoScroll = true
            return
        }
        const caret = cursorPosition
        cursorPosition = 0
        autoScroll = false
        cursorPosition = caret
    }
    verticalAlignment: TextInput.AlignVCenter
    Accessible.role: Accessible.EditableText

    background: Rectangle {
        objectName: "fieldBackground"
        radius: 6
        color: Quarix.bgRaised
        border.width: 1
        border.color: field.activeFocus ? Quarix.borderStrong : Quarix.border

        FocusRing {
            objectName: "focusRing"
            shown: field.activeFocus
            controlRadius: 6
        }
    }
}
