// SPDX-License-Identifier: ISC
#include "ui/alarm_overview.h"

#include "model/catalogue.h"
#include "present/display.h"
#include "ui/channel_panel.h"
#include "ui/window_widgets.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quillmoor::ui {
namespace {

// Shared by the octagon's fill and the text of a tab holding an alarm; a tab holding only warnings
// takes the darker QColor(150, 90, 0) for its text instead of kWarningColour.
const QColor kAlarmColour(200, 30, 30);
const QColor kWarningColour(230, 150, 0);

// Latin-1 turns each byte into one character, so the catalogue's 8-bit captions and units come out
// as the panel shows them.
QString FromBytes(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Any level but kAlarm reads "warning"; the list only ever holds alarms and warnings, so normal
// never reaches it.
QString LevelText(settings::Level level)
{
    return level == settings::Level::kAlarm ? QStringLiteral("ALARM") : QStringLiteral("warning");
}

// Example: (1, 3) gives "1 alarm, 3 warnings" and (0, 2) gives "2 warnings"; (0, 0) gives an empty
// string.
QString CountText(int alarms, int warnings)
{
    QStringList parts;
    if (alarms > 0)
        parts << QStringLiteral("%1 alarm%2").arg(alarms).arg(alarms == 1 ? "" : "s");
    if (warnings > 0)
        parts << QStringLiteral("%1 warning%2").arg(warnings).arg(warnings == 1 ? "" : "s");
    return parts.join(QStringLiteral(", "));
}

// Returns {alarms, warnings}. A tab of -1 counts every entry; any other tab counts only entries
// whose channel sits on that tab, so a channel with catalogue tab -1 is counted only in the total.
std::pair<int, int> Counts(const std::vector<AlarmEntry>& alarms, int tab)
{
    int alarmCount = 0;
    int warningCount = 0;
    for (const AlarmEntry& entry : alarms) {
        if (tab >= 0 && model::Catalogue()[static_cast<std::size_t>(entry.channel)].tab != tab)
            continue;
        (entry.level == settings::Level::kAlarm ? alarmCount : warningCount) += 1;
    }
    return {alarmCount, warningCount};
}

} // namespace

std::vector<AlarmEntry> CollectAlarms(
    const model::Model& model, const settings::Limits& limits, int position)
{
    std::vector<AlarmEntry> alarms;
    // Positions are 1-based; zero, negative or past the store capacity give an empty list.
    if (position < 1 || static_cast<std::uint64_t>(position) > model::kStoreCapacity)
        return alarms;
    for (int channel = 0; channel < model::kChannelCount; ++channel) {
        const settings::ChannelLimits& ranges = limits.Of(channel);
        if (ranges.empty())
            continue;
        const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(channel)];
        // A channel whose store holds fewer records than `position` is skipped, so an empty
        // store's record 1 never raises a level.
        if (static_cast<std::uint64_t>(position) > model.Count(row.store))
            continue;
        const double* value = model.Value(channel, position);
        if (!value)
            continue;
        const settings::Level level = ranges.LevelOf(*value);
        if (level == settings::Level::kNormal)
            continue;
        AlarmEntry entry;
        entry.channel = channel;
        entry.value = *value;
        entry.text = present::PanelText(model, channel, position, '.');
        entry.level = level;
        entry.range = *ranges.RangeOf(level);
        // A store without a time stamp at this position leaves the entry's timestamp empty.
        if (const std::string* timestamp = model.Timestamp(row.store, position))
            entry.timestamp = *timestamp;
        // Only the WOD, transceiver and beacon stores are read for stations; any other store
        // leaves `stations` empty.
        const model::RecordStore<model::TelemetryRecord>* store = row.store == model::Store::kWod
            ? &model.wodStore
            : row.store == model::Store::kTransceiver ? &model.transceiverStore
            : row.store == model::Store::kBeacon      ? &model.beaconStore
                                                      : nullptr;
        if (store) {
            if (const model::TelemetryRecord* record = store->Read(position))
                entry.stations = record->stations;
        }
        alarms.push_back(std::move(entry));
    }
    // Alarms sort before everything else and nothing else is reordered; the stable sort keeps the
    // loop's channel order inside each level, so warning 3, alarm 7, warning 9 become alarm 7,
    // warning 3, warning 9.
    std::stable_sort(alarms.begin(), alarms.end(), [](const AlarmEntry& a, const AlarmEntry& b) {
        return a.level == settings::Level::kAlarm && b.level != settings::Level::kAlarm;
    });
    return alarms;
}

std::array<settings::Level, 4> TabLevels(const std::vector<AlarmEntry>& alarms)
{
    // Every slot starts normal; a tab no entry falls on stays normal and gets no icon.
    std::array<settings::Level, 4> levels {};
    levels.fill(settings::Level::kNormal);
    for (const AlarmEntry& entry : alarms) {
        const int tab = model::Catalogue()[static_cast<std::size_t>(entry.channel)].tab;
        if (tab < 0 || tab >= static_cast<int>(levels.size()))
            continue;
        settings::Level& worst = levels[static_cast<std::size_t>(tab)];
        // An alarm always takes the slot, a warning only a normal one, so a warning never lowers a
        // tab that already holds an alarm.
        if (entry.level == settings::Level::kAlarm || worst == settings::Level::kNormal)
            worst = entry.level;
    }
    return levels;
}

