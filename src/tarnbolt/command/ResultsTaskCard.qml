import QtQuick
import "qrc:/tarnbolt/results" as Results

// The menu-bar popover's card of the running or finished request: the
// results side view, embedded (the popover draws the card's rounded frame
// around it). `state` is the ResultsTaskCard.
Item {
    id: root

    required property QtObject state
    property QtObject actions: null

    implicitHeight: 340

    Results.ResultsSideView {
        objectName: "taskCardResults"
        anchors.fill: parent
        presenter: root.state.presenter
        formPresenter: root.state.formPresenter
        formView: root.state.formView
        embedded: true
        dark: true
    }
}
