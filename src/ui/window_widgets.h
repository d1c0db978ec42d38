// SPDX-License-Identifier: ISC
#pragma once

#include <QLineEdit>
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
// are grey; a failure is dark red and bold so that it is not missed. Either way the whole
// text is in the tooltip.
class StatusLine : public QLineEdit {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    void ShowMessage(const QString& text);
    void ShowFailure(const QString& text);

    bool showsFailure() const { return failure_; }

    static QColor MessageColour() { return {128, 128, 128}; }
    static QColor FailureColour() { return {176, 0, 0}; }

private:
    void Show(const QString& text, bool failure);

    bool failure_ = false;
};

// A borderless, read-only box on the window's background (the counter Text2).
void MakeFlat(QLineEdit* box);

// Where a window of `frame` size opens on a screen whose free area is `available`: centred,
// moved right and down as far as needed to keep its top-left corner (title bar and menus)
// inside the area when it is larger than the area.
QPoint OpeningPosition(const QRect& available, const QSize& frame);

} // namespace quillmoor::ui
