#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tarnbolt {

// The application's side of letter gestures.
class GestureController {
public:
    static GestureController &shared();

    // Turns the request bound to a recognised letter into a running request.
    // Answers a notice to show instead of the letter's done badge, or nothing
    // when the request was started.
    std::function<std::optional<QString>(const QString &)> runCommand;

    // Starts or stops gesture capture as the setting and access allow.
    void apply();
};

} // namespace tarnbolt
