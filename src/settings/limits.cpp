// SPDX-License-Identifier: ISC
#include "settings/limits.h"

#include "base/files.h"
#include "base/text.h"
#include "settings/settings_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <system_error>
#include <unistd.h>

namespace quillmoor::settings {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Only space and tab count as blanks here.
constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view text)
{
    // An all-blank line trims to empty, which IsComment then treats as a comment.
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Calls `onLine(line, number)` for every line of the text, counted from 1.
template <typename OnLine> void ForEachLine(std::string_view text, OnLine&& onLine)
{
    // Every line is counted, blank and comment lines included, so a problem names the line number
    // as an editor shows it.
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        onLine(text.substr(0, end), ++number);
        if (end == std::string_view::npos)
            break;
        // CR LF is one line end, and a final line end yields no empty line after it.
        text.remove_prefix(text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
    }
}

bool IsComment(std::string_view trimmed)
{
    // It is called on trimmed text, so an indented "#" or ";" line is a comment too.
    return trimmed.empty() || trimmed.front() == '#' || trimmed.front() == ';';
}

// The channel of a section header "[channel N]"; `problem` says why a header is no good.
// Returns false for a line that is no header at all.
bool ReadSectionHeader(
    std::string_view trimmed, int channelCount, std::optional<int>& channel, std::string& problem)
{
    // True is returned for any line starting with "[", good header or not, so the caller never
    // reads a header as a key line.
    if (!trimmed.starts_with('['))
        return false;
    // The channel is cleared before any check, so a bad header leaves no section for the lines
    // after it.
    channel.reset();
    if (!trimmed.ends_with(']')) {
        problem = "a section header ends with \"]\"";
        return true;
    }
    std::string_view inner = TrimBlanks(trimmed.substr(1, trimmed.size() - 2));
    constexpr std::string_view kWord = "channel";
    if (inner.size() < kWord.size()
        || !base::EqualsIgnoringAsciiCase(inner.substr(0, kWord.size()), kWord)) {
        problem = "unknown section [" + std::string(inner) + "]: sections are [channel N]";
        return true;
    }
    // The digits are trimmed after the word, so both "[ Channel 12 ]" and "[channel12]" give 12.
    const std::string_view digits = TrimBlanks(inner.substr(kWord.size()));
    int number = -1;
    // from_chars takes no "+" and must use up every character, so "[channel 3x]" is refused;
    // "[channel -1]" parses but fails the lower bound.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || number < 0
        || number >= channelCount) {
        problem = "no channel \"" + std::string(digits) + "\": channels are numbered 0 to "
            + std::to_string(channelCount - 1);
        return true;
    }
    channel = number;
    return true;
}

// A "LOW, HIGH" value into a range; `problem` says why it is no good.
bool ReadRange(std::string_view value, Range& range, std::string& problem)
{
    const std::size_t comma = value.find(',');
    // A range needs exactly one comma, so both "1, 2, 3" and "5" are refused.
    if (comma == std::string_view::npos || value.find(',', comma + 1) != std::string_view::npos) {
        problem = "a range is LOW, HIGH (leave a bound empty for none)";
        return false;
    }
    const std::string_view low = value.substr(0, comma);
    const std::string_view high = value.substr(comma + 1);
    // An empty side is no bound: ", 5" means up to 5, and "0," means from 0.
    if (!ReadBound(low, range.low)) {
        problem = "\"" + std::string(TrimBlanks(low)) + "\" is no number";
        return false;
    }
    if (!ReadBound(high, range.high)) {
        problem = "\"" + std::string(TrimBlanks(high)) + "\" is no number";
        return false;
    }
    // Equal bounds are allowed, while "3, 1" is refused because its low bound 3 is above its high
    // bound 1.
    if (range.low && range.high && *range.low > *range.high) {
        problem = "the low bound " + BoundText(range.low) + " is above the high bound "
            + BoundText(range.high);
        return false;
    }
    return true;
}

