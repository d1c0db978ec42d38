// SPDX-License-Identifier: ISC
#include "export/places.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

// Arguments follow the member order of PlaceFacts. The XDG values default to empty, which the
// cases treat as unset.
exports::PlaceFacts Facts(const char* folder, bool writable, const char* installFolder,
    bool confBeside, const char* home, const char* xdgData = "", const char* xdgConfig = "")
{
    return {folder, writable, installFolder, confBeside, home, xdgData, xdgConfig};
}

TEST(Places, ChoiceFollowsTheProgramFolderAndTheEnvironment)
{
    struct Case {
        const char* name;
        exports::PlaceFacts facts;
        exports::Places expected;
    };
    // Field order is exportFolder, defaultImagePath, configFile, createFolder. Exporting beside
    // the program leaves createFolder empty, since there is nothing to make.
    const exports::Places beside {"/opt/q", "/opt/q/", "/opt/q/conf.ini", ""};
    // The user's data folder under home takes the exports, the config folder holds conf.ini, and
    // createFolder names the data folder to be made.
    const exports::Places userData {"/home/u/.local/share/quillmoor",
        "/home/u/.local/share/quillmoor/", "/home/u/.config/quillmoor/conf.ini",
        "/home/u/.local/share/quillmoor"};
    // The cases fix the rules. A writable program folder is used unless it is the installation
    // folder, and a trailing slash does not hide a match. A conf.ini beside the program stays the
    // config file even when data moves. Absolute XDG values win over home, while relative ones are
    // ignored. With no home and no XDG data, everything stays beside the program. The root folder
    // gives "/" and not a doubled slash.
    const Case kCases[] = {
        {"writable folder of the user's own", Facts("/opt/q", true, "/usr/bin", false, "/home/u"),
            beside},
        {"writable folder, conf.ini beside", Facts("/opt/q", true, "/usr/bin", true, "/home/u"),
            beside},
        {"writable folder, no installation folder known",
            Facts("/opt/q", true, "", false, "/home/u"), beside},
        {"read-only folder", Facts("/opt/q", false, "/usr/bin", false, "/home/u"), userData},
        {"installation folder, even when writable (root)",
            Facts("/usr/bin", true, "/usr/bin/", false, "/home/u"), userData},
        {"read-only folder with conf.ini beside",
            Facts("/opt/q", false, "/usr/bin", true, "/home/u"),
            {userData.exportFolder, userData.defaultImagePath, "/opt/q/conf.ini",
                userData.createFolder}},
        {"XDG variables win over the home folder",
            Facts("/usr/bin", false, "/usr/bin", false, "/home/u", "/data/", "/cfg"),
            {"/data/quillmoor", "/data/quillmoor/", "/cfg/quillmoor/conf.ini", "/data/quillmoor"}},
        {"relative XDG variables are ignored",
            Facts("/usr/bin", false, "/usr/bin", false, "/home/u/", "data", "cfg"), userData},
        {"no home and no XDG variables: everything stays",
            Facts("/opt/q", false, "/usr/bin", false, ""), beside},
        {"only XDG_DATA_HOME", Facts("/opt/q", false, "/usr/bin", false, "", "/data"),
            {"/data/quillmoor", "/data/quillmoor/", "/opt/q/conf.ini", "/data/quillmoor"}},
        {"program in the root folder", Facts("/", true, "/usr/bin", false, "/home/u"),
            {"/", "/", "/conf.ini", ""}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Fields are compared one by one, so a failure names the field that differs.
        const exports::Places places = exports::ChoosePlaces(c.facts);
        EXPECT_EQ(places.exportFolder, c.expected.exportFolder);
        EXPECT_EQ(places.defaultImagePath, c.expected.defaultImagePath);
        EXPECT_EQ(places.configFile, c.expected.configFile);
        EXPECT_EQ(places.createFolder, c.expected.createFolder);
    }
}

// The same temporary folder setup as the export tests, kept as a path for joining names.
class PlacesOnDisk : public testing_support::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        folder_ = dir;
    }
    fs::path folder_;
};

TEST_F(PlacesOnDisk, FactsComeFromTheFolderAndTheEnvironment)
{
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // A fresh temporary folder is writable and holds no conf.ini.
    exports::PlaceFacts facts = exports::GatherPlaceFacts(folder_.string(), "/usr/bin");
    EXPECT_TRUE(facts.programFolderWritable);
    EXPECT_FALSE(facts.configBesideProgram);
    EXPECT_EQ(facts.xdgDataHome, "/somewhere/data");
    EXPECT_EQ(facts.xdgConfigHome, "");
    EXPECT_EQ(facts.installFolder, "/usr/bin");

    // A conf.ini that is a dangling link is still the user's conf.ini beside the program.
    fs::create_symlink(folder_ / "nowhere", folder_ / "conf.ini");
    // The check must look at the link itself rather than follow it to a target that does not
    // exist.
    EXPECT_TRUE(exports::GatherPlaceFacts(folder_.string(), "").configBesideProgram);

    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    facts = exports::GatherPlaceFacts(folder_.string(), "");
    // Root ignores the missing write bit, so only other users expect the folder to count as
    // unwritable.
    if (::geteuid() != 0) {
        EXPECT_FALSE(facts.programFolderWritable);
    }
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(PlacesOnDisk, MakeFolderCreatesParentsAndSaysWhyItCannot)
{
    std::string error;
    // An empty path counts as success without creating anything.
    EXPECT_TRUE(exports::MakeFolder("", &error));
    const fs::path deep = folder_ / "a" / "b" / "quillmoor";
    EXPECT_TRUE(exports::MakeFolder(deep.string(), &error)) << error;
    EXPECT_TRUE(fs::is_directory(deep));
    // A folder that already exists is success, not an error.
    EXPECT_TRUE(exports::MakeFolder(deep.string(), &error)) << error; // already there

    std::ofstream(folder_ / "file") << "x";
    // A path that runs through a regular file cannot be created, and the failure must come with a
    // non-empty reason.
    EXPECT_FALSE(exports::MakeFolder((folder_ / "file" / "quillmoor").string(), &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
} // namespace quillmoor
