// What a main-window button looks like with a given label, drawn by the
// program's own drawing code off screen, so a screenshot of the real window can
// be compared with it pixel for pixel.
#pragma once

#include <string>
#include <vector>

#include "tests/ui/program/x_session.h"

// Button 1's rectangle in the client area.
inline constexpr int kMidiButtonLeft = 125, kMidiButtonTop = 160;
inline constexpr int kButtonWidth = 80, kButtonHeight = 30;

// A button's pixels, row by row.
using ButtonFace = std::vector<Rgb>;

// Button 1 released with `label` (UTF-8). Thread: the test's.
ButtonFace RenderMidiButtonFace(const std::string& label);

// Button 1 as the screenshot shows it, with the client area at (originX, originY).
ButtonFace MidiButtonOnScreen(const Screenshot& shot, int originX, int originY);

// How many pixels differ.
int DifferingPixels(const ButtonFace& a, const ButtonFace& b);
