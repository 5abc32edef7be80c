import QtQuick
import "qrc:/tarnbolt/results" as Results

// The command window's confirmation: the results' confirmation card, which
// shows the whole command (scrolling when long) and "Cancel" and "Allow", or
// the program's own question with "No" and "Yes".
Results.ConfirmationCard {
}
