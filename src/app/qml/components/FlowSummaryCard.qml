import QtQuick
import QtQuick.Layouts
import Vantrel

// The tile of one workflow: symbol, name, identifier and version, status, description, three facts
// and "View" / "Run now". A file dropped onto a runnable workflow that takes an input file starts a
// run with it. The card holds no store: its user hands it the actions.
Item {
    id: card

    // A workflow summary: id, name, version, description, symbol, statusLabel, lastRun, nextRun,
    // totalMinutesSaved, requiresNetwork, isRunnable and folderSettings (maps with a "kind").
    property var flow: ({})
    // "View" and "Run now"; each leads on to another page, which takes the focus.
    property var open: undefined
    property var run: undefined
    // Called with a dropped file's URL, after the drop has been taken; absent: no drops.
    property var runWithInputFileURL: undefined

    readonly property bool acceptsRuntimeInputDrop:
        RuntimeInputRules.acceptsDrop(flow, typeof runWithInputFileURL === "function")
    // True while a drag this card would take hovers over it.
    readonly property bool isInputFileDropTargeted: acceptsRuntimeInputDrop && dropArea.containsDrag

    function leadTo(action) {
        if (typeof action !== "function") return
        KeyboardFocus.leadOn(card)
        action()
    }

    implicitWidth: chrome.implicitWidth
    implicitHeight: chrome.implicitHeight

    Card {
        id: chrome
        objectName: "flowCardChrome"
        anchors.fill: parent
        radius: 12

        Item {
            implicitWidth: Math.max(header.implicitWidth, footer.implicitWidth) + 32
            implicitHeight: rows.implicitHeight + 32

            // A column, not a column layout: the description's height follows the width it wraps
            // at, and a positioner always sums the heights its rows have now.
            Column {
                id: rows
                anchors.fill: parent
                anchors.margins: 16
                spacing: 12

                RowLayout {
                    id: header
                    width: parent.width
                    spacing: 12

                    Rectangle {
                        objectName: "flowSymbolTile"
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        Layout.alignment: Qt.AlignTop
                        radius: 8
                        color: Quarix.bgSunken

                        Text {
                            anchors.centerIn: parent
                            text: Quarix.glyph(card.flow.symbol || "")
                            color: Quarix.signal
                            font.family: Quarix.icons
                            font.pixelSize: 19
                            Accessible.ignored: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 2

                        Text {
                            objectName: "flowName"
                            Layout.fillWidth: true
                            text: card.flow.name || ""
                            elide: Text.ElideRight
                            color: Quarix.textPrimary
                            font.family: Quarix.interTight
                            font.weight: Quarix.faceWeight(Quarix.interTight, Font.DemiBold)
                            font.pixelSize: 15
                            Accessible.name: text
                        }
                        Text {
                            objectName: "flowIdentity"
                            Layout.fillWidth: true
                            text: (card.flow.id || "") + " \u00B7 v" + (card.flow.version || "")
                            elide: Text.ElideRight
                            color: Quarix.textMuted
                            font.family: Quarix.mono
                            font.weight: Quarix.faceWeight(Quarix.mono, Font.Normal)
                            font.pixelSize: 12
                            Accessible.name: text
                        }
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignTop
                        spacing: 4

                        NetworkBadge {
                            objectName: "flowNetworkBadge"
                            Layout.alignment: Qt.AlignVCenter
                            visible: card.flow.requiresNetwork === true
                            label: "Online required"
                        }
                        StatusBadge {
                            objectName: "flowStatusBadge"
                            Layout.alignment: Qt.AlignVCenter
                            status: card.flow.statusLabel || ""
                        }
                    }
                }

                Text {
                    objectName: "flowDescription"
                    width: parent.width
                    visible: text !== ""
                    text: card.flow.description || ""
                    wrapMode: Text.Wrap
                    color: Quarix.textMuted
                    font.family: Quarix.inter
                    font.weight: Quarix.faceWeight(Quarix.inter, Font.Normal)
                    font.pixelSize: 13
                    Accessible.name: text
                }

                RowLayout {
                    id: footer
                    width: parent.width
                    spacing: 24

                    RowLayout {
                        Layout.alignment: Qt.AlignBottom
                        spacing: 24

                        FlowMetaPill {
                            objectName: "lastRunPill"
                            label: "Last run"
                            value: card.flow.lastRun || ""
                        }
                        FlowMetaPill {
                            objectName: "minutesSavedPill"
                            label: "Minutes saved"
                            value: ComponentRules.minutesText(card.flow.totalMinutesSaved || 0)
                        }
                        FlowMetaPill {
                            objectName: "nextRunPill"
                            label: "Next run"
                            value: card.flow.nextRun || ""
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    RowLayout {
                        Layout.alignment: Qt.AlignBottom
                        spacing: 8

                        QuarixButton {
                            objectName: "viewButton"
                            text: "View"
                            variant: "secondary"
                            size: "md"
                            Accessible.name: qsTr("View %1").arg(card.flow.name || "")
                            onClicked: card.leadTo(card.open)
                        }
                        QuarixButton {
                            objectName: "runNowButton"
                            text: "Run now"
                            variant: "accent"
                            size: "md"
                            enabled: card.flow.isRunnable === true
                            Accessible.name: qsTr("Run %1 now").arg(card.flow.name || "")
                            onClicked: card.leadTo(card.run)
                        }
                    }
                }
            }
        }
    }

    // Dashed in points (6 on, 4 off); shown only while an accepted drag hovers.
    DashedOutline {
        objectName: "dropHighlight"
        anchors.fill: parent
        visible: card.isInputFileDropTargeted
        color: Quarix.signal
        lineWidth: 1.5
        radius: 8
        dash: 6
        gap: 4
    }

    DropArea {
        id: dropArea
        objectName: "flowCardDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]

        onEntered: (drag) => {
            if (!card.acceptsRuntimeInputDrop) drag.accepted = false
        }
        onDropped: (drop) => {
            const url = card.acceptsRuntimeInputDrop ? RuntimeInputRules.firstFileURL(drop.urls) : undefined
            if (url === undefined) {
                drop.accepted = false
                return
            }
            drop.acceptProposedAction()
            // The run starts once the drop has returned; a fresh function per drop, so that two
            // drops in one turn of the event loop are never folded into one call.
            const handler = card.runWithInputFileURL
            Qt.callLater(() => card.leadTo(() => handler(url)))
        }
    }
}
