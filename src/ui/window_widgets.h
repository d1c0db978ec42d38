// SPDX-License-Identifier: ISC
#pragma once

#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPoint>
#include <QProxyStyle>
#include <QRect>
#include <QScrollBar>
#include <QSize>

namespace quillmoor::ui {

// The beacon box Text5. A paste of plain text goes straight into the document: the toolkit
// would first build a separate document of the pasted lines and then copy it over, which
// costs more than the decoding that every change runs.
class BeaconBox : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData* source) override;
};

// The bars check box is only 25 pixels wide: a narrower gap between tick and caption keeps
// its "B" in view.
class NarrowCheckBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    int pixelMetric(
        PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
};

// The record scroll bar HScroll1: its handle is drawn darker than the trough, and a frame in
// the highlight colour shows when it has the keyboard focus.
class RecordScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit RecordScrollBar(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The status line Text4: a borderless, read-only box on the window's background. Messages
// are grey; a warning (a log read in another way than asked, a full store, a followed file
// that was truncated) is amber and a failure dark red, both bold so that they are not missed.
// A text too long for the line is cut with "…"; the whole text is always in the tooltip.
class StatusLine : public QLineEdit {
    Q_OBJECT
public:
    enum class Kind { kMessage, kWarning, kFailure };

    explicit StatusLine(QWidget* parent = nullptr);

    void ShowMessage(const QString& text);
    void ShowWarning(const QString& text);
    void ShowFailure(const QString& text);

    bool showsFailure() const { return kind_ == Kind::kFailure; }
    bool showsWarning() const { return kind_ == Kind::kWarning; }
    // The whole text; text() is what the line shows of it.
    const QString& message() const { return message_; }

    static QColor MessageColour() { return {128, 128, 128}; }
    static QColor WarningColour() { return {150, 90, 0}; }
    static QColor FailureColour() { return {176, 0, 0}; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show(const QString& text, Kind kind);
    void Refit();

    Kind kind_ = Kind::kMessage;
    QString message_;
};

// The status line's words for an empty window: how to begin.
inline constexpr char16_t kFirstRunHint[]
    = u"Open a log with File \u2192 Open Text File (Ctrl+O) "
      u"or drop it here; File \u2192 Follow Log\u2026 follows one";

// Room that a window manager's frame (title bar and borders) takes around a window, for a
// window that is not shown yet and so has no frame to measure.
inline constexpr QSize kFrameAllowance {16, 48};

// Puts `form`, the central widget of `window`, into a scroll area of a resizable window when
// the window does not fit `available` (a screen's available area), and makes the window the
// form's fixed size where it does. The form keeps its own size and layout either way.
void FitFormToScreen(QMainWindow& window, QWidget* form, const QRect& available);

// Whether a window whose contents (menu bar and form) are `contents` fits, with its frame, into
// a screen's available area `available`.
bool FitsOnScreen(const QSize& contents, const QSize& available);

// The size of a window that shows `contents` in a scroll area on a screen whose available
// area is too small for them: the area less the frame, and never larger than the contents with
// the scroll bars (of `scrollBarExtent` pixels) beside them.
QSize ScrolledWindowSize(const QSize& contents, const QSize& available, int scrollBarExtent);

// A borderless, read-only box on the window's background (the counter Text2).
void MakeFlat(QLineEdit* box);

// Where a window of `frame` size opens on a screen whose free area is `available`: centred,
// moved right and down as far as needed to keep its top-left corner (title bar and menus)
// inside the area when it is larger than the area.
QPoint OpeningPosition(const QRect& available, const QSize& frame);

} // namespace quillmoor::ui
