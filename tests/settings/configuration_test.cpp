// SPDX-License-Identifier: ISC
#include "settings/configuration.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// imagePath is set to this before each case, so a case that leaves it untouched can be told from
// one that sets it.
constexpr const char* kDefaultPath = "/opt/quillmoor/bin/";

struct ConfigCase {
    const char* name;
    std::string text;
    std::string imagePath;
    bool snapshotButtonVisible;
};

// Keys match in any letter case, and spaces but not tabs are trimmed around key and value. Only a
// SCREENSHOT value of yes, in any case, shows the button, and later lines override earlier ones. A
// line is skipped as a comment only when # is its first character.
const ConfigCase kCases[] = {
    {"empty file keeps the defaults", "", kDefaultPath, true},
    {"lower-case key and value with blanks shows the button", "screenshot = yes\r\n", kDefaultPath,
        true},
    {"NO hides the button", "SCREENSHOT=NO\r\n", kDefaultPath, false},
    {"any other value hides the button", "SCREENSHOT=TRUE\r\n", kDefaultPath, false},
    {"an empty value hides the button", "SCREENSHOT=\r\n", kDefaultPath, false},
    {"the last line of a key wins", "SCREENSHOT=NO\r\nSCREENSHOT=Yes\r\n", kDefaultPath, true},
    {"a comment is skipped", "#SCREENSHOT=NO\r\n", kDefaultPath, true},
    {"a blank before # makes an unknown key", " # SCREENSHOT=NO\r\n", kDefaultPath, true},
    {"the image path keeps its letter case and loses its blanks",
        "IMAGE_PATH =  /home/ham/Snaps/  \r\n", "/home/ham/Snaps/", true},
    {"the key is case-insensitive", "image_path=/srv/snaps\r\n", "/srv/snaps", true},
    {"only the first equals sign separates", "IMAGE_PATH=/a=b/\r\n", "/a=b/", true},
    {"a blank inside the key matches nothing", "IMAGE PATH=/x/\r\n", kDefaultPath, true},
    {"two image paths: the second wins", "IMAGE_PATH=/one/\r\nIMAGE_PATH=/two/\r\n", "/two/", true},
    {"tabs are not trimmed from values", "IMAGE_PATH=\t/x/\r\n", "\t/x/", true},
    {"tabs are not trimmed from keys", "\tSCREENSHOT=NO\r\n", kDefaultPath, true},
    {"a line without equals sign is ignored, the next still counts",
        "SCREENSHOT\r\nIMAGE_PATH=/x/\r\n", "/x/", true},
    {"LF and lone CR end lines too", "IMAGE_PATH=/lf/\nSCREENSHOT=NO\rOTHER=1", "/lf/", false},
    {"a last line without line end counts", "SCREENSHOT=no", kDefaultPath, false},
    {"a byte-order mark before the first key is dropped", "\xEF\xBB\xBFSCREENSHOT=NO\r\n",
        kDefaultPath, false},
    {"other keys are ignored", "NCONVERT=/usr/bin/convert\r\n", kDefaultPath, true},
};

TEST(Configuration, AppliesConfIniTexts)
{
    for (const ConfigCase& c : kCases) {
        // A fresh Configuration for each case keeps one case's lines from carrying into the next.
        settings::Configuration config;
        config.imagePath = kDefaultPath;
        settings::ApplyConfigurationText(c.text, config);
        EXPECT_EQ(config.imagePath, c.imagePath) << c.name;
        EXPECT_EQ(config.snapshotButtonVisible, c.snapshotButtonVisible) << c.name;
    }
}

// The base fixture supplies the folder dir and Write, which puts a file under it. conf.ini is the
// name ReadConfiguration looks for in the folder it is given.
class ConfigurationFile : public testing_support::TempFolderTest {
protected:
    void WriteConf(std::string_view text) { Write("conf.ini", text); }
};

TEST_F(ConfigurationFile, MissingFileGivesTheApplicationFolder)
{
    // With no conf.ini the image path is the given folder, with a slash added only when it lacks
    // one.
    const settings::Configuration config = settings::ReadConfiguration(dir.string());
    EXPECT_EQ(config.imagePath, dir.string() + "/");
    EXPECT_TRUE(config.snapshotButtonVisible);
    // A folder given with its slash gets no second one.
    EXPECT_EQ(settings::ReadConfiguration(dir.string() + "/").imagePath, dir.string() + "/");
}

TEST_F(ConfigurationFile, ReadsTheFileBesideTheProgram)
{
    // A comment line, blanks around =, and a mixed-case key and value are read just as in the text
    // cases.
    WriteConf("# snapshots\r\nIMAGE_PATH = /home/ham/snaps/\r\nScreenshot = No\r\n");
    const settings::Configuration config = settings::ReadConfiguration(dir.string());
    EXPECT_EQ(config.imagePath, "/home/ham/snaps/");
    EXPECT_FALSE(config.snapshotButtonVisible);
}

TEST_F(ConfigurationFile, UnreadableFileKeepsTheDefaults)
{
    // A folder named conf.ini cannot be read as a file, and ReadConfiguration then keeps the same
    // defaults as for a missing file.
    fs::create_directory(dir / "conf.ini");
    const settings::Configuration config = settings::ReadConfiguration(dir.string());
    EXPECT_EQ(config.imagePath, dir.string() + "/");
    EXPECT_TRUE(config.snapshotButtonVisible);
}

