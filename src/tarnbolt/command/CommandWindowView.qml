import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit

// The compact command window: the request field with the logo, run button
// (or the running pulse) and close button; the suggestions; the result area;
// and a footer of key hints. `presenter` is the command window presenter,
// `appModel` the shared model (the field edits its prompt).
Item {
    id: root
    Theme { id: theme; isDark: root.dark }

    required property QtObject presenter
    required property QtObject appModel
    // The system's scheme, used when the appearance setting follows it.
    property bool systemDark: true
    readonly property bool dark: appModel.appearance === "dark" || (appModel.appearance !== "light" && systemDark)
    readonly property color fg: dark ? "white" : "black"
    readonly property color secondary: theme.textSecondary
    readonly property color hairline: theme.hairline
    readonly property color runningGreen: Brand.runningGreen

    width: 640
    implicitWidth: 640
    implicitHeight: header.height + middle.contentHeight + footer.height

    Connections {
        target: root.presenter
        function onFocusRequested(onShowing) {
            // Shortly after showing, a control the user has already tabbed
            // to keeps the keyboard. (While a request runs the field is
            // disabled and could not take it anyway: it would only knock the
            // keyboard off Allow, say.)
            const holder = root.Window.activeFocusItem
            if (onShowing && holder && holder !== root.Window.contentItem && holder !== field)
                return
            field.forceActiveFocus()
            if (root.appModel.promptKept)
                field.selectAll()
        }
    }
    // The text of a request that ended stays selected: typing replaces it.
    Connections {
        target: root.appModel
        function onPromptKeptChanged() { if (root.appModel.promptKept) field.selectAll() }
    }

    // The window's tinted background and its border. No shadow: the window
    // is the size of the panel, so a shadow below it would be cut off at the
    // window's edges and only show as dark squares in its bottom corners.
    Rectangle {
        anchors.fill: parent
        radius: 20
        color: Brand.tint(theme.panelSurface, 0.95)
        border.width: 0.5
        border.color: Brand.tint(root.fg, root.dark ? 0.14 : 0.10)
    }

    component FooterHint: Row {
        property string keys
        property string label
        spacing: 6
        TBShortcutKeys { anchors.verticalCenter: parent.verticalCenter; display: parent.keys; prominent: false; foreground: root.fg }
        Text { anchors.verticalCenter: parent.verticalCenter; text: parent.label; font.pixelSize: 12; color: root.secondary }
    }

    // The prompt row at the top, the footer of key hints below the list; the
    // suggestions and the result between them scroll where the window is
    // shorter than they want (a small screen at a large scale): the footer
    // always shows.
    Column {
        id: header
        width: parent.width

        // Prompt row.
        Item {
            width: parent.width
            height: 18 + 32 + 18
            LogoBadge {
                id: logo
                objectName: "logoBadge"
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
            }
            TextField {
                id: field
                objectName: "promptField"
                anchors.left: logo.right
                anchors.leftMargin: 12
                anchors.right: trailing.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                background: null
                padding: 0
                font.pixelSize: 20
                color: root.fg
                placeholderText: root.presenter.placeholder
                placeholderTextColor: root.secondary
                enabled: root.presenter.promptEditable
                Accessible.name: qsTr("Request")
                Accessible.description: root.presenter.placeholder
                text: root.appModel.prompt
                onTextEdited: root.appModel.prompt = text
                // The chosen suggestion is read out; the keyboard stays here.
                Keys.onUpPressed: {
                    root.presenter.moveUp()
                    DesignKit.announceChosen(rows.itemAt(root.presenter.selectedIndex))
                }
                Keys.onDownPressed: {
                    root.presenter.moveDown()
                    DesignKit.announceChosen(rows.itemAt(root.presenter.selectedIndex))
                }
                Keys.onReturnPressed: root.presenter.submitCurrent()
                Keys.onEnterPressed: root.presenter.submitCurrent()
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 18
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                RunningPulseIndicator {
                    objectName: "pulse"
                    visible: root.presenter.showsPulse
                    anchors.verticalCenter: parent.verticalCenter
                    green: root.runningGreen
                }
                Item {
                    objectName: "runButton"
                    visible: !root.presenter.showsPulse
                    enabled: root.presenter.runEnabled
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    opacity: enabled ? 1 : 0.4
                    GradientFill { anchors.centerIn: parent; width: 24; height: 24; radius: 12; colors: Brand.runGradient }
                    Symbol { anchors.centerIn: parent; name: "arrow.right"; pixelSize: 16; font.weight: Font.Bold; color: "white" }
                    MouseArea { anchors.fill: parent; onClicked: root.presenter.submitCurrent() }
                }
                TBIconButton {
                    objectName: "closeButton"
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: "xmark"
                    help: qsTr("Close the command bar")
                    size: 26
                    foreground: root.fg
                    onAction: root.presenter.closeRequested()
                }
            }
            RunningHeaderProgressBar {
                objectName: "progressBar"
                visible: root.presenter.showsPulse
                x: 18
                width: parent.width - 36
                anchors.bottom: parent.bottom
                green: root.runningGreen
            }
        }
        Rectangle { width: parent.width; height: 1; color: root.hairline }
    }

    Flickable {
        id: middle
        objectName: "listScroller"
        y: header.height
        width: parent.width
        height: footer.y - y
        contentWidth: width
        contentHeight: middleColumn.implicitHeight
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: middle.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Column {
            id: middleColumn
            width: parent.width

            // Suggestions.
            Column {
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Suggestions")
                x: 8
                width: parent.width - 16
                topPadding: 8
                bottomPadding: 8
                spacing: 2
                Text {
                    objectName: "suggestionsHeading"
                    leftPadding: 12
                    topPadding: 4
                    bottomPadding: 4
                    text: qsTr("Suggestions")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: root.secondary
                }
                Repeater {
                    id: rows
                    model: root.presenter.actions
                    CommandActionRow {
                        objectName: "suggestion_" + index
                        width: parent.width
                        symbol: modelData.symbol
                        tint: modelData.tint
                        label: modelData.label
                        isSelected: index === root.presenter.selectedIndex
                        dark: root.dark
                        onHovered: root.presenter.hoverRow(index)
                        onRun: root.presenter.runAction(index)
                    }
                }
            }

            // Result.
            Column {
                objectName: "resultSection"
                visible: root.presenter.showsResult
                width: parent.width
                Rectangle { width: parent.width; height: 1; color: Brand.tint(root.fg, 0.08) }
                Rectangle {
                    width: parent.width
                    height: resultArea.implicitHeight + 24
                    color: Brand.tint(Brand.white, root.dark ? 0.07 : 0.18)
                    ResultAreaView {
                        id: resultArea
                        objectName: "resultArea"
                        x: 16
                        y: 12
                        width: parent.width - 32
                        presenter: root.presenter
                        dark: root.dark
                    }
                }
                Rectangle {
                    visible: root.presenter.detailsListVisible
                    width: parent.width
                    height: 1
                    color: Brand.tint(root.fg, 0.06)
                }
                ScrollView {
                    objectName: "detailsList"
                    visible: root.presenter.detailsListVisible
                    width: parent.width
                    height: Math.min(260, details.implicitHeight)
                    clip: true
                    Column {
                        id: details
                        width: root.width
                        padding: 8
                        spacing: 3
                        Repeater {
                            model: root.presenter.detailsListVisible ? root.presenter.detailRows : []
                            Rectangle {
                                width: root.width - 16
                                height: lineText.implicitHeight + 10
                                radius: 7
                                color: Brand.tint(root.fg, 0.04)
                                Symbol {
                                    x: 8
                                    y: 5
                                    width: 14
                                    name: modelData.icon
                                    pixelSize: 12
                                    color: modelData.color
                                }
                                Text {
                                    id: lineText
                                    x: 28
                                    y: 5
                                    width: parent.width - 38
                                    text: modelData.text
                                    wrapMode: Text.Wrap
                                    font.family: "monospace"
                                    font.pixelSize: 12
                                    color: Brand.tint(root.fg, 0.85)
                                }
                            }
                        }
                        Text {
                            objectName: "hiddenLines"
                            visible: text.length > 0
                            leftPadding: 10
                            topPadding: 5
                            bottomPadding: 5
                            text: root.presenter.hiddenLinesText
                            font.family: "monospace"
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: root.secondary
                        }
                    }
                }
            }

        }
    }
    // The selected suggestion scrolls into sight as ↑ and ↓ move it.
    readonly property int selectedRow: presenter.selectedIndex
    onSelectedRowChanged: {
        const row = rows.itemAt(selectedRow)
        if (row)
            DesignKit.showInView(row)
    }

    // Footer: right below the list, or at the window's bottom edge when the
    // list scrolls.
    Column {
        id: footer
        y: Math.min(header.height + middle.contentHeight, root.height - height)
        width: parent.width
        Rectangle { width: parent.width; height: 1; color: root.hairline }
        Item {
            width: parent.width
            height: 10 + 20 + 10
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                FooterHint { keys: "↑+↓"; label: qsTr("Navigate") }
                FooterHint { keys: DesignKit.returnKey; label: qsTr("Run") }
                FooterHint { keys: DesignKit.escapeKey; label: qsTr("Close") }
            }
            TBShortcutKeys {
                objectName: "hotKey"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                display: root.presenter.shortcutName
                prominent: false
                foreground: root.fg
            }
        }
    }
}
