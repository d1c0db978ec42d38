// SPDX-License-Identifier: ISC
#pragma once

#include <QLineEdit>
#include <QString>

class QFontMetricsF;
class QLabel;

namespace quillmoor::ui {

// The mark that ends or splits a shortened text.
inline constexpr char16_t kShortenedMark = u'\u2026';

// `text` as it fits into `room` pixels in `metrics`: unchanged when it fits; otherwise cut at
// the right and ended with the mark, so that a number keeps its sign and leading digits. An
// exponent form keeps its exponent ("1.2345…E+20"). Never wider than `room` unless even the
// mark alone is.
QString FitText(const QString& text, const QFontMetricsF& metrics, double room);

// Shows `text` on a one-line label, fitted to its width as FitText does, with the whole text in
// the tooltip when it had to be shortened.
void ShowFitted(QLabel& label, const QString& text);

// A channel's value box Text1(i): read-only, reached by a click but not by Tab, in the narrowed
// value face. A value too wide for the box is shown shortened with the mark and whole in the
// tooltip; it is never cut silently at either end.
class ValueBox : public QLineEdit {
    Q_OBJECT
public:
    explicit ValueBox(QWidget* parent = nullptr);

    // Shows `text`, fitted to the box. Does nothing when the text is the one already shown.
    void SetValue(const QString& text);

    // The whole text last given to SetValue; text() is what the box shows of it.
    const QString& value() const { return value_; }

    // The pixels the box gives its text.
    int TextRoom() const;

    // Lines added to the tooltip below the value (the channel's limits), or none.
    void SetNote(const QString& note);
    const QString& note() const { return note_; }

Q_SIGNALS:
    // "Limits…" was chosen in the box's context menu.
    void limitsRequested();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Refit();

    QString value_;
    QString shown_;
    QString note_;
};

} // namespace quillmoor::ui
