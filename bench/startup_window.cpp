// SPDX-License-Identifier: ISC
// The main window's start-up as the program runs it (application set-up, start-up with
// conf.ini, show), stopped once the window is shown and idle.
#include "ready_signal.h"
#include "ui/application_setup.h"
#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("0.5"));
    quillmoor::ui::SetUpApplication(application);

    quillmoor::ui::MainWindowOptions options;
    options.applicationFolder = QApplication::applicationDirPath();
    options.noHistory = true;
    quillmoor::ui::MainWindow window(std::move(options));
    new quillmoor::bench::ReadySignal(&window);
    window.show();
    return QApplication::exec();
}
