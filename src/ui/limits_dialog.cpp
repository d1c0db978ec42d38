// SPDX-License-Identifier: ISC
#include "ui/limits_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillmoor::ui {
namespace {

// The length is passed explicitly, so the whole string converts, including any embedded zero
// bytes, without a search for a terminator.
QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Converts the field's text to UTF-8 bytes, which is the form the settings range parser takes.
std::string ToUtf8(const QLineEdit* field)
{
    return field->text().toUtf8().toStdString();
}

} // namespace

// Builds a grid with one row per range and one column per bound, filling each field from the
// current limits. It also adds a hidden problem label and an OK/Cancel box whose OK goes through
// the overridden accept.
LimitsDialog::LimitsDialog(
    int channel, const QString& name, const settings::ChannelLimits& current, QWidget* parent)
    : QDialog(parent)
    , channel_(channel)
{
    setObjectName(QStringLiteral("LimitsDialog"));
    setWindowTitle(QStringLiteral("Limits of %1").arg(name));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Channel %1: %2.\nA value outside a range is "
                                                "coloured; leave a bound empty for none.")
                                     .arg(channel)
                                     .arg(name),
        this));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("low"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("high"), this), 0, 2);
    // Each row pairs its label, whose '&' gives the mnemonic, with a pointer to the matching
    // optional range in `current`. The pointers stay valid only while the constructor runs.
    const std::array<std::pair<const char*, const std::optional<settings::Range>*>, 2> rows
        = {{{"&warning (amber)", &current.warning}, {"&alarm (red)", &current.alarm}}};
    for (std::size_t row = 0; row < rows.size(); ++row) {
        auto* label = new QLabel(QString::fromLatin1(rows[row].first), this);
        grid->addWidget(label, static_cast<int>(row) + 1, 0);
        for (std::size_t side = 0; side < 2; ++side) {
            auto* field = new QLineEdit(this);
            const std::optional<settings::Range>& range = *rows[row].second;
            // A missing range leaves both of its fields empty, so the "none" placeholder shows in
            // each.
            if (range)
                field->setText(FromUtf8(settings::BoundText(side == 0 ? range->low : range->high)));
            field->setPlaceholderText(QStringLiteral("none"));
            grid->addWidget(field, static_cast<int>(row) + 1, static_cast<int>(side) + 1);
            // row * 2 + side follows the Field enum: warning low is 0 * 2 + 0 = 0 and alarm high
            // is 1 * 2 + 1 = 3. Field(which) and Ranges therefore find the right field.
            fields_[row * 2 + side] = field;
        }
        // The buddy is the row's low field, so the mnemonic (Alt+W or Alt+A) moves the focus to
        // that field.
        label->setBuddy(fields_[row * 2]);
    }
    layout->addLayout(grid);

    // The label stays hidden until Ranges fails, and its text is then drawn dark red.
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("LimitsProblem"));
    QPalette palette = problem_->palette();
    palette.setColor(QPalette::WindowText, QColor(176, 0, 0));
    problem_->setPalette(palette);
    problem_->hide();
    layout->addWidget(problem_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
    layout->addWidget(buttons);
}

// Parses the warning pair first and the alarm pair second. Because of the short circuit, a bad
// warning pair stops the check before the alarm pair is parsed, so `problem` always holds the
// first failure's reason.
std::optional<settings::ChannelLimits> LimitsDialog::Ranges()
{
    settings::ChannelLimits limits;
    std::string problem;
    if (!settings::RangeFromTexts(
            ToUtf8(fields_[kWarningLow]), ToUtf8(fields_[kWarningHigh]), limits.warning, problem)
        || !settings::RangeFromTexts(
            ToUtf8(fields_[kAlarmLow]), ToUtf8(fields_[kAlarmHigh]), limits.alarm, problem)) {
        problem_->setText(FromUtf8(problem));
        problem_->show();
        return std::nullopt;
    }
    // Clearing the text as well as hiding the label makes problem() return an empty string after a
    // successful parse.
    problem_->clear();
    problem_->hide();
    return limits;
}

QString LimitsDialog::problem() const
{
    return problem_->text();
}

// Returns without closing while the fields do not parse, which leaves the dialog open with its
// reason shown.
void LimitsDialog::accept()
{
    const std::optional<settings::ChannelLimits> limits = Ranges();
    if (!limits)
        return;
    // The dialog is closed as accepted before the signal goes out, so receivers see it already
    // finished.
    QDialog::accept();
    Q_EMIT rangesChosen(channel_, *limits);
}

} // namespace quillmoor::ui
