#pragma once

#include "gesturekit/GestureTemplate.h"

#include <QStringList>

namespace tarnbolt::gestures::BuiltinLetters {

// "A" to "Z".
const QStringList &alphabet();

// The letter's alternative strokes, each in a 100 × 100 box with (0, 0) at
// the top left and y growing downwards; empty for anything that is not one
// letter A to Z (either case).
QList<Stroke> shapes(const QString &letter);

// One template per alternative, with fixed ids: alternative i of letter L is
// 00000000-0000-0000-<L's code, 4 hex digits>-<i, 12 hex digits>, the same
// in every run.
QList<GestureTemplate> templates(const QString &letter);

// Every built-in template, A to Z.
QList<GestureTemplate> allTemplates();

// n points on the ellipse around (cx, cy) from angle `from` to `to` in
// degrees; 90° is the top, angles grow counter-clockwise as the user sees
// them (y grows downwards). The letters' round parts are made of these.
Stroke arc(double cx, double cy, double rx, double ry, double from, double to, int n);

} // namespace tarnbolt::gestures::BuiltinLetters
