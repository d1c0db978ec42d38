// SPDX-License-Identifier: ISC
#include "ui/widget_window_port.h"

#include "present/hexdump_text.h"
#include "ui/channel_panel.h"
#include "ui/value_box.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace quillmoor::ui {

WidgetWindowPort::WidgetWindowPort(ChannelPanel& panel, QPlainTextEdit& hexdump, QLabel& message)
    : panel_(panel)
    , hexdump_(hexdump)
    , messageLabel_(message)
{
    sinceYield_.start();
}

void WidgetWindowPort::AppendFrame(std::span<const std::uint8_t> frame)
{
    present::AppendHexdumpLine(pendingHexdump_, frame);
}

void WidgetWindowPort::FlushHexdump()
{
    if (pendingHexdump_.empty())
        return;
    // The box keeps its lines as paragraphs; a CR LF of the dump becomes a paragraph break,
    // and the exports turn the breaks back into CR LF.
    QString text = QString::fromLatin1(
        pendingHexdump_.data(), static_cast<qsizetype>(pendingHexdump_.size()));
    pendingHexdump_.clear();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QTextCursor cursor(hexdump_.document());
    cursor.movePosition(QTextCursor::End);
    writingHexdump_ = true;
    cursor.insertText(text);
    writingHexdump_ = false;
}

void WidgetWindowPort::SetMessage(std::string_view text)
{
    message_.assign(text);
    ShowMessage();
}

void WidgetWindowPort::TakeMessage(std::string&& text)
{
    message_ = std::move(text);
    ShowMessage();
}

void WidgetWindowPort::ShowMessage()
{
    // The label is one short line; a message of megabytes (a giant line's) would cost seconds
    // of text layout to show the same few dozen characters, so only its start is handed over.
    const std::size_t shown = std::min(message_.size(), kMostShownMessage);
    ShowFitted(messageLabel_, QString::fromLatin1(message_.data(), static_cast<qsizetype>(shown)));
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
    FlushHexdump();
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
