import QtQuick
import Tarnbolt.Notch

// A number that counts up (or down) to `value` over `duration` seconds,
// with `decimals` digits and `suffix` right after it ("64%").
Text {
    id: root

    property alias value: counter.value
    property alias decimals: counter.decimals
    property alias suffix: counter.suffix
    property alias duration: counter.duration

    text: counter.text

    CountUpCounter { id: counter }
}