QIcon LevelIcon(settings::Level level)
{
    if (level == settings::Level::kNormal)
        return {};
    QIcon icon;
    // Both a 16 and a 32 pixel image go into the icon, so tabs, the status line and the list can
    // each draw a size close to their own.
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double s = side;
        QPolygonF shape;
        if (level == settings::Level::kAlarm) {
            // An octagon, as a stop sign.
            for (int corner = 0; corner < 8; ++corner) {
                // The 22.5 degree offset puts flat edges at the top and bottom; a radius of 0.48
                // of the side leaves room for the pen, 7.68 pixels on a 16-pixel image.
                const double angle = (corner * 45.0 + 22.5) * M_PI / 180.0;
                shape << QPointF(
                    s / 2 + s * 0.48 * std::cos(angle), s / 2 + s * 0.48 * std::sin(angle));
            }
        } else {
            // Apex at the top centre, base corners near the bottom; the margins leave room for the
            // pen.
            shape << QPointF(s / 2, s * 0.04) << QPointF(s * 0.98, s * 0.94)
                  << QPointF(s * 0.02, s * 0.94);
        }
        // The outline is one sixteenth of the side: 1 pixel at 16, 2 at 32.
        painter.setPen(QPen(Qt::black, s / 16));
        painter.setBrush(level == settings::Level::kAlarm ? kAlarmColour : kWarningColour);
        painter.drawPolygon(shape);
        painter.setPen(Qt::NoPen);
        painter.setBrush(level == settings::Level::kAlarm ? Qt::white : Qt::black);
        // The bar of the exclamation mark ends at 0.62 of the side; in the triangle it starts
        // lower, at 0.32, since the shape narrows towards its apex. At 32 pixels the alarm bar
        // runs from 6.4 to 19.84.
        const double top = level == settings::Level::kAlarm ? 0.2 : 0.32;
        painter.drawRect(QRectF(s * 0.44, s * top, s * 0.12, s * (0.62 - top)));
        painter.drawRect(QRectF(s * 0.44, s * 0.7, s * 0.12, s * 0.12));
        // Painting must end before the image is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

AlarmsWindow::AlarmsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("AlarmsWindow"));
    setWindowTitle(QStringLiteral("Alarms"));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("AlarmsList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels(
        {QStringLiteral("Channel"), QStringLiteral("Value"), QStringLiteral("Limit"),
            QStringLiteral("Level"), QStringLiteral("Record time"), QStringLiteral("Station")});
    list_->setToolTip(QStringLiteral("Values out of range at the record the panel shows; "
                                     "click one to select its channel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(list_);
    // Each row keeps its channel number under Qt::UserRole in column 0; a click sends that number,
    // not the row's index.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        Q_EMIT channelChosen(item->data(0, Qt::UserRole).toInt());
    });
    resize(720, 260);
}

void AlarmsWindow::SetAlarms(const model::Model& /*model*/, const std::vector<AlarmEntry>& alarms)
{
    // The row selected before the rebuild is found again by channel number, so the selection
    // survives each refresh while that channel stays out of range.
    const int chosen
        = list_->currentItem() ? list_->currentItem()->data(0, Qt::UserRole).toInt() : -1;
    list_->clear();
    for (const AlarmEntry& entry : alarms) {
        const model::Channel& row = model::Catalogue()[static_cast<std::size_t>(entry.channel)];
        const QString unit = FromBytes(row.unit);
        const std::string caption
            = row.caption.empty() ? std::string("Estimated Eb/N0") : std::string(row.caption);
        QStringList stations;
        for (const std::string& station : entry.stations)
            stations << QString::fromStdString(station);
        // Value and Limit take the unit after a space only when the channel has one.
        auto* item = new QTreeWidgetItem(list_,
            {QStringLiteral("%1 %2").arg(entry.channel).arg(FromBytes(caption)),
                FromBytes(entry.text) + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit),
                FromBytes(settings::DescribeRange(entry.range))
                    + (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit),
                LevelText(entry.level), FromBytes(entry.timestamp),
                stations.join(QStringLiteral(", "))});
        item->setData(0, Qt::UserRole, entry.channel);
        item->setIcon(3, LevelIcon(entry.level));
        item->setBackground(
            3, entry.level == settings::Level::kAlarm ? QColor(240, 80, 70) : QColor(255, 192, 0));
        if (entry.channel == chosen)
            list_->setCurrentItem(item);
    }
    for (int column = 0; column < list_->columnCount(); ++column)
        list_->resizeColumnToContents(column);
    // The title shows the totals over all tabs, or "Alarms: none".
    setWindowTitle(alarms.empty() ? QStringLiteral("Alarms: none")
                                  : QStringLiteral("Alarms: ")
                + CountText(Counts(alarms, -1).first, Counts(alarms, -1).second));
}

