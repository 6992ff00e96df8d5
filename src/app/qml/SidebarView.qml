import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The leading column: the four pages, the library's folders with their workflows, and the brand
// at the foot, which stays put while the list above it scrolls. A click shows the row's page;
// Tab enters the list, Up and Down move, Enter or Space selects.
Rectangle {
    id: sidebar
    objectName: "sidebarView"
    color: Quarix.bgRaised

    SidebarModel {
        id: rows
        store: Store
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ListView {
            id: list
            objectName: "sidebarList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: rows
            topMargin: 40
            bottomMargin: 18
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: "Sidebar"

            ScrollBar.vertical: ScrollBar {
                objectName: "sidebarScrollBar"
                policy: ScrollBar.AsNeeded
            }

            // The keys entering the list land on the page shown, or on the first row, and show that
            // row wherever the list was scrolled since. A click leaves the list still: the row it
            // went to becomes the current one where it stands.
            onActiveFocusChanged: {
                if (!activeFocus || KeyboardFocus.pointerInUse)
                    return
                if (!rows.isSelectable(currentIndex))
                    currentIndex = rows.selectedRow >= 0 ? rows.selectedRow : rows.nextSelectableRow(-1, 1)
                revealCurrent()
            }
            // The keys go on from the page shown, however it came up: a row or a page's button
            // clicked, a run that brought its page up. The list stays where it is until a key
            // comes: a click never scrolls it.
            Connections {
                target: rows
                function onSelectedRowChanged() {
                    if (rows.selectedRow >= 0)
                        list.currentIndex = rows.selectedRow
                }
            }
            function revealCurrent() {
                if (currentIndex >= 0)
                    positionViewAtIndex(currentIndex, ListView.Contain)
            }
            function moveCurrent(step) {
                currentIndex = rows.nextSelectableRow(currentIndex, step)
                revealCurrent()
            }
            // Home and End go to the first and the last row that opens a page, and show the list's
            // end with it.
            function moveToEnd(step) {
                const row = rows.nextSelectableRow(step < 0 ? -1 : count, -step)
                if (!rows.isSelectable(row))
                    return
                currentIndex = row
                if (step < 0)
                    positionViewAtBeginning()
                else
                    positionViewAtEnd()
            }
            // Any key shows the row it acts on, wherever the wheel or a smaller window moved the
            // list since.
            FocusFollower {
                flickable: list
                ownKeys: true
            }
            Keys.onUpPressed: moveCurrent(-1)
            Keys.onDownPressed: moveCurrent(1)
            Keys.onPressed: (event) => {
                if (event.modifiers & ~Qt.KeypadModifier) return
                if (event.key === Qt.Key_Home) moveToEnd(-1)
                else if (event.key === Qt.Key_End) moveToEnd(1)
                else return
                event.accepted = true
            }
            Keys.onReturnPressed: rows.activate(currentIndex)
            Keys.onEnterPressed: rows.activate(currentIndex)
            Keys.onSpacePressed: rows.activate(currentIndex)

            delegate: Item {
                id: line

                required property int index
                required property string kind
                required property string itemName
                required property string title
                required property string symbol
                required property string tag
                required property int count
                required property bool isSelected

                objectName: itemName
                width: ListView.view.width
                // The gap above each line gives the column its rhythm: 6 between pages and rows,
                // 8 + 16 above the heading, 8 above the first folder and 10 between folders.
                readonly property real gapAbove: {
                    if (index === 0) return 0
                    if (kind === "heading") return 24
                    if (kind === "section") return rows.kindAt(index - 1) === "heading" ? 8 : 10
                    return 6
                }
                height: gapAbove + content.height

                Loader {
                    id: content
                    x: 14
                    y: line.gapAbove
                    width: line.width - 28
                    sourceComponent: line.kind === "heading" ? headingLine
                                   : line.kind === "section" ? sectionLine
                                   : line.kind === "emptySection" ? emptyLine
                                   : itemLine
                }

                Component {
                    id: headingLine
                    Item {
                        implicitHeight: heading.implicitHeight
                        Eyebrow {
                            id: heading
                            x: 8
                            width: parent.width - 16
                            text: line.title
                            elide: Text.ElideRight
                        }
                    }
                }

                Component {
                    id: sectionLine
                    Item {
                        implicitHeight: sectionRow.implicitHeight
                        RowLayout {
                            id: sectionRow
                            x: 10
                            width: parent.width - 20
                            spacing: 6
                            Text {
                                objectName: line.itemName + "-icon"
                                text: Quarix.glyph(line.symbol)
                                font.family: Quarix.icons
                                font.pixelSize: 12
                                color: Quarix.textMuted
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: line.itemName + "-name"
                                text: line.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                                font: Quarix.font(Quarix.mono, Font.DemiBold, 10)
                                color: Quarix.textMuted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                            }
                            Text {
                                objectName: line.itemName + "-count"
                                text: line.count
                                font: Quarix.font(Quarix.mono, Font.Normal, 10)
                                color: Quarix.textMuted
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text + (line.count === 1 ? " flow" : " flows")
                            }
                        }
                    }
                }

                Component {
                    id: emptyLine
                    Item {
                        implicitHeight: empty.implicitHeight + 8
                        Text {
                            id: empty
                            objectName: line.itemName + "-text"
                            x: 10
                            y: 4
                            text: line.title
                            font: Quarix.font(Quarix.inter, Font.Normal, 11)
                            color: Quarix.textMuted
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }

                Component {
                    id: itemLine
                    AbstractButton {
                        id: button
                        // The list takes the keyboard; its rows are clicked, not tabbed to.
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 8
                        bottomPadding: 8
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        Accessible.role: Accessible.Button
                        Accessible.name: line.tag.length > 0 ? line.title + ", " + line.tag : line.title
                        Accessible.checkable: true
                        Accessible.checked: line.isSelected
                        // A click on the page shown changes no page, but the keys go on from it.
                        onClicked: {
                            list.currentIndex = line.index
                            rows.activate(line.index)
                        }

                        readonly property color ink: line.isSelected ? Quarix.signal : Quarix.ink

                        background: Rectangle {
                            radius: 8
                            color: line.isSelected ? Quarix.accentTint : "transparent"
                            // Inside the row's bounds, so that a row flush with the list's edge
                            // shows its ring whole. The keys ring the row they act on.
                            FocusRing {
                                objectName: "sidebarRowFocusRing"
                                anchors.margins: 0
                                shown: list.activeFocus && list.currentIndex === line.index
                                controlRadius: 8 - Quarix.focusRingWidth - 1
                            }
                        }

                        // The name comes first: a tag that would cut it goes under it instead.
                        contentItem: GridLayout {
                            id: itemRow
                            columnSpacing: 10
                            rowSpacing: 4
                            readonly property bool tagBelow: tag.visible &&
                                icon.Layout.preferredWidth + title.implicitWidth + tag.implicitWidth +
                                2 * columnSpacing > width

                            Text {
                                id: icon
                                text: Quarix.glyph(line.symbol)
                                font.family: Quarix.icons
                                font.pixelSize: 16
                                color: button.ink
                                horizontalAlignment: Text.AlignHCenter
                                Layout.row: 0
                                Layout.column: 0
                                Layout.preferredWidth: 18
                                Accessible.ignored: true
                            }
                            Text {
                                id: title
                                objectName: line.itemName + "-name"
                                text: line.title
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                Layout.row: 0
                                Layout.column: 1
                                Layout.fillWidth: true
                                font: Quarix.font(Quarix.inter, Font.Medium, 13)
                                color: button.ink
                            }
                            Rectangle {
                                id: tag
                                objectName: line.itemName + "-tag"
                                visible: line.tag.length > 0
                                Layout.row: itemRow.tagBelow ? 1 : 0
                                Layout.column: itemRow.tagBelow ? 1 : 2
                                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                                implicitWidth: tagText.implicitWidth + 12
                                implicitHeight: tagText.implicitHeight + 6
                                radius: height / 2
                                color: Quarix.alpha(Quarix.warning, 0.14)
                                Text {
                                    id: tagText
                                    anchors.centerIn: parent
                                    text: line.tag
                                    font: Quarix.font(Quarix.mono, Font.DemiBold, 9)
                                    color: Quarix.warning
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "sidebarBrand"
            Layout.fillWidth: true
            implicitHeight: brandRow.implicitHeight + 24
            color: Quarix.bgRaised

            RowLayout {
                id: brandRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                VantrelMark {
                    size: 34
                    variant: VantrelMark.Light
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Vantrel"
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        text: "Vantrel"
                        font: Quarix.font(Quarix.interTight, Font.Bold, 14)
                        color: Quarix.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        text: "local-first AI tools"
                        font: Quarix.font(Quarix.inter, Font.Normal, 12)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
