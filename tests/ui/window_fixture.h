// SPDX-License-Identifier: ISC
#pragma once

#include "ui/application_setup.h"
#include "ui/main_window.h"
#include "ui/widget_window_port.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <initializer_list>
#include <memory>
#include <string>

namespace quillmoor::testing {

// A receiver log with one time-stamp line ("2018-10-10 12:MM:00", minute 0, 1, ...), one
// Eb/N0 reading and one WOD block per entry of `seconds`, each block giving
// seconds_since_epoch (channel 0) that value; lines end in `eol`.
inline std::string WodLog(std::initializer_list<int> seconds, const std::string& eol = "\r\n")
{
    std::string log;
    int minute = 0;
    for (const int value : seconds) {
        const std::string time
            = "12:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute);
        log += "2018-10-10 " + time + ":00" + eol;
        log += "Estimated Eb/N0 = 0.25" + eol;
        log += "**** DSLWP WOD" + eol;
        log += "seconds_since_epoch = " + std::to_string(value) + eol;
        log += "v_bus = 2048" + eol;
        ++minute;
    }
    return log;
}

// A log holding `count` WOD blocks, long enough for the parse to yield many times.
inline std::string LongWodLog(int count)
{
    std::string log;
    for (int i = 0; i < count; ++i)
        log += "**** DSLWP WOD\r\nseconds_since_epoch = " + std::to_string(i) + "\r\n";
    return log;
}

inline bool WriteFile(const QString& path, const std::string& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content.data(), static_cast<qint64>(content.size()))
        == static_cast<qint64>(content.size());
}

inline std::string ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Settings the window keeps between runs (the plot's) go to a folder of the test's own,
// never the user's config folder.
inline QString UseTemporarySettings()
{
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    return folder.path();
}

// The application look, as the program sets it up.
inline void SetUpTestApplication()
{
    ui::SetUpApplication(*static_cast<QApplication*>(QCoreApplication::instance()));
    UseTemporarySettings();
}

// A main window whose application folder is a fresh temporary folder and whose file dialog
// is replaced by `chooseLogs` (the default cancels).
struct TestWindow {
    explicit TestWindow(ui::LogChooser chooseLogs = {}, const std::string& confIni = {})
    {
        if (!confIni.empty())
            WriteFile(folder.filePath(QStringLiteral("conf.ini")), confIni);
        ui::MainWindowOptions options;
        options.applicationFolder = folder.path();
        // The history goes to a folder of its own, never the user's.
        options.historyPath
            = historyFolder.filePath(QStringLiteral("history.sqlite")).toStdString();
        options.chooseLogs = chooseLogs ? std::move(chooseLogs)
                                        : ui::LogChooser([](QWidget*) { return std::nullopt; });
        // A screen the form fits on, whatever the offscreen platform's own screen measures.
        options.availableScreen = QRect(0, 0, 1920, 1040);
        window = std::make_unique<ui::MainWindow>(std::move(options));
    }

    template <typename Widget> Widget* Find(const QString& name) const
    {
        return window->findChild<Widget*>(name);
    }

    // The hexdump box with every frame read so far in it: the window holds frames back
    // while the box is off screen, as it is in a window that was never shown.
    QPlainTextEdit* HexdumpBox() const
    {
        window->port().FlushHexdump();
        return Find<QPlainTextEdit>(QStringLiteral("Text6"));
    }

    QTemporaryDir folder;
    QTemporaryDir historyFolder;
    std::unique_ptr<ui::MainWindow> window;
};

} // namespace quillmoor::testing
