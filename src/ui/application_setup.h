// SPDX-License-Identifier: ISC
#pragma once

class QApplication;

namespace quillmoor {

// The application-wide look: a plain sans-serif face at 8.25 pt, window and button colour
// RGB 240, 240, 240 (the snapshot's transparent colour; Qt's own default is 239), the icon,
// and the names the desktop knows the program by.
void SetUpApplication(QApplication& application);

// Makes the pictures compiled into the window library available.
void LoadUiResources();

} // namespace quillmoor
