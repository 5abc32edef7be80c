import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The outcome of a form fill: the summary pills, the nudges (next page, a
// browser setting, a CV, saving the answers) and the drafted answers to
// review, the fields that need the user and those filled.
Flickable {
    id: root

    required property QtObject presenter
    property bool dark: true
    readonly property color fg: dark ? Brand.white : Brand.black
    readonly property color secondary: Brand.tint(fg, 0.55)

    implicitHeight: column.implicitHeight + 32
    contentWidth: width
    contentHeight: column.implicitHeight + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    function tintOf(name) { return Brand.color(name) }

    component Pill: Item {
        id: pill
        property string label
        property string symbol
        property color tint
        implicitWidth: pillRow.implicitWidth + 16
        implicitHeight: 22
        Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(pill.tint, 0.13) }
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 4
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: pill.symbol; pixelSize: 9; font.weight: Font.Bold; color: pill.tint }
            Text { objectName: "pillText"; anchors.verticalCenter: parent.verticalCenter; text: pill.label; font.pixelSize: 11; font.weight: Font.DemiBold; color: pill.tint }
        }
    }

    component Nudge: Item {
        id: nudge
        property string symbol
        property color tint
        property string text
        property string button
        signal action()
        width: parent ? parent.width : 0
        implicitHeight: Math.max(26, nudgeText.implicitHeight) + 20
        Rectangle { anchors.fill: parent; radius: 12; color: Brand.tint(nudge.tint, 0.08) }
        TBIconTile {
            id: tile
            x: 10
            anchors.verticalCenter: parent.verticalCenter
            symbol: nudge.symbol
            tint: nudge.tint
            size: 26
        }
        Text {
            id: nudgeText
            objectName: "nudgeText"
            x: tile.x + tile.width + 10
            width: nudge.width - x - 10 - (nudgeButton.visible ? nudgeButton.implicitWidth + 14 : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: nudge.text
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Brand.tint(root.fg, 0.85)
        }
        Text {
            id: nudgeButton
            objectName: "nudgeButton"
            visible: nudge.button.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: nudge.button
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: nudge.tint
            Accessible.role: Accessible.Button
            Accessible.name: nudge.button
            MouseArea { anchors.fill: parent; anchors.margins: -4; cursorShape: Qt.PointingHandCursor; onClicked: nudge.action() }
        }
    }

    component SectionHeader: Column {
        property string title
        property string note
        spacing: 2
        Text { text: parent.title; font.pixelSize: 12; font.weight: Font.DemiBold; color: root.fg }
        Text {
            visible: parent.note.length > 0
            width: parent.width
            text: parent.note
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: root.secondary
        }
    }

    // A group of rows on one rounded background, divided by hairlines.
    component RowGroup: Item {
        id: group
        default property alias rows: groupColumn.data
        width: parent ? parent.width : 0
        implicitHeight: groupColumn.implicitHeight
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: root.dark ? Brand.tint(Brand.white, 0.05) : Brand.tint(Brand.black, 0.035)
        }
        Column {
            id: groupColumn
            width: parent.width
        }
    }

    // One row of a group: padded, with a divider below unless it is the last.
    component GroupRow: Item {
        id: groupRow
        property bool last: false
        default property alias content: holder.data
        property real contentHeight: 0
        width: parent ? parent.width : 0
        implicitHeight: contentHeight + 18 + (last ? 0 : 1)
        Item {
            id: holder
            x: 12
            y: 9
            width: groupRow.width - 24
            height: groupRow.contentHeight
        }
        Rectangle {
            objectName: "divider"
            visible: !groupRow.last
            x: 12
            y: groupRow.height - 1
            width: groupRow.width - 12
            height: 1
            color: root.dark ? Brand.tint(Brand.white, 0.08) : Brand.tint(Brand.black, 0.07)
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: root.width - 32
        spacing: 18

        Flow {
            objectName: "tally"
            width: parent.width
            spacing: 6
            Repeater {
                model: root.presenter.pills
                Pill { label: modelData.text; symbol: modelData.symbol; tint: root.tintOf(modelData.tint) }
            }
        }

        Nudge {
            objectName: "nextPageNudge"
            visible: root.presenter.showsNextPage
            symbol: "arrow.right.doc.on.clipboard"
            tint: Brand.green
            text: root.presenter.nextPageText
            button: qsTr("Next page")
            onAction: root.presenter.continueFill()
        }
        Nudge {
            objectName: "setupTipNudge"
            visible: root.presenter.setupTip.length > 0
            symbol: "gearshape"
            tint: Brand.orange
            text: root.presenter.setupTip
        }
        Nudge {
            objectName: "cautionNudge"
            visible: root.presenter.caution.length > 0
            symbol: "eye.slash.fill"
            tint: Brand.orange
            text: root.presenter.caution
        }
        Nudge {
            objectName: "profileNudge"
            visible: root.presenter.showsProfileNudge
            symbol: "doc.text"
            tint: Brand.blue
            text: qsTr("Add your CV so answers use your real experience.")
            button: qsTr("Add CV")
            onAction: root.presenter.addProfileDocument()
        }
        Nudge {
            objectName: "saveAnswersNudge"
            visible: root.presenter.showsSaveNudge
            symbol: "tray.and.arrow.down"
            tint: Brand.violet
            text: root.presenter.saveText
            button: root.presenter.showsSaveButton ? qsTr("Save answers") : ""
            onAction: root.presenter.saveAnswers()
        }

        Column {
            objectName: "draftsSection"
            visible: root.presenter.drafts.length > 0
            width: parent.width
            spacing: 8
            SectionHeader {
                width: parent.width
                title: qsTr("Review these answers")
                note: qsTr("Tarnbolt wrote these. Edit them in the form before you submit.")
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.presenter.drafts
                    DraftAnswerCard {
                        width: parent.width
                        presenter: root.presenter
                        label: modelData.label
                        value: modelData.value
                        dark: root.dark
                    }
                }
            }
        }

        Column {
            objectName: "needsYouSection"
            visible: root.presenter.needsYou.length > 0
            width: parent.width
            spacing: 8
            SectionHeader { width: parent.width; title: qsTr("Needs you") }
            RowGroup {
                Repeater {
                    model: root.presenter.needsYou
                    GroupRow {
                        objectName: "needsYouRow"
                        last: index === root.presenter.needsYou.length - 1
                        contentHeight: Math.max(needsColumn.implicitHeight, 22)
                        Rectangle {
                            width: 6
                            height: 6
                            radius: 3
                            y: needsLabel.y + needsLabel.baselineOffset - 5
                            color: Brand.orange
                        }
                        Column {
                            id: needsColumn
                            x: 14
                            width: parent.width - 14 - (needsChip.visible ? needsChip.width + 6 : 0)
                            spacing: 2
                            Text {
                                id: needsLabel
                                objectName: "needsLabel"
                                width: parent.width
                                text: modelData.label
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                font.weight: Font.Medium
                                color: root.fg
                            }
                            Text {
                                objectName: "needsNote"
                                width: parent.width
                                text: modelData.note !== "" ? modelData.note : (modelData.hasValue ? qsTr("Couldn't type this in. Copy it across.") : qsTr("Nothing in your details for this yet"))
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                color: root.secondary
                            }
                        }
                        CopyChip {
                            id: needsChip
                            objectName: "needsChip"
                            visible: modelData.hasValue
                            anchors.right: parent.right
                            presenter: root.presenter
                            text: modelData.value
                            dark: root.dark
                        }
                    }
                }
            }
        }

        Column {
            objectName: "filledSection"
            visible: root.presenter.filled.length > 0
            width: parent.width
            spacing: 8
            SectionHeader { width: parent.width; title: qsTr("Filled from your details") }
            RowGroup {
                Repeater {
                    model: root.presenter.filled
                    GroupRow {
                        objectName: "filledRow"
                        last: index === root.presenter.filled.length - 1
                        contentHeight: Math.max(filledLabel.implicitHeight, filledValue.height)
                        Text {
                            id: filledLabel
                            width: 104
                            text: modelData.label
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: root.secondary
                        }
                        TextEdit {
                            id: filledValue
                            objectName: "filledValue"
                            x: 116
                            y: filledLabel.baselineOffset - baselineOffset
                            width: parent.width - 116
                            height: Math.min(implicitHeight, 3 * valueLine.height)
                            clip: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            text: modelData.value
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: root.fg
                            TextMetrics { id: valueLine; font: filledValue.font; text: "Ag" }
                        }
                    }
                }
            }
        }
    }
}
