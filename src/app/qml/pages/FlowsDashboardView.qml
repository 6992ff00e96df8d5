import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The flows page: how many workflows and folders there are, installing a package, the library, four
// totals and the latest runs of every workflow.
ScrollView {
    id: page
    objectName: "flowsPage"
    contentWidth: availableWidth
    // The column's own size plus the 32 of padding above and below it.
    contentHeight: blocks.implicitHeight + 64
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    // Nothing here scrolls sideways. The style's sideways bar would stay along the foot unseen,
    // taking the clicks meant for what shows under it: none at all.
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    FlowsPageTotals {
        id: totals
        store: Store
    }

    FocusFollower {
        flickable: page.contentItem
    }

    // The newest runs the store lists, read again whenever it publishes them. Only the recent rows
    // come from them: the totals count every recorded run.
    readonly property int listedCount: {
        Store.auditEntries
        return Store.auditEntries.rowCount()
    }
    readonly property int recentCount: FlowScreenRules.shownRowCount(listedCount, FlowScreenRules.recentActivityLimit)
    readonly property var recentIDs: {
        Store.auditEntries
        const ids = []
        for (let i = 0; i < recentCount; ++i) ids.push(Store.auditEntries.get(i).id)
        return ids
    }

    // The dialog picks one file or none; the installer checks the file and reports on the error line,
    // or shows the installed workflow's page, which then takes the focus.
    function installWorkflow() {
        const picked = DesktopServices.pickPackageFile(FlowScreenRules.packageExtension)
        const url = FlowScreenRules.packageToInstall(picked === "" ? [] : [picked])
        if (url === undefined) return
        KeyboardFocus.leadOn(page)
        Store.installWorkflowPackage(url)
    }

    ColumnLayout {
        id: blocks
        width: page.availableWidth - 64
        x: 32
        y: 32
        spacing: 24

        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            HeaderBlock {
                objectName: "flowsHeader"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                title: "Flows"
                subtitle: Shell.libraryLoaded ? totals.subtitle : ""
            }
            QuarixButton {
                objectName: "installWorkflowButton"
                Layout.alignment: Qt.AlignBottom
                text: "Install Workflow"
                leadingSymbol: "square.and.arrow.down"
                variant: "accent"
                size: "md"
                Accessible.name: text
                onClicked: page.installWorkflow()
            }
        }

        SectionCard {
            objectName: "flowLibraryCard"
            Layout.fillWidth: true
            title: "Flow Library"
            subtitle: "Installed workflows"

            FlowLibraryManagerView {
                objectName: "flowLibrary"
                Layout.fillWidth: true
            }
        }

        StatsGridView {
            objectName: "flowsStats"
            Layout.fillWidth: true
            items: [
                { title: "Total flow runs", value: String(totals.totalRuns), systemImage: "calendar.badge.clock" },
                { title: "Minutes saved", value: String(Store.totalMinutesSaved),
                  systemImage: "chart.line.uptrend.xyaxis" },
                { title: "LLM spend (month)", value: totals.costThisMonth, systemImage: "brain.head.profile" },
                { title: "Monthly budget cap", value: totals.budgetCap,
                  systemImage: "gauge.with.dots.needle.67percent" }
            ]
        }

        SectionCard {
            objectName: "recentActivityCard"
            Layout.fillWidth: true
            title: "Recent activity"
            subtitle: "Most recent runs across flows"

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                Repeater {
                    id: recentRows
                    objectName: "recentActivityRows"
                    model: page.recentCount

                    ColumnLayout {
                        id: recentRow
                        required property int index
                        readonly property var entry: {
                            Store.auditEntries
                            return Store.auditEntries.get(index)
                        }

                        objectName: "recentActivityRow" + index
                        Layout.fillWidth: true
                        spacing: 0

                        AuditRow {
                            Layout.fillWidth: true
                            entry: recentRow.entry
                            showsDisclosure: false
                        }
                        Rectangle {
                            objectName: "recentActivityDivider"
                            Layout.fillWidth: true
                            Layout.preferredHeight: 1
                            visible: FlowScreenRules.showsDividerAfter(page.recentIDs, recentRow.index)
                            color: Quarix.border
                        }
                    }
                }
            }
        }
    }
}
