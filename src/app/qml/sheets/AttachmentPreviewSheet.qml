import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Vantrel

// One proposal's attachment and the mail it came with, before its name is approved. `item` is a
// plain copy of the proposal taken when the sheet opened (originalName, sender, emailPreviewHTML,
// emailPreviewText, previewPath); the sheet only reads it.
Sheet {
    id: sheet
    objectName: "attachmentPreviewSheet"

    property var item: ({})
    readonly property string emailSection: AttachmentPreview.emailSection(item.emailPreviewHTML, item.emailPreviewText)
    readonly property bool showsPdf: AttachmentPreview.showsPdf(item.previewPath)

    preferredContentWidth: 760
    minimumWidth: 808
    minimumHeight: 480

    // Header: the file and its sender, and the close control.
    RowLayout {
        width: parent.width
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "attachmentName"
                Layout.fillWidth: true
                text: sheet.item.originalName || ""
                elide: Text.ElideMiddle
                font: Quarix.font(Quarix.interTight, Font.DemiBold, 15)
                color: Quarix.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "attachmentSender"
                Layout.fillWidth: true
                text: sheet.item.sender || ""
                elide: Text.ElideRight
                font: Quarix.font(Quarix.inter, Font.Normal, 12)
                color: Quarix.textMuted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        QuarixButton {
            objectName: "closeButton"
            text: "Close"
            variant: "ghost"
            size: "md"
            onClicked: sheet.dismiss()
        }
    }

    // The mail: rendered HTML, or else its plain text.
    Column {
        objectName: "emailSection"
        visible: sheet.emailSection !== ""
        width: parent.width
        spacing: 8

        Text {
            objectName: "emailContentTitle"
            text: "Email content"
            font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
            color: Quarix.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        Loader {
            width: parent.width
            active: sheet.emailSection === "html"
            visible: active
            sourceComponent: SunkenWell {
                radius: 8
                width: parent ? parent.width : 0
                // The mail is laid out off the window's thread: a spinner until it comes, a
                // message when it cannot be shown, and a line under a mail too long to show whole.
                Item {
                    implicitHeight: htmlPreview.implicitHeight + (cutNote.visible ? cutNote.height : 0)

                    EmailHTMLPreview {
                        id: htmlPreview
                        objectName: "emailHTMLPreview"
                        width: parent.width
                        height: implicitHeight
                        html: sheet.item.emailPreviewHTML || ""
                        Accessible.role: Accessible.Document
                        Accessible.name: "Email content"
                    }
                    // A part of the mail that no helper could draw says so wherever it is seen.
                    Repeater {
                        model: htmlPreview.undrawnBands
                        Rectangle {
                            objectName: "emailHTMLUndrawnBand"
                            y: modelData.y
                            width: modelData.width
                            height: modelData.height
                            color: Quarix.bgSunken
                            Repeater {
                                model: Math.max(1, Math.floor(parent.height / 512))
                                Text {
                                    objectName: "emailHTMLUndrawnNote"
                                    y: index * 512
                                    width: parent.width
                                    padding: 12
                                    wrapMode: Text.Wrap
                                    horizontalAlignment: Text.AlignHCenter
                                    text: "This part of the email can't be previewed."
                                    font: Quarix.font(Quarix.inter, Font.Normal, 12)
                                    color: Quarix.textMuted
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }
                            }
                        }
                    }
                    BusyIndicator {
                        objectName: "emailHTMLBusy"
                        anchors.horizontalCenter: htmlPreview.horizontalCenter
                        y: (htmlPreview.minimumHeight - height) / 2
                        running: htmlPreview.busy
                        visible: running
                        Accessible.name: "Loading email content"
                    }
                    Text {
                        objectName: "emailHTMLFailed"
                        anchors.horizontalCenter: htmlPreview.horizontalCenter
                        y: (htmlPreview.minimumHeight - height) / 2
                        visible: htmlPreview.failed
                        text: "Can't preview attachment"
                        font: Quarix.font(Quarix.interTight, Font.DemiBold, 13)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Text {
                        id: cutNote
                        objectName: "emailHTMLCut"
                        anchors.top: htmlPreview.bottom
                        width: parent.width
                        visible: htmlPreview.cut
                        padding: 12
                        wrapMode: Text.Wrap
                        text: "The rest of this email is too long to preview."
                        font: Quarix.font(Quarix.inter, Font.Normal, 12)
                        color: Quarix.textMuted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }

        Loader {
            width: parent.width
            active: sheet.emailSection === "text"
            visible: active
            sourceComponent: SunkenWell {
                id: textWell
                radius: 8
                width: parent ? parent.width : 0
                SelectableText {
                    objectName: "emailTextPreview"
                    plainText: sheet.item.emailPreviewText || ""
                    ringAround: textWell
                    ringRadius: textWell.radius
                    padding: 12
                    font: Quarix.font(Quarix.inter, Font.Normal, 12)
                    color: Quarix.textMuted
                    Accessible.role: Accessible.EditableText
                    Accessible.name: "Email content"
                }
            }
        }
    }

    // The attachment: its PDF pages, or a panel saying there is nothing to preview.
    Item {
        objectName: "attachmentArea"
        width: Math.max(parent.width, 760)
        height: 640

        Loader {
            anchors.fill: parent
            active: sheet.showsPdf
            sourceComponent: PDFPreviewContainer {
                objectName: "pdfPreview"
                path: sheet.item.previewPath || ""
            }
        }

        Column {
            objectName: "previewUnavailable"
            visible: !sheet.showsPdf
            anchors.centerIn: parent
            spacing: 12

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: Quarix.glyph("doc.text.magnifyingglass")
                font.family: Quarix.icons
                font.pixelSize: 48
                color: Quarix.textFaint
                Accessible.ignored: true
            }
            Text {
                objectName: "previewUnavailableTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Can't preview attachment"
                font: Quarix.font(Quarix.interTight, Font.Bold, 17)
                color: Quarix.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
