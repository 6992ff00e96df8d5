import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The main window's content: the sidebar and, beside it, the page the store's selection names,
// with the error banner at the top of the page's column; the page moves down while it shows. The
// page is chosen by the kind of selection only, so moving between two workflows (or two runs)
// keeps the page and hands it its new subject.
Rectangle {
    id: root
    objectName: "rootView"
    color: Quarix.bg

    // "home", "flows", "audit", "settings", "flowDetail" or "run".
    readonly property string page: Navigation.rootPage(Store.selection.name, Store.selectedFlow,
                                                        Store.selectedRunSession)
    // The room the error banner takes at the top of the window, which sheets keep free.
    readonly property real errorBannerRoom: errorOverlay.reservedHeight

    SplitView {
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: Rectangle {
            implicitWidth: 1
            color: Quarix.border
        }

        SidebarView {
            SplitView.preferredWidth: 250
            SplitView.minimumWidth: 220
        }

        Rectangle {
            id: detailColumn
            objectName: "detailColumn"
            SplitView.fillWidth: true
            color: Quarix.bg
            clip: true

            // First in the focus chain, as it is first on screen in the page's column: Tab reaches
            // it after the sidebar and before the page it lies over.
            ErrorBannerOverlay {
                id: errorOverlay
                objectName: "mainErrorOverlay"
                content: detail.item
            }

            Loader {
                id: detail
                objectName: "detailLoader"
                anchors.fill: parent
                anchors.topMargin: Math.max(24, errorOverlay.reservedHeight)
                sourceComponent: {
                    switch (root.page) {
                    case "flows": return flowsPage
                    case "audit": return auditPage
                    case "settings": return settingsPage
                    case "flowDetail": return flowDetailPage
                    case "run": return runPage
                    default: return homePage
                    }
                }
                // A page that replaces the one holding the focus (after "Run now", "View" or any
                // button that leads on) takes the focus on its first control, so that Tab goes on
                // from there and not from the sidebar.
                onLoaded: KeyboardFocus.passOn(detail, item)
            }
        }
    }

    Component {
        id: homePage
        HomeView {}
    }
    Component {
        id: flowsPage
        FlowsDashboardView {}
    }
    Component {
        id: auditPage
        AuditLogView {}
    }
    Component {
        id: flowDetailPage
        FlowDetailView {
            flow: Store.selectedFlow
        }
    }
    Component {
        id: runPage
        FlowRunExperienceView {
            session: Store.selectedRunSession
        }
    }
    // The main window's settings page; a page made anew starts on its App tab with its boxes closed.
    Component {
        id: settingsPage
        SettingsView {
            objectName: "settingsPage"
        }
    }
}
