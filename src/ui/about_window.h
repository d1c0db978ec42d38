// SPDX-License-Identifier: ISC
#pragma once

#include <QString>
#include <QWidget>

namespace quillmoor::ui {

// The About window "Info": modeless, fixed size, white, with the program's name, version,
// contact lines, a picture of spacecraft hardware and the licence's warranty disclaimer.
// The main window keeps at most one; closing it (close button, Close, Esc) deletes it.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget* parent = nullptr);

    // "Version 0.5    (10 Oct 2018)": four blanks before the parenthesis.
    static QString VersionLine();
    // The ISC licence's warranty disclaimer, in capitals.
    static QString Disclaimer();

protected:
    // Esc closes the window, as its Close button does.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace quillmoor::ui
