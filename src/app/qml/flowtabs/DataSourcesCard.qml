import QtQuick
import QtQuick.Layouts
import Vantrel

// Where a workflow's data comes from and goes to, as the store summarises it. Read-only.
SectionCard {
    id: card

    // [label, value] pairs, in order.
    property var rows: []

    title: "Data sources"
    subtitle: "Primary settings extracted from the design"

    FormLikeRows {
        objectName: "dataSourceRows"
        Layout.fillWidth: true
        rows: card.rows
    }
}
