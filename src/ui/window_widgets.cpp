// SPDX-License-Identifier: ISC
#include "ui/window_widgets.h"

#include "ui/value_box.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOptionFrame>
#include <QStyleOptionSlider>
#include <algorithm>

namespace quillmoor::ui {
namespace {

// Copies the widget's palette and changes only one role, so the other colours the widget already
// has stay as they are.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// The fill and outline of the handle drawn over the style's own; while the slider is held down the
// outline colour fills it as well.
const QColor kHandleColour(128, 140, 160);
const QColor kHandleOutline(88, 98, 116);

} // namespace

void BeaconBox::insertFromMimeData(const QMimeData* source)
{
    // Read-only boxes, a null source and data without text go to the base class; any other paste
    // inserts only the plain text, so no formatting comes in.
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
    // The style paints the whole bar first, and the handle and focus ring are then drawn over it.
    QScrollBar::paintEvent(event);
    QPainter painter(this);

    // The style draws the handle in the window's own grey on a grey trough; a darker handle
    // shows where the position is at a glance.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle
        = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // A range with no span has no position to show, so the style's handle is left as it is.
    if (isEnabled() && maximum() > minimum() && !handle.isEmpty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(kHandleOutline, 1));
        painter.setBrush(isSliderDown() ? kHandleOutline : kHandleColour);
        // The inset keeps the handle inside the trough, and the half pixels put the one-pixel
        // outline on pixel centres.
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
    // Starting from an empty message sets the message colour and the normal face right away.
    Show(QString(), Kind::kMessage);
}

void StatusLine::ShowMessage(const QString& text)
{
    Show(text, Kind::kMessage);
}

void StatusLine::ShowWarning(const QString& text)
{
    Show(text, Kind::kWarning);
}

void StatusLine::ShowFailure(const QString& text)
{
    Show(text, Kind::kFailure);
}

void StatusLine::Show(const QString& text, Kind kind)
{
    kind_ = kind;
    // message_ keeps the whole text; the box shows a fitted form of it and the tooltip holds all
    // of it.
    message_ = text;
    SetColour(this, QPalette::Text,
        kind == Kind::kFailure       ? FailureColour()
            : kind == Kind::kWarning ? WarningColour()
                                     : MessageColour());
    QFont font = this->font();
    // The message is stored before the face changes, so any refit the font change brings about
    // already fits the new text.
    font.setBold(kind != Kind::kMessage);
    setFont(font);
    setToolTip(text);
    Refit();
}

void StatusLine::Refit()
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    // QLineEdit keeps two pixels free on each side of its text.
    const QString shown = FitText(message_, QFontMetricsF(font()), contents.width() - 4);
    if (shown != text())
        setText(shown);
    // Keeps the start of the text in view instead of its end.
    setCursorPosition(0);
}

void StatusLine::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Refit();
}

void StatusLine::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    Refit();
}

void FitFormToScreen(QMainWindow& window, QWidget* form, const QRect& available)
{
    // The form's size leaves out the menu bar, which the window also has to fit.
    const QSize contents = form->size() + QSize(0, window.menuBar()->sizeHint().height());
    // With no screen area known, or room for everything, the window just takes the form's fixed
    // size.
    if (available.isEmpty() || FitsOnScreen(contents, available.size())) {
        window.layout()->setSizeConstraint(QLayout::SetFixedSize);
        return;
    }
    // The form is taken out first so that replacing the central widget does not delete it.
    window.takeCentralWidget();
    auto* scroll = new QScrollArea(&window);
    scroll->setObjectName(QStringLiteral("Form1Scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);
    window.setCentralWidget(scroll);
    const int extent = window.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    // The window never grows past what shows the whole form with both scroll bars.
    window.setMaximumSize(contents + QSize(extent, extent));
    window.resize(ScrolledWindowSize(contents, available.size(), extent));
}

bool FitsOnScreen(const QSize& contents, const QSize& available)
{
    return contents.width() + kFrameAllowance.width() <= available.width()
        && contents.height() + kFrameAllowance.height() <= available.height();
}

QSize ScrolledWindowSize(const QSize& contents, const QSize& available, int scrollBarExtent)
{
    const QSize room = available - kFrameAllowance;
    const QSize whole = contents + QSize(scrollBarExtent, scrollBarExtent);
    // Contents of 900 by 1200 in a room of 1000 by 700 give 900 by 700; the 1 by 1 floor covers a
    // screen smaller than the frame allowance.
    return room.boundedTo(whole).expandedTo(QSize(1, 1));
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
    // A frame larger than the area would start above or left of it, so the corner is kept inside:
    // 1200 by 800 on a 1000 by 700 area at the origin opens at (0, 0).
    return {std::max(centred.x(), available.left()), std::max(centred.y(), available.top())};
}

} // namespace quillmoor::ui
