// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "export/places.h"
#include "frames/frame_listener.h"
#include "ui/application_setup.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// The command line: --help, --version and the logs. Qt's own options (-platform, -style, ...)
// are taken out by QApplication before this sees them.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help {
        {QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version {
        QStringLiteral("version"), QStringLiteral("Show the version and exit.")};
    QCommandLineOption follow {QStringLiteral("follow"),
        QStringLiteral("Follow log PATH as it is written (- for standard input)."),
        QStringLiteral("PATH")};
    QCommandLineOption history {QStringLiteral("history"),
        QStringLiteral("Keep every record in the history file PATH."), QStringLiteral("PATH")};
    QCommandLineOption noHistory {
        QStringLiteral("no-history"), QStringLiteral("Keep no history this time.")};
    QCommandLineOption listen {QStringLiteral("listen"),
        QStringLiteral("Take a demod's frames on [ADDRESS:]PORT (127.0.0.1 unless given);\n"
                       "                      may be given once per port."),
        QStringLiteral("[ADDRESS:]PORT")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral(
            "Shows the telemetry of DSLWP receiver logs and JT4G beacon lines.\n"
            "Logs named here are opened at start, as if chosen with File > Open Text File;\n"
            "a log with LF line ends only is rewritten with CR LF line ends where that is\n"
            "safe, else read as it is, and the status line says why."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(follow);
        parser.addOption(history);
        parser.addOption(noHistory);
        parser.addOption(listen);
        parser.addPositionalArgument(QStringLiteral("LOG"),
            QStringLiteral("Receiver logs to open."), QStringLiteral("[LOG...]"));
    }

    // Handles --help, --version and a command line in error: the exit status, or nothing when
    // the window is to start.
    std::optional<int> Finish(const QStringList& arguments, bool failOnError)
    {
        const bool parsed = parser.parse(arguments);
        if (!parsed && !failOnError)
            return std::nullopt;
        if (!parsed) {
            std::fprintf(stderr, "quillmoor: %s Try 'quillmoor --help' for more information.\n",
                qPrintable(parser.errorText()));
            return 2;
        }
        if (parser.isSet(help)) {
            const QByteArray text
                = QStringLiteral("Usage: quillmoor [--follow PATH] [--listen [ADDRESS:]PORT]... "
                                 "[OPTION]... [LOG]...\n%1\n\n"
                                 "Options:\n"
                                 "      --follow PATH   %4\n"
                                 "      --history PATH  %6\n"
                                 "      --listen [ADDRESS:]PORT\n"
                                 "                      %8\n"
                                 "      --no-history    %7\n"
                                 "  -h, --help          %2\n"
                                 "      --version       %3\n\n"
                                 "Files: %5\n")
                      .arg(parser.applicationDescription(), help.description(),
                          version.description(), follow.description(), FilesText(),
                          history.description(), noHistory.description(), listen.description())
                      .toLocal8Bit();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            return 0;
        }
        if (parser.isSet(version)) {
            std::printf("quillmoor %s\n", QUILLMOOR_VERSION);
            return 0;
        }
        // A malformed address is an error of the line; a port that cannot be taken is said
        // on the status line once the window is up.
        for (const QString& address : parser.values(listen)) {
            quillmoor::frames::ListenAddress parsedAddress;
            std::string error;
            if (!quillmoor::frames::ParseListenAddress(
                    address.toStdString(), parsedAddress, &error)) {
                std::fprintf(
                    stderr, "quillmoor: --listen %s: %s\n", qPrintable(address), error.c_str());
                return 2;
            }
        }
        return std::nullopt;
    }

    static QString FilesText()
    {
        return QStringLiteral(
            "conf.ini, dslwp_ssdv.hex, dslwp_ssdv.bin and the snapshots live beside the\n"
            "program when its folder is the user's to write in. An installed program reads\n"
            "conf.ini beside itself or from $XDG_CONFIG_HOME/quillmoor/ (~/.config/quillmoor/)\n"
            "and writes into $XDG_DATA_HOME/quillmoor/ (~/.local/share/quillmoor/).\n"
            "Every record read is kept in $XDG_DATA_HOME/quillmoor/history.sqlite unless\n"
            "--history, --no-history or conf.ini's HISTORY say otherwise.\n"
            "See quillmoor(1).");
    }
};

QStringList Arguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// The status of a run that wrote to standard output (--help, --version): 1 when the text could
// not all be written or the output not closed, which is said on standard error.
int CheckedStandardOutput(int status)
{
    const bool failed = std::ferror(stdout) != 0;
    const int code = errno;
    if (std::fclose(stdout) != 0 || failed) {
        std::fprintf(stderr, "quillmoor: cannot write standard output: %s\n",
            std::strerror(failed ? code : errno));
        return 1;
    }
    return status;
}

} // namespace

// quillmoor [--follow PATH] [--listen [ADDRESS:]PORT]... [LOG...]: the main window; logs named
// on the command line are opened at start as if they had been chosen in the file dialog, a log
// given with --follow ("-" for standard input) is followed while it is written, and each
// --listen port takes a demod flowgraph's frames as they come.
int main(int argc, char* argv[])
{
    // A closed descriptor 0, 1 or 2 would be taken by the next file opened, Qt's own event
    // descriptor among them, which "--follow -" would then follow.
    quillmoor::base::OpenStandardDescriptors();
    // --help and --version answer without a display. A line that does not parse yet may hold
    // Qt's own options, which only QApplication knows; without a display there is no window
    // to start, and the line's error is the one to report.
    {
        const QStringList arguments = Arguments(argc, argv);
        const bool display = qEnvironmentVariableIsSet("DISPLAY")
            || qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
            || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")
            || arguments.contains(QStringLiteral("-platform"))
            || arguments.contains(QStringLiteral("--platform"));
        CommandLine early;
        if (const std::optional<int> status = early.Finish(arguments, !display))
            return CheckedStandardOutput(*status);
    }

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(QUILLMOOR_VERSION));
    quillmoor::ui::SetUpApplication(application);

    CommandLine commandLine;
    if (const std::optional<int> status = commandLine.Finish(QApplication::arguments(), true))
        return CheckedStandardOutput(*status);

    quillmoor::ui::MainWindowOptions options;
    options.applicationFolder = QApplication::applicationDirPath();
    options.places = quillmoor::exports::ChoosePlaces(quillmoor::exports::GatherPlaceFacts(
        QFile::encodeName(options.applicationFolder).toStdString(), QUILLMOOR_INSTALL_BINDIR));
    if (commandLine.parser.isSet(commandLine.history))
        options.historyPath
            = QFile::encodeName(commandLine.parser.value(commandLine.history)).toStdString();
    options.noHistory = commandLine.parser.isSet(commandLine.noHistory);
    quillmoor::ui::MainWindow window(std::move(options));
    window.show();

    // The follow is taken up before the logs are opened, so that a log named both ways is
    // known as followed when it is opened, and read as it is rather than rewritten.
    if (commandLine.parser.isSet(commandLine.follow)) {
        const QString path = commandLine.parser.value(commandLine.follow);
        QTimer::singleShot(0, &window, [&window, path] { window.FollowLog(path); });
    }
    const QStringList logs = commandLine.parser.positionalArguments();
    if (!logs.isEmpty())
        QTimer::singleShot(0, &window, [&window, logs] { window.OpenLogs(logs); });
    for (const QString& address : commandLine.parser.values(commandLine.listen))
        QTimer::singleShot(0, &window, [&window, address] { window.ListenForFrames(address); });
    return QApplication::exec();
}
