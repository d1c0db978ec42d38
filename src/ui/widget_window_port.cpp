// SPDX-License-Identifier: ISC
#include "ui/widget_window_port.h"

#include "base/byte_buffer.h"
#include "ui/channel_panel.h"
#include "ui/message_text.h"
#include "ui/value_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <array>
#include <cstring>

namespace quillmoor::ui {
namespace {

// Runs a function whenever the watched widget is about to be shown.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void()> onShow)
        : onShow_(std::move(onShow))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            onShow_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onShow_;
};

// "XX " of every byte value in UTF-16, in the first three units of four, so that a byte of a
// frame is written into the box's text with one store.
constexpr std::array<std::array<char16_t, 4>, 256> kHexTriples = [] {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::array<std::array<char16_t, 4>, 256> triples {};
    for (std::size_t byte = 0; byte < 256; ++byte)
        triples[byte] = {static_cast<char16_t>(digits[byte >> 4]),
            static_cast<char16_t>(digits[byte & 0xF]), u' ', u' '};
    return triples;
}();

// The frames as the hexdump box shows them: every byte as two upper-case hexadecimal digits
// and a space, each frame ended by CR LF.
QString HexdumpLines(const model::CaptureList& frames)
{
    qsizetype size = 0;
    for (std::size_t i = 0; i < frames.size(); ++i)
        size += static_cast<qsizetype>(frames.Bytes(i).size()) * 3 + 2;
    // One spare unit takes the last triple's fourth.
    QString text(size + 1, Qt::Uninitialized);
    base::AdviseHugePages(reinterpret_cast<char*>(text.data()),
        static_cast<std::size_t>(text.size()) * sizeof(QChar));
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Each store writes one unit past its triple, which the next triple or the line end
        // then overwrites.
        for (const std::uint8_t byte : frames.Bytes(i)) {
            std::memcpy(out, kHexTriples[byte].data(), sizeof(kHexTriples[byte]));
            out += 3;
        }
        out[0] = u'\r';
        out[1] = u'\n';
        out += 2;
    }
    text.chop(1);
    return text;
}

} // namespace

WidgetWindowPort::WidgetWindowPort(ChannelPanel& panel, QPlainTextEdit& hexdump, QLabel& message)
    : panel_(panel)
    , hexdump_(hexdump)
    , messageLabel_(message)
{
    sinceYield_.start();
    showWatch_ = std::make_unique<ShowWatch>([this] { FlushHexdump(); });
    hexdump_.installEventFilter(showWatch_.get());
}

void WidgetWindowPort::AppendFrame(std::span<const std::uint8_t> frame)
{
    held_.Add(frame, {});
}

void WidgetWindowPort::FlushHexdump()
{
    heldNotified_ = 0;
    if (held_.empty())
        return;
    // The box keeps its lines as paragraphs: the cursor takes each CR LF as one paragraph
    // break, and the exports turn the breaks back into CR LF.
    const QString text = HexdumpLines(held_);
    held_ = model::CaptureList();
    QTextCursor cursor(hexdump_.document());
    cursor.movePosition(QTextCursor::End);
    writingHexdump_ = true;
    cursor.insertText(text);
    writingHexdump_ = false;
}

void WidgetWindowPort::ShowHeld()
{
    if (!messageShown_)
        ShowMessage();
    if (hexdump_.isVisible()) {
        FlushHexdump();
        return;
    }
    if (held_.size() != heldNotified_) {
        heldNotified_ = held_.size();
        if (onHexdumpHeld_)
            onHexdumpHeld_();
    }
}

void WidgetWindowPort::SetMessage(std::string_view text)
{
    message_.assign(text);
    messageShown_ = false;
}

void WidgetWindowPort::TakeMessage(std::string&& text)
{
    message_ = std::move(text);
    messageShown_ = false;
}

void WidgetWindowPort::ShowMessage()
{
    // The label is one short line; a message of megabytes (a giant line's) would cost seconds
    // of text layout to show the same few dozen characters, so only its start is handed over.
    messageShown_ = true;
    const std::size_t shown = std::min(message_.size(), kMostShownMessage);
    ShowFitted(messageLabel_, MessageDisplayText(std::string_view(message_.data(), shown)));
}

void WidgetWindowPort::Yield()
{
    // Reading the clock costs about as much as parsing a short line, so it is read only every
    // few lines; a line takes well under a microsecond.
    if (yieldIntervalMs_ > 0 && ++callsSinceClock_ < kCallsPerClockRead)
        return;
    callsSinceClock_ = 0;
    if (sinceYield_.elapsed() >= yieldIntervalMs_)
        YieldNow();
}

void WidgetWindowPort::YieldIfDue()
{
    if (sinceYield_.elapsed() >= yieldIntervalMs_)
        YieldNow();
}

void WidgetWindowPort::YieldNow()
{
    ShowHeld();
    if (onYield_)
        onYield_();
    const int depth = panel_.SuspendBatch();
    QCoreApplication::processEvents();
    panel_.ResumeBatch(depth);
    sinceYield_.restart();
}

void WidgetWindowPort::SetScrollMaximum(std::uint64_t count)
{
    panel_.SetScrollMaximum(count);
}

void WidgetWindowPort::ShowRecordCounter()
{
    panel_.ShowRecordCounter();
}

void WidgetWindowPort::SelectChannel(int channel)
{
    panel_.SelectChannel(channel);
}

} // namespace quillmoor::ui