TEST(ConfigurationText, HistoryNamesTheHistoryFileInItsOwnLetterCase)
{
    settings::Configuration config;
    EXPECT_EQ(config.historyPath, "");
    // HISTORY follows the same rule that the last line wins, and its value keeps its letter case.
    settings::ApplyConfigurationText(
        "history = /srv/DSLWP/old.sqlite\r\nHISTORY = /srv/DSLWP/h.sqlite\r\n", config);
    EXPECT_EQ(config.historyPath, "/srv/DSLWP/h.sqlite");
}

TEST(ConfigurationText, StationNamesTheStationWithoutItsBlanks)
{
    settings::Configuration config;
    settings::ApplyConfigurationText("Station =  BG2BHC \r\n", config);
    EXPECT_EQ(config.station, "BG2BHC");
    // A control character makes no name.
    settings::ApplyConfigurationText("STATION = PE1\tX\r\n", config);
    EXPECT_EQ(config.station, "");
}

struct ValueCase {
    const char* name;
    std::string text;
    std::string value;
    std::string expected;
};

// WithConfigurationValue writes KEY = value in place of the key's first line and drops its later
// lines, leaving comments alone. A new line ends like the file's existing lines, with CR LF when
// there are none, and a missing end is added to the last line first. An empty value removes the
// key, and a leading byte-order mark stays in front.
const ValueCase kValueCases[] = {
    {"an empty file gets the line with CR LF", "", "BG2BHC", "STATION = BG2BHC\r\n"},
    {"other lines and comments stay, the key's line is replaced where it stood",
        "# mine\r\nIMAGE_PATH=/x/\r\nstation=OLD\r\nSCREENSHOT=NO\r\n", "NEW",
        "# mine\r\nIMAGE_PATH=/x/\r\nSTATION = NEW\r\nSCREENSHOT=NO\r\n"},
    {"a second line of the key goes", "STATION=A\nX=1\nSTATION = B\n", "C", "STATION = C\nX=1\n"},
    {"a commented line of the key stays", "#STATION=A\r\n", "B", "#STATION=A\r\nSTATION = B\r\n"},
    {"LF lines get an LF line", "IMAGE_PATH=/x/\n", "B", "IMAGE_PATH=/x/\nSTATION = B\n"},
    {"a last line without its end gets one", "IMAGE_PATH=/x/", "B",
        "IMAGE_PATH=/x/\r\nSTATION = B\r\n"},
    {"an empty value removes the key", "A=1\r\nSTATION=X\r\nB=2", "", "A=1\r\nB=2"},
    {"an empty value without the key changes nothing", "A=1", "", "A=1"},
    {"the byte-order mark stays in front", "\xEF\xBB\xBFSTATION=A\r\n", "B",
        "\xEF\xBB\xBFSTATION = B\r\n"},
};

TEST(ConfigurationText, SetsOneKeyKeepingEveryOtherLine)
{
    for (const ValueCase& c : kValueCases) {
        EXPECT_EQ(settings::WithConfigurationValue(c.text, "STATION", c.value), c.expected)
            << c.name;
        // What is written reads back as the value.
        settings::Configuration config;
        settings::ApplyConfigurationText(c.expected, config);
        // Reading the written text back must give the value, including an empty station when the
        // key was removed.
        EXPECT_EQ(config.station, c.value) << c.name;
    }
}

TEST_F(ConfigurationFile, SavesAValueIntoTheFileALinkNames)
{
    // A missing file is made.
    std::string error;
    // SaveConfigurationValue creates conf.ini when it is missing; on failure it reports its reason
    // through the error string.
    ASSERT_TRUE(
        settings::SaveConfigurationValue((dir / "conf.ini").string(), "STATION", "BG2BHC", &error))
        << error;
    EXPECT_EQ(settings::ReadConfiguration(dir.string()).station, "BG2BHC");
    // A link to the user's settings stays a link; the file it names changes.
    fs::create_directory(dir / "settings");
    Write("settings/conf.ini", "SCREENSHOT=NO\r\n");
    fs::remove(dir / "conf.ini");
    // conf.ini becomes a symbolic link to a file that already sets SCREENSHOT=NO. Saving must
    // write into that file, keeping both the link and that other line.
    fs::create_symlink(dir / "settings" / "conf.ini", dir / "conf.ini");
    ASSERT_TRUE(
        settings::SaveConfigurationValue((dir / "conf.ini").string(), "STATION", "PE1X", &error))
        << error;
    EXPECT_TRUE(fs::is_symlink(dir / "conf.ini"));
    const settings::Configuration config = settings::ReadConfiguration(dir.string());
    EXPECT_EQ(config.station, "PE1X");
    EXPECT_FALSE(config.snapshotButtonVisible);
    // A folder in the file's place is a failure with its reason, and is left alone.
    fs::remove(dir / "conf.ini");
    fs::create_directory(dir / "conf.ini");
    // A folder at the file's path makes the save fail with a non-empty error, and the folder is
    // not replaced.
    EXPECT_FALSE(
        settings::SaveConfigurationValue((dir / "conf.ini").string(), "STATION", "X", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "conf.ini"));
}

} // namespace
} // namespace quillmoor
