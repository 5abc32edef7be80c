#pragma once

namespace tarnbolt::GestureViews {

// Makes the gesture feature's shared drawing views known to every QML
// engine: the module Tarnbolt.GestureViews with `LetterGlyph`,
// `StrokeShape`, `AppIcon`, `AppIconStack` and `GestureActionIcon`. Call it
// once before loading a view that imports the module; later calls do nothing.
void registerTypes();

} // namespace tarnbolt::GestureViews
