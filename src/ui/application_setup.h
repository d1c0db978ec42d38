// SPDX-License-Identifier: ISC
#pragma once

class QApplication;
class QFont;

namespace quillmoor::ui {

// The face every caption is measured for: Liberation Sans has Arial's metrics, so the layout
// drawn for Arial 8.25 pt holds its texts. Debian ships it in fonts-liberation2.
inline constexpr const char* kInterfaceFamily = "Liberation Sans";

// The interface face at `pointSize`, falling back to Arial and then to any sans-serif face.
QFont InterfaceFont(double pointSize);

// The value boxes' face: the interface face narrowed, so that nine digits fit a value box.
QFont ValueFont();

// A fixed-pitch face for the beacon and hexdump boxes.
QFont MonospaceFont(double pointSize);

// The application-wide look: the interface face at 8.25 pt, window and button colour
// RGB 240, 240, 240 (the snapshot's transparent colour; Qt's own default is 239), the icon,
// and the names the desktop knows the program by.
void SetUpApplication(QApplication& application);

// Makes the pictures compiled into the window library available.
void LoadUiResources();

} // namespace quillmoor::ui
