import QtQuick
import Tarnbolt.DesignKit
import Tarnbolt.Onboarding

// The third page: the Mac can be controlled from Telegram. A looping chat
// plays on a phone beside a Mac, and one line says whether an account is
// linked (linking itself lives in the settings).
Item {
    id: root

    TelegramPageState { id: pageState; objectName: "telegramState" }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width
        spacing: 22

        PageTitle {
            width: parent.width
            title: "Control your computer from Telegram."
            subtitle: "Message Tarnbolt from your phone, wherever you are. It does it on your computer, like magic."
        }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 760
            height: 330
            TelegramChatDemo {
                anchors.centerIn: parent
                request: "Play my Focus playlist"
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            bottomPadding: 12
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "paperplane.fill"
                pixelSize: 14
                color: Brand.blue
            }
            Text {
                objectName: "telegramStatus"
                anchors.verticalCenter: parent.verticalCenter
                text: pageState.statusLine
                font.pixelSize: 13
                color: Brand.tint(Brand.white, 0.7)
            }
        }
    }
}
