#pragma once

class ControlModel;
class MainState;

// Writes the main window's menu captions, labels and view tooltips in the
// current language, each by LoadText, in a fixed order. Resets "lblConnect" to
// "No Conn" until the link supervision writes it again.
void ApplyMainCaptions(ControlModel &controls);
void ApplyMainCaptions(MainState &window);