// The key of a "warning =" or "alarm =" line, or nothing for a line of another form.
std::optional<std::string_view> KeyOf(std::string_view trimmed)
{
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    // The key can be empty, as in "= 1, 2", and IsRangeKey then refuses it.
    return TrimBlanks(trimmed.substr(0, equals));
}

bool IsRangeKey(std::string_view key)
{
    return base::EqualsIgnoringAsciiCase(key, "warning")
        || base::EqualsIgnoringAsciiCase(key, "alarm");
}

} // namespace

bool Range::Contains(double value) const
{
    // No number lies outside any range, so it never raises a level.
    if (std::isnan(value))
        return true;
    // Both bounds are inclusive and a missing one sets no limit: with low 0 and no high, 0 is
    // inside and -0.5 is outside.
    return !(low && value < *low) && !(high && value > *high);
}

std::string_view LevelName(Level level)
{
    switch (level) {
    case Level::kWarning:
        return "warning";
    case Level::kAlarm:
        return "alarm";
    case Level::kNormal:
        break;
    }
    // kNormal, and any value outside the enumerators, falls through to "normal".
    return "normal";
}

Level ChannelLimits::LevelOf(double value) const
{
    // The alarm range is checked first, so a value outside both ranges is an alarm. Example with
    // warning 0 to 10 and alarm -5 to 20: 25 is an alarm, 15 a warning and 5 normal.
    if (alarm && !alarm->Contains(value))
        return Level::kAlarm;
    if (warning && !warning->Contains(value))
        return Level::kWarning;
    return Level::kNormal;
}

const std::optional<Range>& ChannelLimits::RangeOf(Level level) const
{
    // The static empty range lets kNormal return a reference that stays valid after the call.
    static const std::optional<Range> kNone;
    return level == Level::kAlarm ? alarm : level == Level::kWarning ? warning : kNone;
}

// A negative count gives no channels.
Limits::Limits(int channelCount)
    : channels_(static_cast<std::size_t>(std::max(channelCount, 0)))
{
}

const ChannelLimits& Limits::Of(int channel) const
{
    // A channel out of range reads as a shared set with no ranges, and Set ignores it, so callers
    // need not check the number first.
    static const ChannelLimits kNone;
    if (channel < 0 || channel >= channelCount())
        return kNone;
    return channels_[static_cast<std::size_t>(channel)];
}

void Limits::Set(int channel, ChannelLimits limits)
{
    if (channel >= 0 && channel < channelCount())
        channels_[static_cast<std::size_t>(channel)] = std::move(limits);
}

bool Limits::empty() const
{
    // True only when no channel has any limits.
    for (const ChannelLimits& channel : channels_) {
        if (!channel.empty())
            return false;
    }
    return true;
}

LimitsReading ParseLimitsText(std::string_view text, int channelCount)
{
    // The limits start with no ranges and missing stays false, because parsed text is never
    // reported as missing.
    LimitsReading reading {Limits(channelCount), {}, false, {}};
    if (text.starts_with(kUtf8Mark))
        text.remove_prefix(kUtf8Mark.size());
    std::optional<int> channel; // the section the lines belong to
    bool badSection = false; // the lines under a bad header are skipped with it
    ForEachLine(text, [&](std::string_view line, int number) {
        const std::string_view trimmed = TrimBlanks(line);
        if (IsComment(trimmed))
            return;
        std::string problem;
        // A header, good or bad, ends the section before it.
        if (ReadSectionHeader(trimmed, channelCount, channel, problem)) {
            // A bad header sets badSection and a good one clears it, so the skipping stops at the
            // next good header.
            badSection = !channel;
            if (badSection)
                reading.problems.push_back({number, problem + "; its lines are skipped"});
            return;
        }
        if (badSection)
            return;
        // The checks run in a fixed order (form, key name, section, then range), and each line
        // reports only the first one that fails.
        const std::optional<std::string_view> key = KeyOf(trimmed);
        if (!key) {
            reading.problems.push_back({number,
                "a line is \"warning = LOW, HIGH\" or "
                "\"alarm = LOW, HIGH\", a [channel N] header or "
                "a comment"});
            return;
        }
        if (!IsRangeKey(*key)) {
            reading.problems.push_back(
                {number, "unknown key \"" + std::string(*key) + "\": keys are warning and alarm"});
            return;
        }
        if (!channel) {
            reading.problems.push_back({number, "a range before the first [channel N] header"});
            return;
        }
        Range range;
        // KeyOf found an "=", so the range text is everything after the first one.
        if (!ReadRange(trimmed.substr(trimmed.find('=') + 1), range, problem)) {
            reading.problems.push_back({number, problem});
            return;
        }
        // The channel's current limits are copied and one range replaced. A later line of the same
        // key overrides an earlier one, even across repeated sections of the channel, while the
        // other key keeps its range.
        ChannelLimits limits = reading.limits.Of(*channel);
        (base::EqualsIgnoringAsciiCase(*key, "alarm") ? limits.alarm : limits.warning) = range;
        reading.limits.Set(*channel, std::move(limits));
    });
    return reading;
}

