import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vantrel

// The About dialog: the mark, the version and the licences of what ships inside.
Window {
    id: aboutDialog
    objectName: "aboutDialog"
    title: "Vantrel"
    width: 460
    height: 520
    minimumWidth: 460
    minimumHeight: 520
    visible: false
    modality: Qt.ApplicationModal
    color: Quarix.bgRaised

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 28
        spacing: 14

        VantrelMark {
            size: 96
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            Layout.alignment: Qt.AlignHCenter
            Accessible.role: Accessible.Graphic
            Accessible.name: "Vantrel"
        }
        Text {
            objectName: "aboutTitle"
            text: "Vantrel"
            Layout.alignment: Qt.AlignHCenter
            font: Quarix.font(Quarix.interTight, Font.Bold, 24)
            color: Quarix.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "aboutVersion"
            text: "Version " + Qt.application.version
            Layout.alignment: Qt.AlignHCenter
            font: Quarix.font(Quarix.mono, Font.Medium, 12)
            color: Quarix.textMuted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Eyebrow {
            text: "Licences"
            Layout.topMargin: 8
        }
        Text {
            objectName: "aboutLicences"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            lineHeight: 1.3
            font: Quarix.font(Quarix.inter, Font.Regular, 12)
            color: Quarix.textPrimary
            text: "Inter, Inter Tight and JetBrains Mono: SIL Open Font License 1.1.\n"
                + "Material Icons: Apache License 2.0.\n"
                + "Qt " + "6: GNU Lesser General Public License v3."
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            Layout.fillHeight: true
        }
        QuarixButton {
            id: closeButton
            objectName: "aboutCloseButton"
            text: "Close"
            variant: "primary"
            size: "md"
            Layout.alignment: Qt.AlignRight
            Accessible.name: text
            onClicked: aboutDialog.close()
        }
    }

    // Close is the dialog's only action, so Return presses it wherever the focus is; Escape and
    // Ctrl+W close the dialog as they close any other.
    Shortcut {
        objectName: "aboutDefaultShortcut"
        sequences: ["Return", "Enter"]
        onActivated: closeButton.clicked()
    }
    Shortcut {
        objectName: "aboutCloseShortcut"
        sequences: ["Escape", StandardKey.Close]
        onActivated: aboutDialog.close()
    }
}
