// SPDX-License-Identifier: ISC
#include "ui/channel_panel.h"

#include "base/text.h"
#include "present/display.h"
#include "ui/grid_layout.h"
#include "ui/value_box.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QScrollBar>

namespace quillmoor::ui {
namespace {

const QColor kValueBackground(255, 255, 255);
const QColor kSelectedBackground(255, 255, 192);
// Black text reads on both: contrast 12:1 on the amber and 6:1 on the red.
const QColor kWarningBackground(255, 192, 0);
const QColor kAlarmBackground(240, 80, 70);

QRect ToPixels(const TwipRect& rect)
{
    return {TwipsToPixels(rect.left), TwipsToPixels(rect.top), TwipsToPixels(rect.width),
        TwipsToPixels(rect.height)};
}

QString FromBytes(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void SetBackground(QWidget* box, const QColor& colour)
{
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

// A channel selector that answers a click anywhere on its rectangle, also to the right of
// a short caption, as an option button does.
class Selector : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

} // namespace

ChannelPanel::ChannelPanel(model::Model& model, const std::array<QWidget*, 4>& tabCanvases,
    QWidget* client, QScrollBar* scrollBar, QLineEdit* counter, QLabel* timestamp)
    : QObject(client)
    , model_(model)
    , scrollBar_(scrollBar)
    , counter_(counter)
    , timestamp_(timestamp)
    , decimalSeparator_(base::LocaleDecimalSeparator())
{
    for (int channel = 0; channel < model::kChannelCount; ++channel) {
        const int tab = ChannelPlace(channel).tab;
        CreateChannel(channel, tab < 0 ? client : tabCanvases[static_cast<std::size_t>(tab)]);
    }
    option(model::kEbN0Channel)->setText(QStringLiteral("Estimated Eb/N0"));

    SyncScrollBar();
    connect(scrollBar_, &QScrollBar::valueChanged, this, &ChannelPanel::OnScrollBarMoved);
    scrollBar_->installEventFilter(this);
}

bool ChannelPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A scroll bar's controls are inverted so that Down and Page Down go forward, which turns
    // Left and Right round on a horizontal bar; here Right goes to the next record.
    if (watched == scrollBar_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Right || key == Qt::Key_Left) {
            scrollBar_->triggerAction(key == Qt::Key_Right ? QAbstractSlider::SliderSingleStepAdd
                                                           : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ChannelPanel::CreateChannel(int channel, QWidget* parent)
{
    const ChannelRects rects = ChannelGeometry(channel);
    const QString suffix = QString::number(channel);

    auto* selector = new Selector(parent);
    selector->setObjectName(QStringLiteral("Option1_") + suffix);
    // The selectors form one group across all tabs, kept by SelectChannel rather than by
    // their parents, and a selection by the parser switches them all off.
    selector->setAutoExclusive(false);
    selector->setGeometry(ToPixels(rects.option));
    connect(
        selector, &QRadioButton::clicked, this, [this, channel] { OnSelectorClicked(channel); });
    connect(selector, &QRadioButton::toggled, this,
        [this](bool on) { checkedSelectors_ += on ? 1 : -1; });

    auto* value = new ValueBox(parent);
    value->setObjectName(QStringLiteral("Text1_") + suffix);
    value->setGeometry(ToPixels(rects.value));
    SetBackground(value, kValueBackground);
    connect(value, &ValueBox::limitsRequested, this,
        [this, channel] { Q_EMIT limitsRequested(channel); });

    auto* unit = new QLabel(parent);
    unit->setObjectName(QStringLiteral("Label1_") + suffix);
    unit->setGeometry(ToPixels(rects.unit));

    options_[Index(channel)] = selector;
    values_[Index(channel)] = value;
    units_[Index(channel)] = unit;
}

void ChannelPanel::SetCaption(int channel, std::string_view caption)
{
    if (channel >= 0 && channel < model::kChannelCount)
        option(channel)->setText(FromBytes(caption));
}

void ChannelPanel::SetUnit(int channel, std::string_view unit)
{
    if (channel >= 0 && channel < model::kChannelCount)
        unitLabel(channel)->setText(FromBytes(unit));
}

void ChannelPanel::ClearValues()
{
    for (ValueBox* box : values_)
        box->SetValue(QString());
    WriteLevels(0);
}

void ChannelPanel::Reset()
{
    for (int channel = 0; channel < model::kChannelCount; ++channel)
        option(channel)->setChecked(false);
    const int highlighted = highlighted_;
    highlighted_ = -1;
    if (highlighted >= 0)
        Colour(highlighted);
    selectedChannel_ = 0;
    navigator_ = present::RecordNavigator();
    scrollBarStale_ = counterStale_ = recordStale_ = chartStale_ = false;
    SyncScrollBar();
    ClearValues();
    counter_->clear();
    timestamp_->clear();
}

void ChannelPanel::OnSelectorClicked(int channel)
{
    // An option button stays on when clicked again.
    option(channel)->setChecked(true);
    SelectChannel(channel);
}

void ChannelPanel::SelectChannel(int channel)
{
    if (channel < 0 || channel >= model::kChannelCount)
        return;
    selectedChannel_ = channel;
    Highlight(channel);
    // The decoder selects a channel after every beacon line; once every selector is off there
    // is nothing to switch off.
    for (int other = 0; other < model::kChannelCount && checkedSelectors_ > 0; ++other) {
        if (other != channel && option(other)->isChecked())
            option(other)->setChecked(false);
    }
    // Every store gives the range of its own channels, the beacon store included.
    SetScrollMaximum(model_.Count(model::Catalogue()[Index(channel)].store));
    ShowRecordCounter();
    ShowRecord();
    RequestChart();
}

void ChannelPanel::Highlight(int channel)
{
    if (highlighted_ == channel)
        return;
    const int before = highlighted_;
    highlighted_ = channel;
    if (before >= 0)
        Colour(before);
    Colour(channel);
}

QColor ChannelPanel::Background(settings::Level level, bool selected)
{
    switch (level) {
    case settings::Level::kAlarm:
        return kAlarmBackground;
    case settings::Level::kWarning:
        return kWarningBackground;
    case settings::Level::kNormal:
        break;
    }
    return selected ? kSelectedBackground : kValueBackground;
}

void ChannelPanel::Colour(int channel)
{
    const settings::Level level = levels_[Index(channel)];
    const bool selected = channel == highlighted_;
    ValueBox* box = valueBox(channel);
    const QColor background = Background(level, selected);
    if (box->palette().color(QPalette::Base) != background) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, background);
        palette.setColor(QPalette::Text, Qt::black);
        box->setPalette(palette);
    }
    const bool bold = selected && level != settings::Level::kNormal;
    if (box->font().bold() != bold) {
        QFont font = box->font();
        font.setBold(bold);
        box->setFont(font);
    }
}

void ChannelPanel::SetLimits(settings::Limits limits)
{
    limits_ = std::move(limits);
    // Boxes that show nothing have no level.
    WriteLevels(valueBox(0)->value().isEmpty() ? 0 : navigator_.position());
    Q_EMIT limitsChanged();
}

void ChannelPanel::WriteLevels(int position)
{
    // Only records a store holds have a level: an empty store still shows its fresh record 1,
    // whose zeros were never received.
    for (int channel = 0; channel < model::kChannelCount; ++channel) {
        const std::size_t index = Index(channel);
        const settings::ChannelLimits& limits = limits_.Of(channel);
        const model::Store store = model::Catalogue()[index].store;
        const auto at = static_cast<std::uint64_t>(std::max(position, 0));
        const bool held = at >= 1 && at <= model_.Count(store) && at <= model::kStoreCapacity;
        const double* value = held && !limits.empty() ? model_.Value(channel, position) : nullptr;
        const settings::Level level = value ? limits.LevelOf(*value) : settings::Level::kNormal;
        if (level != levels_[index]) {
            levels_[index] = level;
            Colour(channel);
        }
        if (limits.empty()) {
            valueBox(channel)->SetNote(QString());
            continue;
        }
        // The unit is the catalogue's 8-bit text, as on the unit label.
        valueBox(channel)->SetNote(FromBytes(settings::LimitsNote(limits,
            value ? std::optional<double>(*value) : std::nullopt, model::Catalogue()[index].unit)));
    }
    Q_EMIT levelsWritten();
}

void ChannelPanel::SetScrollMaximum(std::uint64_t count)
{
    const bool moved = navigator_.SetMaximumFromCount(count);
    if (batchDepth_ > 0)
        scrollBarStale_ = true;
    else
        SyncScrollBar();
    if (moved) {
        ShowRecordCounter();
        ShowRecord();
    }
}

void ChannelPanel::OnScrollBarMoved(int position)
{
    if (!navigator_.SetPosition(position))
        return;
    ShowRecordCounter();
    ShowRecord();
}

void ChannelPanel::SyncScrollBar()
{
    // The scroll bar only mirrors the navigator; its own signals must not echo back.
    scrollBarStale_ = false;
    const QSignalBlocker blocker(scrollBar_);
    scrollBar_->setRange(1, std::max(navigator_.maximum(), 1));
    scrollBar_->setValue(navigator_.position());
}

void ChannelPanel::WriteCounter()
{
    counterStale_ = false;
    counter_->setText(QString::fromStdString(navigator_.CounterText()));
}

void ChannelPanel::WriteRecord()
{
    recordStale_ = false;
    const int position = navigator_.position();
    // A box only relayouts when its text changes, and most boxes keep their text from one
    // refresh to the next.
    for (int channel = 0; channel < model::kChannelCount; ++channel)
        valueBox(channel)->SetValue(
            FromBytes(present::PanelText(model_, channel, position, decimalSeparator_)));
    ShowFitted(*timestamp_, FromBytes(present::TimestampText(model_, position)));
    WriteLevels(position);
    Q_EMIT recordShown(position);
}

void ChannelPanel::ShowRecordCounter()
{
    if (batchDepth_ > 0)
        counterStale_ = true;
    else
        WriteCounter();
}

void ChannelPanel::ShowRecord()
{
    if (batchDepth_ > 0)
        recordStale_ = true;
    else
        WriteRecord();
}

void ChannelPanel::RequestChart()
{
    if (batchDepth_ > 0) {
        chartStale_ = true;
        return;
    }
    chartStale_ = false;
    Q_EMIT chartRequested(selectedChannel_);
}

void ChannelPanel::BeginBatch()
{
    ++batchDepth_;
}

void ChannelPanel::EndBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0)
        Flush();
}

void ChannelPanel::Flush()
{
    if (scrollBarStale_)
        SyncScrollBar();
    if (counterStale_)
        WriteCounter();
    if (recordStale_)
        WriteRecord();
    if (chartStale_) {
        chartStale_ = false;
        Q_EMIT chartRequested(selectedChannel_);
    }
}

int ChannelPanel::SuspendBatch()
{
    Flush();
    const int depth = batchDepth_;
    batchDepth_ = 0;
    return depth;
}

void ChannelPanel::ResumeBatch(int depth)
{
    batchDepth_ = depth;
}

} // namespace quillmoor::ui
