import QtQuick
import Vantrel

// The step's type, role and whichever of capabilities, error behaviour and manual time it has, two
// equal columns filled row by row; a card left out leaves no gap.
Grid {
    id: grid

    property var step: ({})
    readonly property var cards: FlowSettingsRules.stepMetaCards(step)
    readonly property real cellWidth: Math.max(10, (width - columnSpacing) / 2)

    columns: 2
    columnSpacing: 8
    rowSpacing: 12

    Repeater {
        model: grid.cards
        StepMetaCard {
            required property var modelData
            objectName: "metaCard-" + modelData.label
            width: grid.cellWidth
            label: modelData.label
            value: modelData.value
        }
    }
}
