// SPDX-License-Identifier: ISC
#include "ui/window_widgets.h"

#include <QMimeData>
#include <QPainter>
#include <QStyleOptionSlider>
#include <algorithm>

namespace quillmoor::ui {
namespace {

void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

const QColor kHandleColour(128, 140, 160);
const QColor kHandleOutline(88, 98, 116);

} // namespace

void BeaconBox::insertFromMimeData(const QMimeData* source)
{
    if (isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    textCursor().insertText(source->text());
    ensureCursorVisible();
}

int NarrowCheckBoxStyle::pixelMetric(
    PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_CheckBoxLabelSpacing)
        return 3;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

RecordScrollBar::RecordScrollBar(QWidget* parent)
    : QScrollBar(Qt::Horizontal, parent)
{
}

void RecordScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    QPainter painter(this);

    // The style draws the handle in the window's own grey on a grey trough; a darker handle
    // shows where the position is at a glance.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle
        = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (isEnabled() && maximum() > minimum() && !handle.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(kHandleOutline, 1));
        painter.setBrush(isSliderDown() ? kHandleOutline : kHandleColour);
        painter.drawRoundedRect(QRectF(handle).adjusted(1.5, 2.5, -1.5, -2.5), 2.0, 2.0);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0));
    }
}

StatusLine::StatusLine(QWidget* parent)
    : QLineEdit(parent)
{
    MakeFlat(this);
    Show(QString(), false);
}

void StatusLine::ShowMessage(const QString& text)
{
    Show(text, false);
}

void StatusLine::ShowFailure(const QString& text)
{
    Show(text, true);
}

void StatusLine::Show(const QString& text, bool failure)
{
    failure_ = failure;
    SetColour(this, QPalette::Text, failure ? FailureColour() : MessageColour());
    QFont font = this->font();
    font.setBold(failure);
    setFont(font);
    setText(text);
    setCursorPosition(0);
    setToolTip(text);
}

void MakeFlat(QLineEdit* box)
{
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::ClickFocus);
    SetColour(box, QPalette::Base, box->palette().color(QPalette::Window));
}

QPoint OpeningPosition(const QRect& available, const QSize& frame)
{
    const QPoint centred = available.center() - QPoint(frame.width() / 2, frame.height() / 2);
    return {std::max(centred.x(), available.left()), std::max(centred.y(), available.top())};
}

} // namespace quillmoor::ui
