// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sstream>

namespace quillmoor {
namespace {

struct CheckRun {
    int status;
    std::string err;
    std::vector<std::string> lines;
};

CheckRun Check(std::vector<std::string> args)
{
    std::ostringstream out, err;
    args.insert(args.begin(), "check");
    // Braced initialisers are evaluated left to right, so err is read only after RunCli has
    // finished writing to it.
    CheckRun run {cli::RunCli(args, out, err), err.str(), {}};
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        run.lines.push_back(line);
    return run;
}

// Three WOD records whose bus voltage (channel 12, raw count times 0.00244 times 6.3894, less
// 0.005) is 31.92, 15.58 and 46.77 V, and one Eb/N0 reading of 4.25.
constexpr std::string_view kLog = "2018-10-10 12:00:00\n**** DSLWP WOD\nv_bus = 2048\n"
                                  "2018-10-10 12:01:00\n**** DSLWP WOD\nv_bus = 1000\n"
                                  "2018-10-10 12:02:00\n**** DSLWP WOD\nv_bus = 3000\n"
                                  "Estimated Eb/N0 = 4.25\n";

class CheckTest : public testing_support::TempFolderTest {
protected:
    // Writes kLog to pass.txt in the scratch folder and returns that path, so each call gives a
    // file holding the same three WOD records and Eb/N0 reading.
    std::string log() const { return Write("pass.txt", kLog).string(); }
};

// The ranges are in volts: the raw counts 1000 and 3000 lie far outside them.
TEST_F(CheckTest, PrintsEveryValueOutOfRangeInEngineeringUnits)
{
    // Each section names a channel, and each bound pair reads "low, high"; an empty bound, as in
    // "alarm = , 3", leaves that side open, which the output shows as null.
    const std::string limits = Write("limits.ini",
        "[channel 12]\nwarning = 20, 40\nalarm = 10, 45\n[channel 145]\nalarm = , 3\n")
                                   .string();
    const CheckRun run = Check({"--limits", limits, log()});
    // Traced: 15.58 V lies below the warning low of 20 but above the alarm low of 10, so it is a
    // warning; 46.77 V is above the alarm high of 45; 31.92 V is within both ranges and gives no
    // line; Eb/N0 4.25 is above 3. Any value out of range gives status 3.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.lines[0],
        R"({"store":"wod","index":2,"timestamp":"2018-10-10 12:01:00","channel":12,)"
        R"("caption":"Bus Voltage","value":15.585135999999999,"level":"warning","range":[20,40]})");
    // Only the first 70 characters are compared exactly, because the value's full digits are not
    // pinned; the level and range are then found anywhere in the line.
    EXPECT_EQ(run.lines[1].substr(0, 70),
        R"({"store":"wod","index":3,"timestamp":"2018-10-10 12:02:00","channel":1)");
    EXPECT_NE(run.lines[1].find(R"("level":"alarm","range":[10,45]})"), std::string::npos)
        << run.lines[1];
    // The Eb/N0 record takes the last time stamp read before it, and it counts from 1 in its own
    // store.
    EXPECT_EQ(run.lines[2],
        R"({"store":"ebn0","index":1,"timestamp":"2018-10-10 12:02:00","channel":145,)"
        R"("caption":"Estimated Eb/N0","value":4.25,"level":"alarm","range":[null,3]})");
}

TEST_F(CheckTest, ExitsWithZeroWhenAllAreWithinRange)
{
    // All three voltages lie within 15..47, and channel 145 has no section here, so nothing is
    // reported.
    const std::string limits = Write("limits.ini", "[channel 12]\nwarning = 15, 47\n").string();
    const CheckRun run = Check({"--limits", limits, log()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.lines.empty());
}

TEST_F(CheckTest, ABadLineIsNamedAndTheOthersApply)
{
    const std::string limits
        = Write("limits.ini", "[channel 12]\nwarning = 20 40\nalarm = 10, 45\n").string();
    const CheckRun run = Check({"--limits", limits, log()});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err.rfind("quillmoor-cli: " + limits + " line 2: ", 0), 0u) << run.err;
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_NE(run.lines[0].find(R"("index":3,)"), std::string::npos);
}

TEST_F(CheckTest, FilesThatCannotBeReadExitWithOne)
{
    const std::string missing = (dir / "missing.ini").string();
    CheckRun run = Check({"--limits", missing, log()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quillmoor-cli: cannot read " + missing + ": No such file or directory\n");
    EXPECT_TRUE(run.lines.empty());

    // A log that cannot be read: what was read is still checked, and the status says the
    // check was not complete.
    const std::string limits = Write("limits.ini", "[channel 12]\nalarm = 20, 40\n").string();
    // Both values from the readable log, 15.58 and 46.77 V, fall outside 20..40. The unreadable
    // second log turns the status into 1 even though lines were printed.
    run = Check({"--limits", limits, log(), (dir / "zz-missing.txt").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines.size(), 2u);
}

TEST(CheckArguments, LimitsBelongToCheckAlone)
{
    // Each list is a usage error: --limits after dump, --limits without a value, --limits given
    // twice, both paths given as "-", and --out given to check.
    for (const std::vector<std::string>& args : {std::vector<std::string> {"dump", "--limits", "x"},
             {"check", "--limits"}, {"check", "--limits", "a", "--limits", "b"},
             {"check", "--limits", "-", "-"}, {"check", "--out", "d"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::RunCli(args, out, err), 2) << testing::PrintToString(args);
        EXPECT_TRUE(out.str().empty());
    }
}

} // namespace
} // namespace quillmoor
