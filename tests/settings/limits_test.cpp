// SPDX-License-Identifier: ISC
#include "settings/limits.h"
#include "support/temp_folder.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmoor::settings {
namespace {

// Every parse is given 163 channels, so valid channel numbers run 0 to 162 and 163 or -1 fall just
// outside.
constexpr int kChannels = 163;

using testing_support::TempFolderTest;

TEST(LimitsText, ReadsTheDocumentedExample)
{
    // An empty low bound, as in "alarm = , 60", leaves that end of the range open (std::nullopt)
    // instead of failing the line.
    const LimitsReading reading = ParseLimitsText("# a section per channel, by its number 0..162\n"
                                                  "[channel 13]\n"
                                                  "warning = 7.2, 8.4\n"
                                                  "alarm = 6.8, 8.6\n"
                                                  "[channel 151]\n"
                                                  "alarm = , 60\n",
        kChannels);
    EXPECT_TRUE(reading.problems.empty());
    EXPECT_EQ(reading.limits.Of(13).warning, (Range {7.2, 8.4}));
    EXPECT_EQ(reading.limits.Of(13).alarm, (Range {6.8, 8.6}));
    EXPECT_EQ(reading.limits.Of(151).alarm, (Range {std::nullopt, 60.0}));
    EXPECT_FALSE(reading.limits.Of(151).warning);
    // Of gives an empty ChannelLimits, not an error, for a channel without a section and for
    // numbers outside 0..162.
    EXPECT_TRUE(reading.limits.Of(12).empty());
    EXPECT_TRUE(reading.limits.Of(163).empty());
    EXPECT_TRUE(reading.limits.Of(-1).empty());
}

TEST(LimitsText, ReadsTheFormsAPersonWrites)
{
    // A byte order mark, both comment signs, indented comments, CRLF and lone CR line ends, any
    // letter case, spaces inside the brackets, tabs around "=" and signed or exponent numbers must
    // all read without a problem.
    const LimitsReading reading = ParseLimitsText("\xEF\xBB\xBF"
                                                  "; a semicolon comment\r\n"
                                                  "  # an indented comment\r\n"
                                                  "\r\n"
                                                  "[ Channel 0 ]\r"
                                                  "\tWARNING\t=\t-1.5e1 ,+20\t\r\n"
                                                  "ALARM=-100,\n"
                                                  "[channel 0]\n"
                                                  "warning = 1, 2\n"
                                                  "[channel 162]\n"
                                                  "alarm = ,\n",
        kChannels);
    EXPECT_TRUE(reading.problems.empty());
    // The later line of a key wins, also from a second section of the same channel.
    EXPECT_EQ(reading.limits.Of(0).warning, (Range {1.0, 2.0}));
    // "ALARM=-100," has nothing after the comma, so the high bound stays open.
    EXPECT_EQ(reading.limits.Of(0).alarm, (Range {-100.0, std::nullopt}));
    // "alarm = ," sets a range with both bounds open, which differs from having no alarm range at
    // all.
    EXPECT_EQ(reading.limits.Of(162).alarm, Range {});
    EXPECT_FALSE(reading.limits.empty());
}

// Each bad line is named and skipped; the lines around it apply.
TEST(LimitsText, ReportsEachBadLineAndAppliesTheOthers)
{
    // Each case line goes third in its section, between good warning and alarm lines, and problem
    // is a fragment to find in the message.
    struct Case {
        const char* line;
        const char* problem; // a part of the message
    };
    const Case cases[] = {
        {"warning = 7.2 8.4", "LOW, HIGH"},
        {"warning = 7.2, 8.4, 9", "LOW, HIGH"},
        {"warning = 7,2, 8", "LOW, HIGH"},
        {"warning = seven, 8.4", "\"seven\" is no number"},
        {"warning = 7.2 V, 8.4 V", "\"7.2 V\" is no number"},
        {"alarm = 1, inf", "\"inf\" is no number"},
        {"alarm = nan,", "\"nan\" is no number"},
        {"alarm = 1e999,", "no number"},
        {"alarm = 9, 1", "the low bound 9 is above the high bound 1"},
        {"limit = 1, 2", "unknown key \"limit\""},
        {"just words", "a line is"},
    };
    // The reported line must be 3, and both neighbours must still apply, which shows that parsing
    // goes on after the bad line and that the bad line changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text
            = "[channel 5]\nwarning = 1, 2\n" + std::string(c.line) + "\nalarm = 0, 3\n";
        const LimitsReading reading = ParseLimitsText(text, kChannels);
        ASSERT_EQ(reading.problems.size(), 1u);
        EXPECT_EQ(reading.problems[0].line, 3);
        EXPECT_NE(reading.problems[0].text.find(c.problem), std::string::npos)
            << reading.problems[0].text;
        EXPECT_EQ(reading.limits.Of(5).warning, (Range {1.0, 2.0}));
        EXPECT_EQ(reading.limits.Of(5).alarm, (Range {0.0, 3.0}));
    }
}