AlarmOverview::AlarmOverview(const model::Model& model, ChannelPanel& panel, QTabWidget& tabs,
    StatusLine& status, QWidget* window)
    : QObject(window)
    , model_(model)
    , panel_(panel)
    , tabs_(tabs)
    , window_(window)
{
    // The indicator sits at the trailing end of the status line and stays hidden until a value is
    // out of range.
    indicator_ = status.addAction(LevelIcon(settings::Level::kAlarm), QLineEdit::TrailingPosition);
    indicator_->setObjectName(QStringLiteral("AlarmIndicator"));
    indicator_->setVisible(false);
    connect(indicator_, &QAction::triggered, this, &AlarmOverview::ShowList);
    // The panel emits levelsWritten at the end of each level update (record shown, values cleared,
    // limits changed), so the marks follow every one.
    connect(&panel_, &ChannelPanel::levelsWritten, this, &AlarmOverview::Refresh);
}

void AlarmOverview::Refresh()
{
    alarms_ = CollectAlarms(model_, panel_.limits(), panel_.navigator().position());
    // A panel that shows nothing (before the first record, after Clear) has no levels.
    if (panel_.valueBox(0)->value().isEmpty())
        alarms_.clear();
    const std::array<settings::Level, 4> levels = TabLevels(alarms_);
    // Bounded by both the four levels and the tabs that exist.
    for (int tab = 0; tab < static_cast<int>(levels.size()) && tab < tabs_.count(); ++tab) {
        const settings::Level level = levels[static_cast<std::size_t>(tab)];
        tabs_.setTabIcon(tab, LevelIcon(level));
        // An invalid QColor sends a normal tab's text back to the tab bar's own colour.
        tabs_.tabBar()->setTabTextColor(tab,
            level == settings::Level::kAlarm         ? kAlarmColour
                : level == settings::Level::kWarning ? QColor(150, 90, 0)
                                                     : QColor());
        const auto [alarms, warnings] = Counts(alarms_, tab);
        tabs_.setTabToolTip(tab,
            level == settings::Level::kNormal
                ? QString()
                : CountText(alarms, warnings) + QStringLiteral(" on this tab"));
    }
    const auto [alarms, warnings] = Counts(alarms_, -1);
    // The indicator shows the alarm mark if any alarm exists, else the warning mark.
    indicator_->setVisible(!alarms_.empty());
    if (!alarms_.empty()) {
        indicator_->setIcon(
            LevelIcon(alarms > 0 ? settings::Level::kAlarm : settings::Level::kWarning));
        indicator_->setToolTip(
            CountText(alarms, warnings) + QStringLiteral(": show the Alarms list"));
    }
    // The QPointer is null once the window is gone, so a closed list is skipped and built afresh
    // by ShowList.
    if (list_)
        list_->SetAlarms(model_, alarms_);
}

void AlarmOverview::ShowList()
{
    // Only the first call builds and places the window; later calls bring the same window forward.
    if (!list_) {
        list_ = new AlarmsWindow(window_);
        connect(list_, &AlarmsWindow::channelChosen, this, &AlarmOverview::ChooseChannel);
        list_->SetAlarms(model_, alarms_);
        // Beside the main window where the screen has room, else in the screen's lower right
        // corner, so the panel it names stays in sight.
        if (const QScreen* screen = window_->screen()) {
            const QRect available = screen->availableGeometry();
            // The window is shrunk to fit the screen's free area less kFrameAllowance before it is
            // placed.
            const QSize size = list_->size().boundedTo(available.size() - kFrameAllowance);
            list_->resize(size);
            const QRect main = window_->frameGeometry();
            QPoint at(main.right() + 1, main.top());
            // Example: main frame ending at x 1200 on a 1920-wide area with 720-wide list fits
            // beside it; ending at x 1500 it does not, and the list goes to the lower right corner
            // instead. The move then keeps its top left corner inside the area.
            if (at.x() + size.width() + kFrameAllowance.width() > available.right())
                at = available.bottomRight() - QPoint(size.width(), size.height())
                    - QPoint(kFrameAllowance.width(), kFrameAllowance.height());
            list_->move(at.x() < available.left() ? available.left() : at.x(),
                at.y() < available.top() ? available.top() : at.y());
        }
    }
    list_->show();
    list_->raise();
    list_->activateWindow();
}

void AlarmOverview::ChooseChannel(int channel)
{
    if (channel < 0 || channel >= model::kChannelCount)
        return;
    // The tab changes first so the selector is in view; the Eb/N0 channel, with tab -1, leaves the
    // current tab.
    const int tab = model::Catalogue()[static_cast<std::size_t>(channel)].tab;
    if (tab >= 0)
        tabs_.setCurrentIndex(tab);
    // A click rather than a direct selection goes through the panel's own selector handling, so
    // the chart and highlight follow as with a mouse click.
    panel_.option(channel)->click();
}

} // namespace quillmoor::ui
