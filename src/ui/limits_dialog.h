// SPDX-License-Identifier: ISC
#pragma once

#include "settings/limits.h"

#include <QDialog>
#include <QString>
#include <array>
#include <optional>

class QLabel;
class QLineEdit;

namespace quillmoor::ui {

// The "Limits…" dialog of one channel: the low and high bounds of its warning and alarm
// ranges, each left empty for none. OK keeps the dialog open while a bound is no number or a
// low bound lies above its high one, and says so; otherwise it hands the ranges on.
class LimitsDialog : public QDialog {
    Q_OBJECT
public:
    // The four fields, in the order they stand in the dialog.
    enum Field { kWarningLow, kWarningHigh, kAlarmLow, kAlarmHigh };

    LimitsDialog(int channel, const QString& name, const settings::ChannelLimits& current,
        QWidget* parent = nullptr);

    QLineEdit* field(Field which) const { return fields_[which]; }
    // The ranges the fields hold, or nothing with the reason shown below them.
    std::optional<settings::ChannelLimits> Ranges();
    QString problem() const;

    void accept() override;

Q_SIGNALS:
    // OK with good ranges.
    void rangesChosen(int channel, const settings::ChannelLimits& limits);

private:
    int channel_;
    std::array<QLineEdit*, 4> fields_ {};
    QLabel* problem_ = nullptr;
};

} // namespace quillmoor::ui
