// SPDX-License-Identifier: ISC
// The reference for the window's start-up: a bare Qt window holding one label, started the
// same way as the main window's probe and measured to the same point (shown and idle).
#include "ready_signal.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QLabel label(QStringLiteral("Quillmoor"));
    label.resize(200, 40);
    new quillmoor::bench::ReadySignal(&label);
    label.show();
    return QApplication::exec();
}
