import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The editor card of the open note, 270 × 260, always drawn light: the
// colour dots and three round buttons on top (checklist or text, delete,
// tuck away), the text or the checklist, and a footer line.
Item {
    id: root

    property var card
    readonly property color ink: Brand.tint(Brand.black, 0.82)

    width: 270
    height: 260

    // The shadow, 6 down and soft over 14: layers growing outwards, each
    // faintly dark. Without a compositing manager the panel's shape leaves
    // it out (the window cannot show what lies under it there).
    Repeater {
        model: 7
        Rectangle {
            required property int index
            readonly property real spread: 2 * (index + 1)
            x: -spread
            y: 6 - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: 16 + spread
            color: Brand.tint(Brand.black, 0.22 / 7)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: root.card ? root.card.cardColor : Brand.white
        border.width: 1
        border.color: Brand.tint(Brand.black, 0.06)
    }

    Column {
        anchors.fill: parent

        // Header: colour dots, space, three buttons.
        Item {
            id: header
            width: parent.width
            height: 11 + 24 + 6

            Row {
                x: 12
                y: 11
                height: 24
                spacing: 6
                Repeater {
                    model: root.card ? root.card.palette : []
                    delegate: Item {
                        required property var modelData
                        required property int index
                        width: 12
                        height: 24
                        Rectangle {
                            anchors.centerIn: parent
                            width: 17
                            height: 17
                            radius: 8.5
                            color: "transparent"
                            border.width: 1.5
                            border.color: root.card && root.card.colorIndex === index
                                          ? Brand.tint(Brand.black, 0.55) : "transparent"
                        }
                        Rectangle {
                            id: dot
                            anchors.centerIn: parent
                            width: 12
                            height: 12
                            radius: 6
                            color: modelData.tab
                        }
                        MouseArea {
                            id: dotMouse
                            anchors.fill: dot
                            hoverEnabled: true
                            onClicked: root.card.setColor(index)
                        }
                        TBFocusable {
                            anchors.fill: dot
                            anchors.margins: -2
                            controlRadius: 8
                            onActivated: root.card.setColor(index)
                        }
                        TBToolTip {
                            shown: dotMouse.containsMouse
                            bounds: root
                            text: modelData.name
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.name
                        Accessible.onPressAction: root.card.setColor(index)
                    }
                }
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 11
                spacing: 6
                CardButton {
                    objectName: "checklistButton"
                    symbol: root.card && root.card.isChecklist ? "text.alignleft" : "checklist"
                    help: root.card && root.card.isChecklist ? "Turn into text" : "Turn into a checklist"
                    tipBounds: root
                    onClicked: root.card.toggleChecklist()
                }
                CardButton {
                    armed: root.card ? root.card.confirmDelete : false
                    symbol: armed ? "trash.fill" : "trash"
                    help: armed ? "Click again to delete" : "Delete note"
                    tipBounds: root
                    onClicked: root.card.deleteClicked()
                }
                CardButton {
                    symbol: "chevron.right"
                    help: "Tuck away"
                    tipBounds: root
                    onClicked: root.card.tuckAway()
                }
            }
        }

        // Body.
        Item {
            width: parent.width
            height: root.height - header.height - footer.height

            // Text mode.
            ScrollView {
                id: textScroll
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 8
                visible: root.card && !root.card.isChecklist
                TextArea {
                    id: textArea
                    text: root.card ? root.card.text : ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    color: root.ink
                    selectionColor: Brand.tint(Brand.blue, 0.35)
                    selectedTextColor: root.ink
                    background: null
                    leftPadding: 5
                    rightPadding: 5
                    topPadding: 0
                    onTextChanged: if (root.card && text !== root.card.text) root.card.setText(text)
                    Keys.onEscapePressed: (event) => { event.accepted = false }
                    Keys.onPressed: (event) => FocusChain.moveOnTab(textArea, event)
                    Accessible.name: "Note"
                }
            }
            Text {
                x: 13
                y: 0
                visible: textScroll.visible && textArea.length === 0
                text: "Write something…"
                font.pixelSize: 14
                color: Brand.tint(Brand.black, 0.82 * 0.35)
            }

            // Checklist mode.
            Flickable {
                id: listScroll
                anchors.fill: parent
                visible: root.card && root.card.isChecklist
                clip: true
                contentWidth: width
                contentHeight: list.height + 8
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }

                Column {
                    id: list
                    x: 14
                    y: 4
                    width: listScroll.width - 28
                    spacing: 4

                    Repeater {
                        id: rows
                        model: root.card ? root.card.items : null
                        delegate: Row {
                            id: row
                            required property int index
                            required property string itemText
                            required property bool done
                            property alias field: field
                            width: list.width
                            spacing: 8
                            Symbol {
                                id: box
                                name: row.done ? "checkmark.circle.fill" : "circle"
                                pixelSize: 14 * 1.2
                                color: row.done && root.card ? root.card.tabColor : Brand.tint(Brand.black, 0.82 * 0.45)
                                height: field.implicitHeight
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: root.card.toggleItemDone(row.index)
                                }
                                TBFocusable {
                                    controlRadius: width / 2
                                    onActivated: root.card.toggleItemDone(row.index)
                                }
                                Accessible.role: Accessible.CheckBox
                                Accessible.checked: row.done
                                Accessible.onPressAction: root.card.toggleItemDone(row.index)
                            }
                            TextArea {
                                id: field
                                width: row.width - box.width - row.spacing
                                text: row.itemText
                                placeholderText: "Item"
                                placeholderTextColor: Brand.tint(Brand.black, 0.3)
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                font.pixelSize: 14
                                font.strikeout: row.done
                                color: row.done ? Brand.tint(Brand.black, 0.82 * 0.4) : root.ink
                                selectionColor: Brand.tint(Brand.blue, 0.35)
                                background: null
                                padding: 0
                                onTextChanged: if (text !== row.itemText) root.card.setItemText(row.index, text)
                                Keys.onReturnPressed: (event) => { root.card.addItemAfter(row.index) }
                                Keys.onEnterPressed: (event) => { root.card.addItemAfter(row.index) }
                                Keys.onEscapePressed: (event) => { event.accepted = false }
                                Keys.onPressed: (event) => FocusChain.moveOnTab(field, event)
                                Accessible.name: "Item"
                            }
                        }
                    }
                    Item { width: 1; height: 4 }
                    Item {
                        objectName: "addItem"
                        width: addRow.implicitWidth
                        height: addRow.implicitHeight
                        Row {
                            id: addRow
                            spacing: 4
                            Symbol {
                                name: "plus"
                                pixelSize: 12
                                font.weight: Font.Medium
                                color: Brand.tint(Brand.black, 0.82 * 0.5)
                            }
                            Text {
                                text: "Add item"
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Brand.tint(Brand.black, 0.82 * 0.5)
                            }
                        }
                        TapHandler { onTapped: root.card.addItemAfter(rows.count - 1) }
                        TBFocusable {
                            anchors.margins: -3
                            controlRadius: 6
                            onActivated: root.card.addItemAfter(rows.count - 1)
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "Add item"
                        Accessible.onPressAction: root.card.addItemAfter(rows.count - 1)
                    }
                }
            }
        }

        // Footer.
        Item {
            id: footer
            width: parent.width
            height: 9 + 14 + 9
            Text {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: root.card ? root.card.footer : ""
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Brand.tint(Brand.black, 0.82 * 0.4)
            }
        }
    }

    Connections {
        target: root.card
        function onFocusTextRequested() { textArea.forceActiveFocus() }
        function onFocusItemRequested(row) {
            const item = rows.itemAt(row)
            if (item)
                item.field.forceActiveFocus()
        }
    }

    component CardButton: Item {
        id: button
        property string symbol
        property string help
        property bool armed: false
        // The card: the panel is shaped to it without a compositor, so the tip stays on it.
        property Item tipBounds: null
        signal clicked()
        width: 24
        height: 24
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Brand.tint(Brand.black, 0.06)
        }
        Symbol {
            anchors.centerIn: parent
            name: button.symbol
            pixelSize: 11 * 1.2
            font.weight: Font.DemiBold
            color: button.armed ? Brand.alertRed : Brand.tint(Brand.black, 0.82 * 0.6)
        }
        MouseArea {
            id: buttonMouse
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
            // A quick second click (the delete button's confirmation) counts.
            onDoubleClicked: button.clicked()
        }
        TBFocusable {
            controlRadius: 12
            onActivated: button.clicked()
        }
        TBToolTip {
            shown: buttonMouse.containsMouse
            bounds: button.tipBounds
            text: button.help
        }
        Accessible.role: Accessible.Button
        Accessible.name: help
        Accessible.onPressAction: button.clicked()
    }
}
