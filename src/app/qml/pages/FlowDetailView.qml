import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// A workflow's own page: who it is and what can be done with it, its input files, and three tabs.
// The whole page takes a dropped file as the input of a new run. The root view keeps the page (and
// its tab) while the selection moves between workflows, and makes it anew, on Overview, otherwise.
Item {
    id: page
    objectName: "flowDetailPage"

    // The store's selected flow (a map of its fields).
    property var flow: ({})
    // 0 Overview, 1 Settings, 2 History.
    property int selectedTab: 0

    readonly property var runtimeInputFileSettings: (flow.folderSettings || []).filter(setting => setting.kind === "file")
    readonly property bool acceptsInputFiles: RuntimeInputRules.acceptsDrop(flow, true)
    // True while a file drag this page takes hovers over it.
    readonly property bool isInputFileDropTargeted: acceptsInputFiles && dropArea.containsDrag

    function runNow() {
        KeyboardFocus.leadOn(page)
        Store.startRun(flow.id, "Manual", true)
    }

    // Another workflow's page opens at its top, header first, not where the last one was left;
    // the store's republishes of the same workflow leave the page where it is.
    // Not a binding: it must still hold the last workflow when the handler compares.
    property string scrolledFlowID
    Component.onCompleted: scrolledFlowID = flow.id || ""
    onFlowChanged: {
        const id = flow.id || ""
        if (id === scrolledFlowID) return
        scrolledFlowID = id
        const area = scroller.contentItem
        area.contentY = area.originY - area.topMargin
    }

    ScrollView {
        id: scroller
        objectName: "flowDetailScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        // The column's own size plus the 32 of padding above and below it.
        contentHeight: column.implicitHeight + 64
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        // Nothing here scrolls sideways. The style's sideways bar would stay along the foot unseen,
        // taking the clicks meant for what shows under it: none at all.
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        FocusFollower {
            flickable: scroller.contentItem
        }

        ColumnLayout {
            id: column
            width: scroller.availableWidth - 64
            x: 32
            y: 32
            spacing: 24

            RowLayout {
                objectName: "flowDetailHeader"
                Layout.fillWidth: true
                spacing: 14

                Rectangle {
                    objectName: "flowIconTile"
                    Layout.preferredWidth: 58
                    Layout.preferredHeight: 58
                    Layout.alignment: Qt.AlignTop
                    radius: 20
                    color: Quarix.accentTint

                    Text {
                        anchors.centerIn: parent
                        text: Quarix.glyph(page.flow.symbol || "")
                        font.family: Quarix.icons
                        font.pixelSize: 25
                        color: Quarix.signal
                        Accessible.ignored: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4

                    Text {
                        objectName: "flowTitle"
                        Layout.fillWidth: true
                        text: page.flow.name || ""
                        elide: Text.ElideRight
                        font.family: Quarix.interTight
                        font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
                        font.pixelSize: 30
                        font.letterSpacing: -0.5
                        color: Quarix.textPrimary
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Text {
                        objectName: "flowMetaLine"
                        Layout.fillWidth: true
                        text: FlowScreenRules.flowMetaLine(page.flow.id || "", page.flow.version || "",
                                                           page.flow.statusLabel || "")
                        elide: Text.ElideRight
                        font: Quarix.font(Quarix.mono, Font.Normal, 12)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    NetworkBadge {
                        objectName: "flowNetworkBadge"
                        visible: label !== ""
                        label: FlowScreenRules.networkBadgeLabel(page.flow.requiresNetwork === true,
                                                                 page.flow.networkStepCount || 0)
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignTop
                    spacing: 10

                    // Always on: workflows cannot be switched off yet, and flipping it changes nothing.
                    QuarixSwitch {
                        objectName: "flowEnabledSwitch"
                        Layout.alignment: Qt.AlignVCenter
                        checked: true
                        onCheckedChanged: if (!checked) checked = true
                        Accessible.name: qsTr("%1 enabled").arg(page.flow.name || "")
                    }
                    QuarixButton {
                        objectName: "removeFlowButton"
                        Layout.alignment: Qt.AlignVCenter
                        visible: page.flow.isRemovable === true
                        text: "Remove"
                        variant: "danger"
                        size: "md"
                        Accessible.name: qsTr("Remove %1").arg(page.flow.name || "")
                        onClicked: {
                            KeyboardFocus.leadOn(page)
                            Store.uninstallWorkflow(page.flow.id)
                        }
                    }
                    QuarixButton {
                        objectName: "runNowButton"
                        Layout.alignment: Qt.AlignVCenter
                        text: "Run now"
                        variant: "accent"
                        size: "md"
                        enabled: page.flow.isRunnable === true
                        Accessible.name: qsTr("Run %1 now").arg(page.flow.name || "")
                        onClicked: page.runNow()
                    }
                }
            }

            RuntimeInputFileDropBanner {
                objectName: "inputFileBanner"
                Layout.fillWidth: true
                visible: page.acceptsInputFiles
                settings: page.runtimeInputFileSettings
                isTargeted: page.isInputFileDropTargeted
            }

            RowLayout {
                objectName: "flowTabs"
                Layout.maximumWidth: 320
                Layout.preferredWidth: 320
                spacing: 0

                Repeater {
                    model: ["Overview", "Settings", "History"]

                    Button {
                        id: segment
                        required property string modelData
                        required property int index

                        objectName: "tab" + modelData
                        // Three equal segments.
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: modelData
                        checkable: true
                        checked: page.selectedTab === index
                        focusPolicy: Qt.StrongFocus
                        hoverEnabled: true
                        padding: 6
                        Accessible.role: Accessible.PageTab
                        Accessible.name: text
                        // Always the page's tab: a click on the chosen one leaves it chosen.
                        onClicked: {
                            page.selectedTab = index
                            checked = Qt.binding(() => page.selectedTab === segment.index)
                        }
                        Keys.onReturnPressed: segment.clicked()
                        Keys.onEnterPressed: segment.clicked()

                        contentItem: Text {
                            text: segment.text
                            font: Quarix.font(Quarix.interTight, segment.checked ? Font.DemiBold : Font.Normal, 13)
                            color: segment.checked ? Quarix.textPrimary : Quarix.textMuted
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }
                        background: Rectangle {
                            color: segment.checked ? Quarix.bgRaised : (segment.hovered ? Quarix.border : Quarix.bgSunken)
                            border.width: 1
                            border.color: Quarix.border
                            radius: 6

                            FocusRing {
                                shown: segment.activeFocus
                                controlRadius: 6
                            }
                        }
                    }
                }
            }

            Loader {
                id: tabContent
                objectName: "flowTabContent"
                Layout.fillWidth: true
                sourceComponent: page.selectedTab === 0 ? overviewTab
                                 : page.selectedTab === 1 ? settingsTab : historyTab
            }
        }
    }

    // Over the whole page, header, banner and tabs included. It takes no clicks.
    DropArea {
        id: dropArea
        objectName: "flowDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]

        onEntered: (drag) => {
            if (!page.acceptsInputFiles) drag.accepted = false
        }
        onDropped: (drop) => {
            if (!page.acceptsInputFiles || drop.urls.length === 0) {
                drop.accepted = false
                return
            }
            // One file starts one run: the first item counts and the rest are ignored.
            drop.acceptProposedAction()
            const url = RuntimeInputRules.fileURL(drop.urls[0])
            if (url === undefined) {
                Store.lastErrorMessage = "Couldn't read the dropped file."
                return
            }
            // The run starts once the drop has returned, for the workflow the drop was made on.
            const flowID = page.flow.id
            Qt.callLater(() => {
                KeyboardFocus.leadOn(page)
                Store.startRun(flowID, "Manual", true, url)
            })
        }
    }

    Component {
        id: overviewTab
        FlowOverviewPanel {
            objectName: "overviewTab"
            flow: page.flow
            runNow: page.runNow
        }
    }
    Component {
        id: settingsTab
        FlowSettingsPanel {
            objectName: "settingsTab"
            flow: page.flow
        }
    }
    Component {
        id: historyTab
        FlowHistoryPanel {
            objectName: "historyTab"
            flow: page.flow
            viewHeight: scroller.height
        }
    }
}
