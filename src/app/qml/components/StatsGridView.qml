import QtQuick
import QtQuick.Layouts
import Vantrel

// Statistic tiles in as many equal columns of at least 170 as the width allows, 12 apart. `items`
// is a list of { title, value, systemImage }; tiles are keyed by position, so equal items all show.
Item {
    id: grid

    property var items: []
    readonly property int columns: fittingColumns
    readonly property real tileWidth: Math.max(0, (width - (columns - 1) * 12) / columns)

    // The column count follows the width one event later: a layout that sets the width ignores
    // the height change that a new count brings while it is still arranging its items.
    property int fittingColumns: 1
    function updateColumns() {
        fittingColumns = ComponentRules.statsGridColumns(width)
    }
    onWidthChanged: Qt.callLater(updateColumns)
    Component.onCompleted: updateColumns()

    implicitWidth: 170
    implicitHeight: tiles.implicitHeight

    Grid {
        id: tiles
        objectName: "statsGrid"
        width: grid.width
        columns: grid.columns
        columnSpacing: 12
        rowSpacing: 12

        Repeater {
            objectName: "statsTiles"
            model: grid.items ? grid.items.length : 0

            Card {
                required property int index
                readonly property var item: grid.items[index] || ({})

                objectName: "statTile" + index
                width: grid.tileWidth
                radius: 12

                Item {
                    implicitWidth: tile.implicitWidth + 32
                    implicitHeight: tile.implicitHeight + 32

                    ColumnLayout {
                        id: tile
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 8

                        Item {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 32
                            Rectangle {
                                anchors.fill: parent
                                radius: 8
                                color: Quarix.withOpacity(Quarix.accentTint, 0.7)
                            }
                            Text {
                                anchors.centerIn: parent
                                text: Quarix.glyph(item.systemImage || "")
                                font.family: Quarix.icons
                                font.pixelSize: 16
                                color: Quarix.signal
                                Accessible.ignored: true
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            StatValueText {
                                objectName: "statValue"
                                Layout.fillWidth: true
                                value: item.value || ""
                            }
                            Text {
                                objectName: "statTitle"
                                Layout.fillWidth: true
                                text: item.title || ""
                                font: Quarix.font(Quarix.inter, Font.Normal, 12)
                                color: Quarix.textMuted
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                Accessible.ignored: text === ""
                            }
                        }
                    }
                }
            }
        }
    }
}
