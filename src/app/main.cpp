// SPDX-License-Identifier: ISC
#include "ui/application_setup.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

// quillmoor [LOG...]: the main window; logs named on the command line are opened at start as
// if they had been chosen in the file dialog.
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("0.5"));
    quillmoor::SetUpApplication(application);

    QCommandLineParser arguments;
    arguments.setApplicationDescription(
        QStringLiteral("Shows the telemetry of DSLWP receiver logs and JT4G beacon lines."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("LOG"), QStringLiteral("Receiver logs to open."),
        QStringLiteral("[LOG...]"));
    arguments.process(application);

    quillmoor::MainWindowOptions options;
    options.applicationFolder = QApplication::applicationDirPath();
    quillmoor::MainWindow window(std::move(options));
    window.show();

    const QStringList logs = arguments.positionalArguments();
    if (!logs.isEmpty())
        QTimer::singleShot(0, &window, [&window, logs] { window.OpenLogs(logs); });
    return QApplication::exec();
}
