import QtQuick
import QtQuick.Layouts
import Vantrel

// Which models the workflow uses: its default and per-step choices when it has LLM steps, else the
// routes its data takes.
SectionCard {
    id: card

    property var flow: ({})
    readonly property bool hasLLMSteps: (flow.llmSteps || []).length > 0
    readonly property var routes: flow.routes || []

    title: "LLM routing"
    subtitle: hasLLMSteps ? "Default model and per-step overrides" : "provider routes"

    ColumnLayout {
        objectName: "routeRows"
        visible: !card.hasLLMSteps
        Layout.fillWidth: true
        spacing: 12

        // Keyed by position: a route's id is new at every rebuild of the workflow.
        Repeater {
            model: card.hasLLMSteps ? 0 : card.routes.length

            RowLayout {
                id: route
                required property int index
                readonly property var entry: card.routes[index] || ({})

                objectName: "routeRow" + index
                Layout.fillWidth: true
                spacing: 8

                Text {
                    objectName: "routeRole"
                    Layout.preferredWidth: 130
                    Layout.alignment: Qt.AlignTop
                    text: route.entry.role || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Quarix.font(Quarix.inter, Font.DemiBold, 13)
                    color: Quarix.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        objectName: "routeProvider"
                        Layout.fillWidth: true
                        text: route.entry.provider || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Quarix.font(Quarix.inter, Font.Medium, 13)
                        color: Quarix.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        objectName: "routeNote"
                        Layout.fillWidth: true
                        text: route.entry.note || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Quarix.font(Quarix.inter, Font.Normal, 11)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text === ""
                    }
                }
            }
        }
    }

    Loader {
        objectName: "routingSettingsLoader"
        Layout.fillWidth: true
        active: card.hasLLMSteps
        visible: active
        sourceComponent: WorkflowLLMSettings {
            objectName: "routingLLMSettings"
            flow: card.flow
        }
    }
}
