import QtQuick
import QtQuick.Controls
import Tarnbolt.DesignKit
import "qrc:/tarnbolt/tools"

// The "Active Routines" page: the background jobs running now, then the
// routines on a schedule, and the link to make or edit routines.
Column {
    id: root

    // The height the popover has for the page, and the one it asks for:
    // where it is shorter, the header and footer stay and the list between
    // them gives up the difference.
    property real availableHeight: Infinity
    readonly property real naturalHeight: pageHeader.height + 380 + pageFooter.height

    required property QtObject presenter
    required property QtObject jobs
    readonly property color secondary: Brand.tint(Brand.white, 0.6)

    PageHeader {
        id: pageHeader
        width: parent.width
        title: qsTr("Active Routines")
        onBack: root.presenter.showPage("home")
    }
    ScrollView {
        width: parent.width
        height: Math.min(380, Math.max(96, root.availableHeight - pageHeader.height - pageFooter.height))
        contentWidth: width
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        Column {
            x: 14
            y: 14
            width: root.width - 28
            spacing: 18
            BackgroundJobsSection {
                objectName: "jobsSection"
                width: parent.width
                state: root.jobs
            }
            Column {
                width: parent.width
                spacing: 8
                Text {
                    x: 4
                    text: qsTr("On a schedule")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: root.secondary
                }
                SectionSlot {
                    objectName: "scheduledRoutines"
                    width: parent.width
                    sections: root.presenter.sections
                    place: "scheduledRoutines"
                    actions: root.presenter
                    standIn: Component {
                        Item {
                            implicitHeight: emptyText.implicitHeight
                            Text {
                                id: emptyText
                                objectName: "noRoutines"
                                x: 4
                                width: parent.width - 8
                                text: qsTr("None yet. Have Tarnbolt do something every day or week, like tidying Downloads on Fridays.")
                                font.pixelSize: 12
                                wrapMode: Text.WordWrap
                                color: root.secondary
                            }
                        }
                    }
                }
            }
            Item { width: 1; height: 14 }
        }
    }
    Item {
        id: pageFooter
        width: parent.width
        height: 10 + 24 + 10
        Rectangle { width: parent.width; height: 1; color: Brand.tint(Brand.white, 0.08) }
        FooterLink {
            objectName: "manageRoutines"
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            symbol: "plus.circle.fill"
            title: root.presenter.manageRoutinesTitle
            onAction: root.presenter.showScheduled()
        }
    }
}
