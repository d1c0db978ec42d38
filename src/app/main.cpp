// SPDX-License-Identifier: ISC
#include "ui/application_setup.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

// quillmoor [--follow PATH] [LOG...]: the main window; logs named on the command line are
// opened at start as if they had been chosen in the file dialog, and a log given with --follow
// ("-" for standard input) is followed while it is written.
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
    const QCommandLineOption follow(QStringLiteral("follow"),
        QStringLiteral("Follows a receiver log while it is written (- for standard input)."),
        QStringLiteral("PATH"));
    arguments.addOption(follow);
    arguments.process(application);

    quillmoor::MainWindowOptions options;
    options.applicationFolder = QApplication::applicationDirPath();
    quillmoor::MainWindow window(std::move(options));
    window.show();

    const QStringList logs = arguments.positionalArguments();
    if (!logs.isEmpty())
        QTimer::singleShot(0, &window, [&window, logs] { window.OpenLogs(logs); });
    if (arguments.isSet(follow)) {
        const QString path = arguments.value(follow);
        QTimer::singleShot(0, &window, [&window, path] { window.FollowLog(path); });
    }
    return QApplication::exec();
}
