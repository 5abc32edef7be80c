import QtQuick

// The first row of every island body and card: `leading` at the left end
// and `trailing` at the right end, at least `spacing` apart (the notch sits
// between them), `height` tall with both centred vertically.
Item {
    id: root

    property real spacing: 0
    property alias leading: leadingSlot.data
    property alias trailing: trailingSlot.data

    implicitWidth: leadingSlot.width + spacing + trailingSlot.width
    implicitHeight: height

    Item {
        id: leadingSlot
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Item {
        id: trailingSlot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
