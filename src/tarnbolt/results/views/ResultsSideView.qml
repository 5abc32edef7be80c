import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The panel that presents the one request running or just finished: the
// header (badge, title, the request, close), one body section chosen by the
// state (activity, result or status), the routine suggestion and the footer
// (undo, Done, "Repeat…", Copy). Standalone it draws its own 340 pt panel,
// rounded on the left; `embedded` leaves frame and background to its host.
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    property bool dark: true
    // The form fill's own result view and its view model, given by the host.
    property url formView
    property QtObject formPresenter: null
    property bool embedded: false
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary
    readonly property color hairline: dark ? Brand.tint(Brand.white, 0.08) : Brand.tint(Brand.black, 0.07)

    implicitWidth: 340
    implicitHeight: 460

    // The panel: a window of its own beside the prompt panel's, all four
    // corners rounded at 20.
    Item {
        objectName: "panelChrome"
        visible: !root.embedded
        anchors.fill: parent
        Rectangle {
            width: parent.width
            height: parent.height
            radius: 20
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Brand.tint(theme.sidePanelGradient[0], 0.97) }
                GradientStop { position: 1; color: Brand.tint(theme.sidePanelGradient[1], 0.97) }
            }
            border.width: 1
            border.color: root.dark ? Brand.tint(Brand.white, 0.12) : Brand.tint(Brand.black, 0.08)
        }
    }

    component FooterButton: Item {
        id: button
        property string label
        property string symbol
        property color tint: root.secondary
        property bool compact: false
        property string help
        property bool usable: true
        // Whether the row holds it (the row measures what it holds).
        property bool present: true
        visible: present
        signal tap()
        implicitWidth: row.implicitWidth + (compact ? 18 : 24)
        width: implicitWidth
        height: 28
        opacity: usable ? 1 : 0.6
        Rectangle { anchors.fill: parent; radius: height / 2; color: Brand.tint(root.fg, 0.07) }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 5
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: button.symbol; pixelSize: 11; font.weight: Font.DemiBold; color: button.tint }
            Text {
                objectName: "text"
                visible: !button.compact
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                font.pixelSize: 12
                font.weight: Font.Medium
                color: button.tint
            }
        }
        MouseArea {
            id: mouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: button.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: if (button.usable) button.tap()
        }
        TBFocusable {
            controlRadius: button.height / 2
            active: button.usable
            onActivated: button.tap()
        }
        TBToolTip {
            shown: mouse.containsMouse && button.help.length > 0
            text: button.help
        }
        Accessible.role: Accessible.Button
        Accessible.name: button.label.length > 0 ? button.label : button.help
        Accessible.description: button.help
        Accessible.onPressAction: if (button.usable) button.tap()
    }

    component DoneButton: Item {
        property bool present: true
        visible: present
        implicitWidth: doneRow.implicitWidth + 28
        width: implicitWidth
        height: 28
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.lighter(Brand.doneGreen, 1.15) }
                GradientStop { position: 1; color: Brand.doneGreen }
            }
        }
        Row {
            id: doneRow
            anchors.centerIn: parent
            spacing: 5
            Symbol { anchors.verticalCenter: parent.verticalCenter; name: "checkmark"; pixelSize: 11; font.weight: Font.Bold; color: "white" }
            Text { objectName: "text"; anchors.verticalCenter: parent.verticalCenter; text: qsTr("Done"); font.pixelSize: 12; font.weight: Font.DemiBold; color: "white" }
        }
        MouseArea { id: doneMouse; anchors.fill: parent; hoverEnabled: true; cursorShape: Qt.PointingHandCursor; onClicked: root.presenter.closeResults() }
        TBFocusable { controlRadius: 14; onActivated: root.presenter.closeResults() }
        TBToolTip {
            shown: doneMouse.containsMouse
            text: qsTr("Done")
        }
        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Done")
        Accessible.onPressAction: root.presenter.closeResults()
    }

    component FooterRow: Row {
        id: footerRow
        property bool compact: false
        property real available: 0
        spacing: 8
        function undoTint(name) {
            return name === "green" ? Brand.successGreen : name === "red" ? Brand.alertRed : root.secondary
        }
        FooterButton {
            objectName: "undoButton"
            present: root.presenter.showsUndo
            compact: footerRow.compact
            label: root.presenter.undoLabel
            symbol: root.presenter.undoIcon
            tint: footerRow.undoTint(root.presenter.undoColor)
            usable: root.presenter.undoEnabled
            help: root.presenter.undoTooltip
            onTap: root.presenter.undo()
        }
        Item {
            // The flexible space: what the buttons leave.
            width: Math.max(0, footerRow.available - footerRow.fixedWidth)
            height: 1
        }
        DoneButton { objectName: "doneButton"; present: root.presenter.showsDone }
        FooterButton {
            objectName: "repeatButton"
            present: root.presenter.canRepeat
            compact: footerRow.compact
            label: qsTr("Repeat…")
            symbol: "arrow.triangle.2.circlepath"
            tint: Brand.violet
            help: qsTr("Run this on a schedule")
            onTap: root.presenter.repeat()
        }
        FooterButton {
            objectName: "copyButton"
            present: root.presenter.copyText.length > 0
            compact: footerRow.compact
            label: root.presenter.copied ? qsTr("Copied") : qsTr("Copy")
            symbol: root.presenter.copied ? "checkmark" : "doc.on.doc"
            tint: root.presenter.copied ? Brand.successGreen : root.secondary
            help: qsTr("Copy the result")
            onTap: root.presenter.copy()
        }
        // The width of the shown buttons and the gaps between the row's items.
        readonly property real fixedWidth: {
            let total = 0
            let shown = 0
            for (let i = 0; i < children.length; ++i) {
                const child = children[i]
                if (child.present !== true)
                    continue
                total += child.implicitWidth
                shown += 1
            }
            return total + spacing * shown
        }
    }

    Column {
        id: column
        anchors.fill: parent

        // Header.
        Item {
            id: header
            objectName: "resultsHeader"
            width: parent.width
            height: Math.max(34, titles.implicitHeight + 1) + 18 + 14
            ResultStatusBadge {
                id: badge
                objectName: "statusBadge"
                x: 18
                y: 18
                kind: root.presenter.headerKind
            }
            Column {
                id: titles
                anchors.left: badge.right
                anchors.leftMargin: 12
                anchors.right: stop.visible ? stop.left : close.left
                anchors.rightMargin: 8
                y: 19
                spacing: 2
                Text {
                    objectName: "resultTitle"
                    width: parent.width
                    text: root.presenter.resultTitle
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: root.fg
                }
                Text {
                    objectName: "resultSubtitle"
                    visible: text.length > 0
                    width: parent.width
                    text: root.presenter.subtitle
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 12
                    color: root.secondary
                    HoverHandler { id: subtitleHover }
                    TBToolTip {
                        shown: subtitleHover.hovered
                        text: root.presenter.subtitleTooltip
                    }
                }
            }
            // Stop while the request runs, as in the other views. In the
            // popover's card, whose close would change nothing mid-run, Stop
            // stands in its place.
            TBIconButton {
                id: stop
                objectName: "stopButton"
                visible: root.presenter.canStop
                anchors.right: close.visible ? close.left : parent.right
                anchors.rightMargin: close.visible ? 6 : 18
                y: 18
                systemName: "stop.fill"
                help: qsTr("Stop")
                size: 24
                foreground: Brand.red
                onAction: root.presenter.stop()
            }
            TBIconButton {
                id: close
                objectName: "closeButton"
                visible: !(root.embedded && root.presenter.canStop)
                anchors.right: parent.right
                anchors.rightMargin: 18
                y: 18
                systemName: "xmark"
                help: qsTr("Close")
                size: 24
                foreground: root.fg
                onAction: root.presenter.closeResults()
            }
        }
        Rectangle { width: parent.width; height: 1; color: root.hairline }

        // Body.
        Item {
            id: body
            width: parent.width
            height: Math.max(0, root.height - header.height - 1 - (nudge.visible ? nudge.height : 0) - (footer.visible ? footer.height : 0))

            AgentActivityView {
                objectName: "agentActivity"
                visible: root.presenter.bodySection === "activity"
                anchors.fill: parent
                presenter: root.presenter
                dark: root.dark
            }

            Flickable {
                objectName: "resultSection"
                visible: root.presenter.bodySection === "result"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: resultStack.implicitHeight + 24
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                Column {
                    id: resultStack
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    AnswerFactsList {
                        objectName: "resultFacts"
                        visible: facts.length > 0
                        width: parent.width
                        facts: root.presenter.resultFacts
                        labelWidth: 104
                        dark: root.dark
                    }
                    Item {
                        objectName: "summaryCard"
                        visible: root.presenter.resultFacts.length === 0
                        width: parent.width
                        height: visible ? summaryColumn.implicitHeight + 24 : 0
                        Rectangle {
                            anchors.fill: parent
                            radius: 8
                            color: root.dark ? Brand.tint(Brand.white, 0.07) : Brand.tint(Brand.white, 0.3)
                            border.width: 1
                            border.color: root.dark ? Brand.tint(Brand.white, 0.12) : Brand.tint(Brand.black, 0.08)
                        }
                        Column {
                            id: summaryColumn
                            x: 12
                            y: 12
                            width: parent.width - 24
                            spacing: 6
                            Repeater {
                                model: root.presenter.summaryRows
                                Text {
                                    objectName: "summaryRow_" + index
                                    width: summaryColumn.width
                                    text: modelData
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Brand.tint(root.fg, 0.82)
                                }
                            }
                        }
                    }
                }
            }

            Loader {
                id: formSection
                objectName: "formSection"
                visible: root.presenter.bodySection === "form"
                anchors.fill: parent
                function load() {
                    if (root.formPresenter && root.formView.toString().length > 0)
                        formSection.setSource(root.formView, { "presenter": root.formPresenter, "dark": root.dark })
                }
                Component.onCompleted: load()
                Connections {
                    target: root
                    function onFormPresenterChanged() { formSection.load() }
                    function onFormViewChanged() { formSection.load() }
                }
                Binding { target: formSection.item; property: "dark"; value: root.dark; when: formSection.item !== null }
            }

            Column {
                objectName: "statusSection"
                visible: root.presenter.bodySection === "status"
                anchors.centerIn: parent
                width: parent.width
                spacing: 12
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: root.presenter.statusIcon
                    pixelSize: 26
                    font.weight: Font.Light
                    color: root.secondary
                }
                Text {
                    objectName: "statusLabel"
                    x: 20
                    width: parent.width - 40
                    horizontalAlignment: Text.AlignHCenter
                    text: root.presenter.statusLabel
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: root.secondary
                }
            }
        }

        // The routine suggestion.
        Item {
            id: nudge
            objectName: "routineNudge"
            visible: opacity > 0
            opacity: root.presenter.showsNudge ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
            width: parent.width
            height: nudgeText.implicitHeight + 20
            Rectangle { anchors.fill: parent; color: Brand.tint(Brand.violet, 0.07) }
            Rectangle { width: parent.width; height: 1; color: root.hairline }
            Symbol {
                id: nudgeIcon
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "calendar.badge.clock"
                pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.violet
            }
            Text {
                id: nudgeText
                anchors.left: nudgeIcon.right
                anchors.leftMargin: 8
                anchors.right: setUp.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("You've run this 3 times. Make it a routine?")
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: root.fg
            }
            Text {
                id: setUp
                objectName: "nudgeSetUp"
                anchors.right: nudgeClose.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Set up")
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Brand.violet
                MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: root.presenter.setUpNudge() }
            }
            Symbol {
                id: nudgeClose
                objectName: "nudgeDismiss"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "xmark"
                pixelSize: 9
                font.weight: Font.Bold
                color: root.secondary
                MouseArea { id: nudgeCloseMouse; anchors.fill: parent; anchors.margins: -4; hoverEnabled: true; onClicked: root.presenter.dismissNudge() }
                TBToolTip {
                    shown: nudgeCloseMouse.containsMouse
                    delay: 0
                    text: qsTr("Not now")
                }
            }
        }

        // The footer: the full row when it fits, else the compact one.
        Item {
            id: footer
            objectName: "resultsFooter"
            visible: root.presenter.showsFooter
            width: parent.width
            height: 28 + 24
            readonly property real available: width - 32
            Rectangle { width: parent.width; height: 1; color: root.hairline }
            FooterRow {
                id: fullRow
                objectName: "footerRow"
                x: 16
                y: 12
                available: footer.available
                compact: false
                visible: fixedWidth <= footer.available
            }
            FooterRow {
                objectName: "compactFooterRow"
                x: 16
                y: 12
                available: footer.available
                compact: true
                visible: !fullRow.visible
            }
        }
    }
}