TEST(LimitsText, SkipsTheLinesOfABadSection)
{
    const LimitsReading reading = ParseLimitsText("warning = 1, 2\n"
                                                  "[channel 163]\n"
                                                  "alarm = 1, 2\n"
                                                  "[sensor 4]\n"
                                                  "alarm = 1, 2\n"
                                                  "[channel 4\n"
                                                  "[channel 7]\n"
                                                  "alarm = 1, 2\n",
        kChannels);
    ASSERT_EQ(reading.problems.size(), 4u);
    EXPECT_EQ(reading.problems[0].line, 1);
    EXPECT_NE(reading.problems[0].text.find("before the first"), std::string::npos);
    EXPECT_EQ(reading.problems[1].line, 2);
    // The allowed range in the message comes from the channel count: 163 channels gives "0 to
    // 162".
    EXPECT_NE(reading.problems[1].text.find("0 to 162"), std::string::npos);
    EXPECT_EQ(reading.problems[2].line, 4);
    EXPECT_EQ(reading.problems[3].line, 6);
    EXPECT_EQ(reading.limits.Of(7).alarm, (Range {1.0, 2.0}));
    // The broken "[channel 4" header opens no section, so channel 4 gets nothing.
    EXPECT_TRUE(reading.limits.Of(4).empty());
    // ProblemMessage puts the path and "line N: " before the problem text.
    EXPECT_EQ(ProblemMessage("/etc/limits.ini", reading.problems[2])
                  .rfind("/etc/limits.ini line 4: unknown section [sensor 4]", 0),
        0u);
}

