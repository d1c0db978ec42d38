// SPDX-License-Identifier: ISC
#include "ui/value_box.h"

#include "ui/application_setup.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <utility>
#include <vector>

namespace quillmoor::ui {
namespace {

// QLineEdit keeps this many pixels free on each side inside its contents rectangle.
constexpr int kLineEditInnerMargin = 2;

// The longest start of `text` that fits `room` with the mark after it and `tail` after that.
QString CutToFit(
    const QString& text, const QString& tail, const QFontMetricsF& metrics, double room)
{
    const QString ending = QString(QChar(kShortenedMark)) + tail;
    const auto fits = [&](qsizetype length) {
        return metrics.horizontalAdvance(text.left(length) + ending) <= room;
    };
    // A longer start is never narrower, so the longest that fits is found by halving: a text
    // of thousands of characters (a giant message) is measured a dozen times, not thousands.
    qsizetype fitting = 0; // fits, or 0
    qsizetype tooLong = text.size(); // does not fit, as the caller knows
    while (tooLong - fitting > 1) {
        const qsizetype middle = fitting + (tooLong - fitting) / 2;
        (fits(middle) ? fitting : tooLong) = middle;
    }
    return fitting > 0 ? text.left(fitting) + ending : ending;
}

// The fitted forms of texts the value boxes have shown, by the face and room they were fitted
// to. Fitting a text means shaping it, which costs more than the box's own work on it, and the
// 163 boxes mostly show the same few texts: every channel of a store without a record at the
// position reads "---".
class FittedTexts {
public:
    static FittedTexts& Instance()
    {
        static FittedTexts fitted;
        return fitted;
    }

    QString Fit(const QString& text, const QFont& font, int room)
    {
        Faces::iterator face = std::find_if(
            faces_.begin(), faces_.end(), [&](const Face& kept) { return kept.font == font; });
        if (face == faces_.end()) {
            if (faces_.empty() && !cleanedOnQuit_) {
                // Fonts must be let go of while the application still has its font database.
                qAddPostRoutine([] {
                    Instance().faces_.clear();
                    Instance().cleanedOnQuit_ = false;
                });
                cleanedOnQuit_ = true;
            }
            if (faces_.size() >= kMostFaces)
                faces_.clear();
            faces_.push_back({font, QFontMetricsF(font), {}});
            face = std::prev(faces_.end());
        }
        if (face->fitted.size() >= kMostTexts)
            face->fitted.clear();
        const auto key = std::make_pair(room, text);
        auto kept = face->fitted.constFind(key);
        if (kept == face->fitted.constEnd())
            kept = face->fitted.insert(key, FitText(text, face->metrics, room));
        return *kept;
    }

private:
    struct Face {
        QFont font;
        QFontMetricsF metrics;
        QHash<std::pair<int, QString>, QString> fitted;
    };
    using Faces = std::vector<Face>;
    // The normal and the bold face, and room for a font change.
    static constexpr std::size_t kMostFaces = 4;
    static constexpr qsizetype kMostTexts = 4096;
    Faces faces_;
    bool cleanedOnQuit_ = false;
};

} // namespace

QString FitText(const QString& text, const QFontMetricsF& metrics, double room)
{
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    // A number in exponent form ("-1.23456789012345E+20") keeps its exponent.
    static const QRegularExpression kExponentForm(
        QStringLiteral("^[-+]?[0-9]+([.,][0-9]+)?E[-+][0-9]+$"));
    const qsizetype exponent
        = kExponentForm.match(text).hasMatch() ? text.indexOf(QLatin1Char('E')) : -1;
    if (exponent > 0) {
        const QString shortened = CutToFit(text.left(exponent), text.mid(exponent), metrics, room);
        if (metrics.horizontalAdvance(shortened) <= room)
            return shortened;
    }
    return CutToFit(text, QString(), metrics, room);
}

void ShowFitted(QLabel& label, const QString& text)
{
    const QString shown = FitText(text, QFontMetricsF(label.font()), label.contentsRect().width());
    if (shown != label.text())
        label.setText(shown);
    label.setToolTip(shown == text ? QString() : text);
}

ValueBox::ValueBox(QWidget* parent)
    : QLineEdit(parent)
{
    setReadOnly(true);
    // A click may select the value to copy it; Tab passes the box by.
    setFocusPolicy(Qt::ClickFocus);
    setFont(ValueFont());
    // One pixel of the inner margin goes to the text.
    setTextMargins(-1, 0, -1, 0);
}

int ValueBox::TextRoom() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    return contents.width() - 2 * kLineEditInnerMargin;
}

void ValueBox::SetValue(const QString& text)
{
    // Text set on the box by other means is replaced as well.
    if (text == value_ && this->text() == shown_)
        return;
    value_ = text;
    Refit();
}

void ValueBox::Refit()
{
    shown_ = FittedTexts::Instance().Fit(value_, font(), TextRoom());
    if (shown_ != text()) {
        setText(shown_);
        setCursorPosition(0);
    }
    QString tip = shown_ == value_ ? QString() : value_;
    if (!note_.isEmpty())
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + note_;
    if (tip != toolTip())
        setToolTip(tip);
}

void ValueBox::SetNote(const QString& note)
{
    if (note == note_)
        return;
    note_ = note;
    Refit();
}

void ValueBox::contextMenuEvent(QContextMenuEvent* event)
{
    // The line edit's own menu (copy, select all), and the channel's limits below it.
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    QAction* limits = menu->addAction(QString::fromUtf8("Limits\u2026"));
    limits->setObjectName(QStringLiteral("LimitsAction"));
    connect(limits, &QAction::triggered, this, &ValueBox::limitsRequested);
    menu->popup(event->globalPos());
}

void ValueBox::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Refit();
}

void ValueBox::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    Refit();
}

} // namespace quillmoor::ui
