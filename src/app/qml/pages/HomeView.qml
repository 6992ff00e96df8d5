import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The home page: a welcome with the way to the flows and the settings, the store's four totals,
// and a card for every installed workflow.
ScrollView {
    id: home
    objectName: "homePage"
    contentWidth: availableWidth
    // The column's own size plus the 32 of padding above and below it.
    contentHeight: blocks.implicitHeight + 64
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    // Nothing here scrolls sideways. The style's sideways bar would stay along the foot unseen,
    // taking the clicks meant for what shows under it: none at all.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    HomeTotals {
        id: totals
        store: Store
    }

    FocusFollower {
        flickable: home.contentItem
    }

    ColumnLayout {
        id: blocks
        width: home.availableWidth - 64
        x: 32
        y: 32
        spacing: 24

        // Welcome.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12

            VantrelMark {
                objectName: "homeMark"
                size: 72
                variant: VantrelMark.Light
                Layout.preferredWidth: 72
                Layout.preferredHeight: 72
                Accessible.role: Accessible.Graphic
                Accessible.name: "Vantrel"
            }
            Text {
                objectName: "homeTitle"
                text: "Welcome to Vantrel"
                font.family: Quarix.interTight
                font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
                font.pixelSize: 32
                font.letterSpacing: -0.6
                color: Quarix.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "homeDescription"
                text: "Set it up once and Vantrel automatically files Gmail invoices and receipts into the right folder. Everything runs locally — your data stays on this computer."
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.maximumWidth: 720
                font: Quarix.font(Quarix.inter, Font.Normal, 14)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            RowLayout {
                spacing: 12
                QuarixButton {
                    objectName: "goToFlowsButton"
                    text: "Go to Flows"
                    variant: "primary"
                    size: "md"
                    Accessible.name: text
                    onClicked: {
                        KeyboardFocus.leadOn(home)
                        Navigation.select(Store, "flows")
                    }
                }
                QuarixButton {
                    objectName: "checkSettingsButton"
                    text: "Check settings"
                    variant: "secondary"
                    size: "md"
                    Accessible.name: text
                    // The main window's own settings page, not the settings window.
                    onClicked: {
                        KeyboardFocus.leadOn(home)
                        Navigation.select(Store, "settings")
                    }
                }
            }
            Text {
                objectName: "homeRequirements"
                text: "About 3 minutes · requires Gmail authorization · requires an Anthropic API key"
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                font: Quarix.font(Quarix.mono, Font.Normal, 12)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The totals. Runs count this month's only; minutes and spend are totals over every run.
        StatsGridView {
            objectName: "homeStats"
            Layout.fillWidth: true
            items: [
                { title: "Runs this month", value: String(totals.runsThisMonth), systemImage: "bolt.fill" },
                { title: "Minutes saved", value: String(Store.totalMinutesSaved),
                  systemImage: "clock.arrow.trianglehead.counterclockwise.rotate.90" },
                { title: "LLM spend", value: Store.totalCost, systemImage: "dollarsign.circle" },
                { title: "Installed flows", value: Shell.libraryLoaded ? String(flowCards.count) : "\u2014",
                  systemImage: "shippingbox" }
            ]
        }

        // The list.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "homeListHeading"
                text: "Installed Flows"
                font.family: Quarix.interTight
                font.weight: Quarix.faceWeight(Quarix.interTight, Font.Bold)
                font.pixelSize: 14
                font.letterSpacing: -0.1
                color: Quarix.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Text {
            objectName: "noFlowsText"
            visible: flowCards.count === 0 && Shell.libraryLoaded
            text: "No flows yet"
            font: Quarix.font(Quarix.inter, Font.Normal, 14)
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        ColumnLayout {
            objectName: "flowCards"
            visible: flowCards.count > 0
            Layout.fillWidth: true
            spacing: 14
            Repeater {
                id: flowCards
                model: Store.flows
                // One card per workflow, keyed by its id in the store's model: a rebuild after a
                // recorded run updates the card in place, so focus and a drag over it survive.
                delegate: FlowSummaryCard {
                    id: card
                    required property var model
                    readonly property string flowID: model.id

                    objectName: "flowCard-" + flowID
                    Layout.fillWidth: true
                    flow: ({
                        id: model.id, name: model.name, version: model.version, description: model.description,
                        symbol: model.symbol, statusLabel: model.statusLabel, lastRun: model.lastRun,
                        nextRun: model.nextRun, totalMinutesSaved: model.totalMinutesSaved,
                        requiresNetwork: model.requiresNetwork, isRunnable: model.isRunnable,
                        folderSettings: model.folderSettings
                    })
                    open: function() { Store.openFlow(card.flowID) }
                    run: function() { Store.startRun(card.flowID, "Manual", true) }
                    runWithInputFileURL: function(url) { Store.startRun(card.flowID, "Manual", true, url) }
                }
            }
        }
    }
}