LimitsReading ReadLimitsFile(const std::string& path, int channelCount)
{
    std::string text;
    std::string error;
    if (!base::ReadWholeFile(path, text, &error)) {
        LimitsReading reading {Limits(channelCount), {}, false, {}};
        // Only a path that does not exist counts as missing; a path that exists but cannot be
        // read, such as a folder, puts the read's reason in error.
        if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
            reading.missing = true;
        else
            reading.error = error;
        return reading;
    }
    return ParseLimitsText(text, channelCount);
}

std::string ProblemMessage(std::string_view path, const LimitsProblem& problem)
{
    return std::string(path) + " line " + std::to_string(problem.line) + ": " + problem.text;
}

std::string BoundText(const std::optional<double>& bound)
{
    if (!bound)
        return {};
    std::array<char, 32> buffer {};
    // It gives the shortest text that reads back as the same number; no bound gives "", so an open
    // side is written empty.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), *bound);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

bool ReadBound(std::string_view text, std::optional<double>& bound)
{
    text = TrimBlanks(text);
    // The bound is reset first, so a failed read and an empty text both leave no bound.
    bound.reset();
    if (text.empty())
        return true;
    // from_chars takes no leading "+", so one is dropped and "+2.5" reads as 2.5. It is kept
    // before a "-", so "+-3" stays refused instead of being read as -3.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used and the number must be finite, so "2 V", "inf" and "nan" are all
    // refused.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return false;
    bound = value;
    return true;
}

std::string DescribeRange(const Range& range)
{
    // Examples: "0 to 10", "up to 10" and "from 0"; a range with neither bound reads "any value".
    if (range.low && range.high)
        return BoundText(range.low) + " to " + BoundText(range.high);
    if (range.high)
        return "up to " + BoundText(range.high);
    if (range.low)
        return "from " + BoundText(range.low);
    return "any value";
}

bool RangeFromTexts(
    std::string_view low, std::string_view high, std::optional<Range>& range, std::string& problem)
{
    // range stays empty on every failure.
    range.reset();
    Range read;
    if (!ReadBound(low, read.low) || !ReadBound(high, read.high)) {
        // ReadBound runs on the low text again to decide which of the two texts to name.
        problem = "\"" + std::string(TrimBlanks(ReadBound(low, read.low) ? high : low))
            + "\" is no number";
        return false;
    }
    if (read.low && read.high && *read.low > *read.high) {
        problem = "the low bound " + BoundText(read.low) + " is above the high bound "
            + BoundText(read.high);
        return false;
    }
    // A range for which open() holds is not stored; the call still succeeds and leaves range
    // empty.
    if (!read.open())
        range = read;
    return true;
}

std::string LimitsNote(
    const ChannelLimits& limits, std::optional<double> value, std::string_view unit)
{
    const std::string suffix = unit.empty() ? std::string() : " " + std::string(unit);
    std::string note;
    const auto add = [&](const std::string& line) {
        if (!note.empty())
            note += '\n';
        note += line;
    };
    // Without a value the level is normal and RangeOf gives no range, so only the range lines are
    // written.
    const Level level = value ? limits.LevelOf(*value) : Level::kNormal;
    if (const std::optional<Range>& left = limits.RangeOf(level)) {
        // value is always set when the level is not normal. The crossed bound is the low one when
        // the value lies below it, otherwise the high one. Example: alarm 0 to 10 with unit V and
        // value 12 gives "alarm: above 10 V".
        const bool below = left->low && *value < *left->low;
        add(std::string(LevelName(level)) + (below ? ": below " : ": above ")
            + BoundText(below ? left->low : left->high) + suffix);
    }
    if (limits.warning)
        add("warning range: " + DescribeRange(*limits.warning) + suffix);
    if (limits.alarm)
        add("alarm range: " + DescribeRange(*limits.alarm) + suffix);
    return note;
}

std::string WithChannelLimits(std::string_view text, int channel, const ChannelLimits& limits)
{
    const std::size_t firstEnd = text.find_first_of("\r\n");
    // The line end is CR LF only when the text's first line end is CR LF; a text with no line end
    // gets LF.
    const std::string eol
        = firstEnd != std::string_view::npos && text.compare(firstEnd, 2, "\r\n") == 0 ? "\r\n"
                                                                                       : "\n";
    std::string added;
    for (const auto& [key, range] :
        {std::pair {"warning", &limits.warning}, {"alarm", &limits.alarm}}) {
        // An open side is written empty: a warning from 0 with no high bound becomes "warning = 0,
        // ".
        if (*range)
            added += std::string(key) + " = " + BoundText((*range)->low) + ", "
                + BoundText((*range)->high) + eol;
    }

    std::string result;
    result.reserve(text.size() + added.size() + 32);
    bool inChannel = false;
    bool placed = false;
    // Every line is copied with its own line end, so the bytes of the lines kept stay as they
    // were; a header of another form leaves the channel's section.
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\r\n");
        std::size_t next = end == std::string_view::npos ? rest.size()
            : rest.compare(end, 2, "\r\n") == 0          ? end + 2
                                                         : end + 1;
        const std::string_view line
            = rest.substr(0, end == std::string_view::npos ? rest.size() : end);
        const std::string_view whole = rest.substr(0, next);
        rest.remove_prefix(next);
        const std::string_view trimmed = TrimBlanks(line);
        std::optional<int> header;
        std::string ignored;
        // A count of channel + 1 makes only headers 0 to channel valid, so a header for a higher
        // channel, or of another form, gives no channel and ends the section.
        if (ReadSectionHeader(trimmed, channel + 1, header, ignored)) {
            inChannel = header == channel;
            result += whole;
            // The new lines go straight after the channel's first header; if that header was the
            // text's last line with no line end, it gets one first.
            if (inChannel && !placed) {
                if (end == std::string_view::npos)
                    result += eol;
                result += added;
                placed = true;
            }
            continue;
        }
        // Inside the channel's sections, including repeated ones, warning and alarm lines are
        // dropped, while comments and other lines stay.
        if (inChannel && !IsComment(trimmed)) {
            const std::optional<std::string_view> key = KeyOf(trimmed);
            if (key && IsRangeKey(*key))
                continue;
        }
        result += whole;
    }
    // If the channel has no header, a new section is added at the end, after a line end when the
    // last line had none. When both ranges are empty nothing is added, and the old ranges are only
    // removed.
    if (!placed && !added.empty()) {
        if (!result.empty() && result.back() != '\n' && result.back() != '\r')
            result += eol;
        result += "[channel " + std::to_string(channel) + "]" + eol + added;
    }
    return result;
}

bool SaveChannelLimits(
    const std::string& path, int channel, const ChannelLimits& limits, std::string* error)
{
    return RewriteSettingsFile(
        path, [&](const std::string& text) { return WithChannelLimits(text, channel, limits); },
        error);
}

} // namespace quillmoor::settings