// A value on a bound is within its range; the alarm wins over the warning.
TEST(LimitsLevel, BoundsBelongToTheirRange)
{
    // Warning 7.2..8.4 inside alarm 6.8..8.6: 6.8 lies in the alarm range but outside the warning
    // range, so it is a warning, and one step below it is an alarm.
    ChannelLimits limits;
    limits.warning = Range {7.2, 8.4};
    limits.alarm = Range {6.8, 8.6};
    // nextafter gives the closest double just past each bound, proving that the bounds themselves
    // are inclusive.
    const double below = std::nextafter(6.8, 0.0);
    const double above = std::nextafter(8.6, 10.0);
    struct Case {
        double value;
        Level level;
    };
    const Case cases[] = {
        {7.2, Level::kNormal},
        {8.4, Level::kNormal},
        {7.8, Level::kNormal},
        {std::nextafter(7.2, 0.0), Level::kWarning},
        {std::nextafter(8.4, 9.0), Level::kWarning},
        {6.8, Level::kWarning},
        {8.6, Level::kWarning},
        {below, Level::kAlarm},
        {above, Level::kAlarm},
        {-1e300, Level::kAlarm},
        {std::numeric_limits<double>::quiet_NaN(), Level::kNormal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(limits.LevelOf(c.value), c.level);
    }
    // RangeOf returns the range tied to a level, and kNormal has none.
    EXPECT_EQ(limits.RangeOf(Level::kAlarm), limits.alarm);
    EXPECT_EQ(limits.RangeOf(Level::kWarning), limits.warning);
    EXPECT_FALSE(limits.RangeOf(Level::kNormal));

    // An open bound never trips; a warning range narrower than nothing: only alarms.
    ChannelLimits high;
    // With only a high alarm bound, no value however low can trip, 60 sits on the bound and stays
    // normal, and 60.5 is an alarm.
    high.alarm = Range {std::nullopt, 60.0};
    EXPECT_EQ(high.LevelOf(-1e300), Level::kNormal);
    EXPECT_EQ(high.LevelOf(60.0), Level::kNormal);
    EXPECT_EQ(high.LevelOf(60.5), Level::kAlarm);
    // A default ChannelLimits has no ranges, so even 1e300 is normal.
    EXPECT_EQ(ChannelLimits {}.LevelOf(1e300), Level::kNormal);
}

TEST(LimitsText, BoundsAndRangesReadBack)
{
    // BoundText must write enough digits for ReadBound to give back the exact double, including
    // 1e-300 and 123456789.125.
    for (const double value : {7.2, -0.1, 1e-300, 123456789.125, 0.0}) {
        std::optional<double> back;
        ASSERT_TRUE(ReadBound(BoundText(value), back));
        EXPECT_EQ(back, value);
    }
    // DescribeRange writes the shortest number form, so 60 appears without ".0", and it phrases
    // open ends as "up to", "from" or "any value".
    EXPECT_EQ(DescribeRange(Range {7.2, 8.4}), "7.2 to 8.4");
    EXPECT_EQ(DescribeRange(Range {std::nullopt, 60.0}), "up to 60");
    EXPECT_EQ(DescribeRange(Range {-5.0, std::nullopt}), "from -5");
    EXPECT_EQ(DescribeRange(Range {}), "any value");
}

TEST(LimitsText, TypedBoundsAndTheNoteOfAChannel)
{
    std::optional<Range> range;
    std::string problem;
    // Surrounding spaces are trimmed before the number is read.
    ASSERT_TRUE(RangeFromTexts(" 7.2 ", "8.4", range, problem));
    EXPECT_EQ(range, (Range {7.2, 8.4}));
    // Two blank texts succeed but give no range at all, not a range with two open ends.
    ASSERT_TRUE(RangeFromTexts("", " ", range, problem));
    EXPECT_FALSE(range);
    // On failure the reason is left in problem; a comma decimal is not a number.
    EXPECT_FALSE(RangeFromTexts("1", "7,5", range, problem));
    EXPECT_EQ(problem, "\"7,5\" is no number");
    EXPECT_FALSE(RangeFromTexts("9", "8", range, problem));
    EXPECT_EQ(problem, "the low bound 9 is above the high bound 8");

    ChannelLimits limits;
    limits.warning = Range {7.2, 8.4};
    limits.alarm = Range {std::nullopt, 8.6};
    // The first line names the level of the value and the bound it crossed (9 is above 8.6), then
    // both ranges follow with the unit after each.
    EXPECT_EQ(LimitsNote(limits, 9.0, "V"),
        "alarm: above 8.6 V\nwarning range: 7.2 to 8.4 V\nalarm range: up to 8.6 V");
    // For 7 the alarm range has no low bound, so only the warning's 7.2 is crossed.
    EXPECT_EQ(LimitsNote(limits, 7.0, "V").substr(0, 20), "warning: below 7.2 V");
    EXPECT_EQ(
        LimitsNote(limits, std::nullopt, ""), "warning range: 7.2 to 8.4\nalarm range: up to 8.6");
    // No ranges give an empty note whatever the value.
    EXPECT_EQ(LimitsNote({}, 1e9, "V"), "");
}

TEST(LimitsText, ReplacesOneChannelAndKeepsEverythingElse)
{
    ChannelLimits limits;
    limits.warning = Range {1.0, 2.5};
    limits.alarm = Range {std::nullopt, 3.0};
    const std::string before = "# station limits\r\n"
                               "[channel 13]\r\n"
                               "; bus voltage\r\n"
                               "warning = 7.2, 8.4\r\n"
                               "alarm = 6.8, 8.6\r\n"
                               "[channel 151]\r\n"
                               "alarm = , 60\r\n"
                               "[channel 13]\r\n"
                               "alarm = 0, 1\r\n";
    // The new key lines go right after the first header of channel 13, its comment follows them,
    // the old key lines of every channel 13 section are dropped and the CRLF line ends are kept.
    EXPECT_EQ(WithChannelLimits(before, 13, limits),
        "# station limits\r\n"
        "[channel 13]\r\n"
        "warning = 1, 2.5\r\n"
        "alarm = , 3\r\n"
        "; bus voltage\r\n"
        "[channel 151]\r\n"
        "alarm = , 60\r\n"
        "[channel 13]\r\n");

    // A channel without a section gets one at the end, in the text's line ends; a text
    // without a last line end gets one first.
    EXPECT_EQ(WithChannelLimits("[channel 1]\nalarm = 0, 1", 2, limits),
        "[channel 1]\nalarm = 0, 1\n[channel 2]\nwarning = 1, 2.5\nalarm = , 3\n");
    // Empty text gets a new section with "\n" line ends.
    EXPECT_EQ(WithChannelLimits("", 0, limits), "[channel 0]\nwarning = 1, 2.5\nalarm = , 3\n");
    EXPECT_EQ(WithChannelLimits("[channel 2]", 2, limits),
        "[channel 2]\nwarning = 1, 2.5\nalarm = , 3\n");
    // No ranges take the channel's lines away and add nothing.
    EXPECT_EQ(
        WithChannelLimits("[channel 2]\nalarm = 0, 1\n# kept\n", 2, {}), "[channel 2]\n# kept\n");
    EXPECT_EQ(WithChannelLimits("# nothing\n", 2, {}), "# nothing\n");

    // What was written reads back as what was meant.
    const LimitsReading reading = ParseLimitsText(WithChannelLimits(before, 13, limits), kChannels);
    EXPECT_TRUE(reading.problems.empty());
    EXPECT_EQ(reading.limits.Of(13), limits);
    EXPECT_EQ(reading.limits.Of(151).alarm, (Range {std::nullopt, 60.0}));
}

// The fixture takes its temporary folder dir and the Write and Read helpers from TempFolderTest.
class LimitsFileTest : public TempFolderTest { };

TEST_F(LimitsFileTest, AMissingFileIsNoLimitsAndNoProblem)
{
    // A missing file counts as a normal case: missing is set, error stays empty and the limits are
    // empty but still sized for 163 channels.
    const LimitsReading reading = ReadLimitsFile((dir / "limits.ini").string(), kChannels);
    EXPECT_TRUE(reading.missing);
    EXPECT_TRUE(reading.error.empty());
    EXPECT_TRUE(reading.limits.empty());
    EXPECT_EQ(reading.limits.channelCount(), kChannels);
}

TEST_F(LimitsFileTest, AFolderIsAnError)
{
    // A folder at the path is not missing but unreadable, so error is filled.
    std::filesystem::create_directory(dir / "limits.ini");
    const LimitsReading reading = ReadLimitsFile((dir / "limits.ini").string(), kChannels);
    EXPECT_FALSE(reading.missing);
    EXPECT_FALSE(reading.error.empty());
}

TEST_F(LimitsFileTest, SavingKeepsTheFileSafeAndItsMode)
{
    // The file is given mode 0640 first so the test can check that saving keeps it.
    const auto path = Write("limits.ini", "# mine\n[channel 3]\nalarm = 0, 1\n");
    ::chmod(path.c_str(), 0640);
    ChannelLimits limits;
    limits.warning = Range {0.5, std::nullopt};
    std::string error;
    ASSERT_TRUE(SaveChannelLimits(path.string(), 3, limits, &error)) << error;
    // The alarm line is gone because limits has no alarm, and the open high bound leaves "0.5, "
    // with its trailing space.
    EXPECT_EQ(Read(path), "# mine\n[channel 3]\nwarning = 0.5, \n");
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // Exactly one entry left in the folder means saving leaves no temporary or backup file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

    // A new file is made; a file that cannot be written stays as it was.
    ASSERT_TRUE(SaveChannelLimits((dir / "new.ini").string(), 9, limits, &error)) << error;
    EXPECT_EQ(Read(dir / "new.ini"), "[channel 9]\nwarning = 0.5, \n");
    // The parent folder does not exist, so the save fails and reports why.
    EXPECT_FALSE(SaveChannelLimits((dir / "no" / "limits.ini").string(), 9, limits, &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace quillmoor::settings
