// SPDX-License-Identifier: ISC
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::settings {

// The file of a station's limits, in the folder where conf.ini is looked for.
inline constexpr std::string_view kLimitsFileName = "limits.ini";

// A range of engineering values. A bound left out is open: a range without either bound
// holds every value.
struct Range {
    std::optional<double> low;
    std::optional<double> high;

    // Whether `value` lies within the range, its bounds included. A value that is no number
    // lies within every range: it cannot be said to be out of one.
    bool Contains(double value) const;
    bool open() const { return !low && !high; }
    bool operator==(const Range&) const = default;
};

// How far a value has gone: within its ranges, outside the warning range, or outside the
// alarm range (which wins when both apply).
enum class Level { kNormal, kWarning, kAlarm };

// The name of a level as the command-line tool prints it: "normal", "warning", "alarm".
std::string_view LevelName(Level level);

// One channel's optional ranges.
struct ChannelLimits {
    std::optional<Range> warning;
    std::optional<Range> alarm;

    bool empty() const { return !warning && !alarm; }
    // The level of a value against these ranges.
    Level LevelOf(double value) const;
    // The range a value of `level` has left: the alarm range for an alarm, the warning range
    // for a warning, nothing for a normal value.
    const std::optional<Range>& RangeOf(Level level) const;
    bool operator==(const ChannelLimits&) const = default;
};

// The limits of every channel 0..channelCount-1; a channel without limits is always normal.
class Limits {
public:
    explicit Limits(int channelCount = 0);

    int channelCount() const { return static_cast<int>(channels_.size()); }
    // The limits of a channel; empty ones for a number outside 0..channelCount-1.
    const ChannelLimits& Of(int channel) const;
    void Set(int channel, ChannelLimits limits);
    Level LevelOf(int channel, double value) const { return Of(channel).LevelOf(value); }
    // Whether any channel has a range.
    bool empty() const;

private:
    std::vector<ChannelLimits> channels_;
};

// A line of a limits file that could not be applied, counted from 1, and why.
struct LimitsProblem {
    int line = 0;
    std::string text;
};

// What reading a limits text or file gave: the limits of every good line, and each bad line.
struct LimitsReading {
    Limits limits;
    std::vector<LimitsProblem> problems;
    // The file was not there: no limits, and no problem either, as limits are optional.
    bool missing = false;
    // Why the file could not be read (a folder, no permission), or empty.
    std::string error;
};

// Reads a limits text: a section "[channel N]" per channel (N from 0 to channelCount-1, the
// word in any letter case), and in it "warning = LOW, HIGH" and "alarm = LOW, HIGH" in
// engineering units, a bound left empty being open. Lines end at CR LF, LF or a lone CR;
// blank lines and lines whose first non-blank character is "#" or ";" are comments. A bad
// line is reported and skipped, and the other lines apply; the lines under a bad section
// header are skipped with it. The last line of a key in a channel's sections wins.
LimitsReading ParseLimitsText(std::string_view text, int channelCount);

// Reads the limits file at `path` as ParseLimitsText does.
LimitsReading ReadLimitsFile(const std::string& path, int channelCount);

// "PATH line N: TEXT", the message for a bad line.
std::string ProblemMessage(std::string_view path, const LimitsProblem& problem);

// A bound's text as a limits file holds it: a number that reads back as the same double, or
// nothing when it is open.
std::string BoundText(const std::optional<double>& bound);

// A bound typed by the user: blanks around it are ignored, nothing is an open bound, and
// otherwise it must be one finite number ("." as decimal separator, an optional exponent).
// Returns false when it is not.
bool ReadBound(std::string_view text, std::optional<double>& bound);

// How a range reads for a person: "7.2 to 8.4", "up to 60", "from 5", "any value".
std::string DescribeRange(const Range& range);

// A range from the two bounds a user typed: nothing when both are empty, else the range.
// Returns false with the reason in `problem` when a bound is no number or the low bound is
// above the high one.
bool RangeFromTexts(
    std::string_view low, std::string_view high, std::optional<Range>& range, std::string& problem);

// The lines that tell a person about a channel's limits and where `value` (if there is one)
// stands, with the channel's unit: "alarm: above 8.6 V" first for a value out of range, then
// "warning range: 7.2 to 8.4 V" and "alarm range: 6.8 to 8.6 V". Empty for a channel without
// limits.
std::string LimitsNote(
    const ChannelLimits& limits, std::optional<double> value, std::string_view unit);

// The limits text with channel `channel`'s ranges replaced by `limits`: every other line,
// comments and blank lines included, stays as it was; the channel's old "warning" and
// "alarm" lines go, and its new ones follow its first section header (made at the end when
// there is none). New lines end as the text's first line does (CR LF or LF).
std::string WithChannelLimits(std::string_view text, int channel, const ChannelLimits& limits);

// Writes channel `channel`'s ranges into the limits file at `path`, as WithChannelLimits
// says; a missing file is created. The file is replaced through a temporary file, so it is
// never left half-written. Returns false with the reason in `error`.
bool SaveChannelLimits(
    const std::string& path, int channel, const ChannelLimits& limits, std::string* error);

} // namespace quillmoor::settings
