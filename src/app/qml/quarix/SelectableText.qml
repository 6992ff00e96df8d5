import QtQuick
import Vantrel

// A plain text to read, select and copy, however long it is. Give it `plainText`, never `text`:
// its lines are gathered into paragraphs (GroupedLines), so that a selection step costs the same
// in a megabyte as in a few lines, and its selection is drawn afresh as it changes
// (SelectionRedraw). A drag selects only what it shows and, held past the edge of the area around
// it, scrolls that area (SelectionAutoScroll); after a click the keys scroll the area, or with
// Shift extend the selection (SelectableTextKeys). Once a key is pressed its focus shows as a ring
// round `ringAround`.
TextEdit {
    id: selectable

    // The text as it comes.
    property string plainText
    // What the focus ring goes round: the text, or the box that holds it.
    property Item ringAround: selectable
    property real ringRadius: 0

    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    selectionColor: Quarix.accentTint
    selectedTextColor: Quarix.textPrimary
    Accessible.readOnly: true

    GroupedLines { target: selectable; text: selectable.plainText }
    SelectionRedraw { target: selectable }
    SelectionAutoScroll { target: selectable }
    SelectableTextKeys { target: selectable }

    FocusRing {
        parent: selectable.ringAround
        controlRadius: selectable.ringRadius
        shown: selectable.activeFocus
    }
}
