// SPDX-License-Identifier: ISC
#include "ui/station_limits.h"

#include "model/catalogue.h"
#include "ui/channel_panel.h"
#include "ui/limits_dialog.h"
#include "ui/trend_chart.h"
#include "ui/window_widgets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>

namespace quillmoor::ui {
namespace {

// Passes the length explicitly so the whole string is converted, embedded null bytes included,
// rather than stopping at the first one.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The window becomes the QObject parent, so this object is deleted with it; the panel, chart and
// status line it refers to must live at least as long.
StationLimits::StationLimits(
    std::string path, ChannelPanel& panel, TrendChart& chart, StatusLine& status, QWidget* window)
    : QObject(window)
    , path_(std::move(path))
    , panel_(panel)
    , chart_(chart)
    , status_(status)
    , window_(window)
{
}

void StationLimits::Load()
{
    QString warning;
    // The panel gets the limits first; the warning is shown only after the panel and chart are up
    // to date.
    panel_.SetLimits(LoadStationLimits(path_, warning));
    // A chart not drawn yet gets its channel's lines when it is.
    if (!chart_.data().caption.empty())
        chart_.SetLimits(panel_.limits().Of(panel_.selectedChannel()));
    if (!warning.isEmpty())
        status_.ShowWarning(warning);
}

void StationLimits::Edit(int channel)
{
    // A channel outside 0 to kChannelCount - 1 opens no dialog.
    if (channel < 0 || channel >= model::kChannelCount)
        return;
    const QString caption = panel_.option(channel)->text();
    const QString unit = panel_.unitLabel(channel)->text();
    auto* dialog = new LimitsDialog(channel,
        unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + QLatin1Char(')'),
        panel_.limits().Of(channel), window_);
    // Nothing else keeps the dialog pointer, so the dialog deletes itself when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &LimitsDialog::rangesChosen, this, &StationLimits::Save);
    dialog->open();
}

bool StationLimits::Save(int channel, const settings::ChannelLimits& limits)
{
    // An installed program's configuration folder may not exist yet.
    const QString path = QFile::decodeName(path_.c_str());
    std::string error;
    // mkpath(".") creates any missing folders and also succeeds when the folder already exists.
    if (!QFileInfo(path).dir().mkpath(QStringLiteral("."))) {
        error = "cannot make its folder";
    } else if (settings::SaveChannelLimits(path_, channel, limits, &error)) {
        // Reading the file back makes the panel and chart show what was actually written.
        Load();
        // A warning raised by the reload is not overwritten by the "saved" message.
        if (!status_.showsWarning())
            status_.ShowMessage(path + QStringLiteral(" saved"));
        return true;
    }
    status_.ShowFailure(
        QStringLiteral("cannot save %1: %2").arg(path, QString::fromLocal8Bit(error.c_str())));
    return false;
}

settings::Limits LoadStationLimits(const std::string& path, QString& warning)
{
    settings::LimitsReading reading = settings::ReadLimitsFile(path, model::kChannelCount);
    const QString shownPath = QFile::decodeName(path.c_str());
    // A read error takes precedence; bad lines are reported only when the file could be read.
    if (!reading.error.empty()) {
        warning = QStringLiteral("cannot read %1: %2")
                      .arg(shownPath, QString::fromLocal8Bit(reading.error.c_str()));
    } else if (!reading.problems.empty()) {
        QStringList lines;
        for (const settings::LimitsProblem& problem : reading.problems)
            lines << QStringLiteral("%1 line %2: %3")
                         .arg(shownPath)
                         .arg(problem.line)
                         .arg(FromUtf8(problem.text));
        warning = lines.join(QStringLiteral("; "));
    }
    return std::move(reading.limits);
}

} // namespace quillmoor::ui
