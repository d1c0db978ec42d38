// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "export/frame_export.h"
#include "support/fault_support.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;

// What the command-line tool says when it cannot read or write, on a scratch file system.
class CliFaultTest : public testing_support::TempFolderTest {
protected:
    void TearDown() override
    {
        // The mount lies inside the scratch folder, so it is undone before the base class clears
        // that folder.
        mount.Unmount();
        TempFolderTest::TearDown();
    }

    testing_support::ScratchMount mount;
};

// The command line names the file and the reason, and still writes what it can.
TEST_F(CliFaultTest, ExportNamesTheFileAndTheReasonAndKeepsTheEarlierFiles)
{
    const fs::path log = dir / "log.txt";
    std::ofstream(log, std::ios::binary)
        << "pdu_length = 2\r\n0000: 0a 0b\r\n*********************************\r\n";
    const fs::path out = dir / "out";
    std::string reason;
    // A 64 KiB scratch file system; the test is skipped with the reason given if it cannot be
    // mounted.
    if (!mount.Mount(out, 64 * 1024, reason))
        GTEST_SKIP() << reason;
    std::string error;
    // The earlier files hold a different frame (01 02), so the checks below can tell that the
    // failed export left them untouched.
    ASSERT_TRUE(exports::SaveHexdump("01 02 \r\n", out.string(), &error)) << error;
    ASSERT_TRUE(exports::SaveFrameBinary("01 02 \r\n", out.string(), &error)) << error;
    const std::string earlierHex = ReadText(out / exports::kHexdumpFileName);
    const std::string earlierBin = ReadText(out / exports::kBinaryFileName);
    // Once the mount is read-only, both writes fail with the system's reason and the status is 1,
    // while the earlier contents stay unchanged.
    ASSERT_TRUE(mount.MakeReadOnly(reason)) << reason;

    std::ostringstream stdoutText, stderrText;
    EXPECT_EQ(
        cli::RunCli({"export", "--out", out.string(), log.string()}, stdoutText, stderrText), 1);
    EXPECT_EQ(stderrText.str(),
        "quillmoor-cli: cannot write " + (out / exports::kHexdumpFileName).string()
            + ": Read-only file system\n"
              "quillmoor-cli: cannot write "
            + (out / exports::kBinaryFileName).string() + ": Read-only file system\n");
    EXPECT_EQ(ReadText(out / exports::kHexdumpFileName), earlierHex);
    EXPECT_EQ(ReadText(out / exports::kBinaryFileName), earlierBin);
}

TEST_F(CliFaultTest, DumpNamesTheLogItCannotRead)
{
    // A directory and a missing path each give status 1, with the system's reason after the path.
    for (const auto& [path, why] : {std::pair {dir, std::string("Is a directory")},
             std::pair {dir / "missing.txt", std::string("No such file or directory")}}) {
        std::ostringstream out, err;
        EXPECT_EQ(cli::RunCli({"dump", path.string()}, out, err), 1) << path;
        EXPECT_EQ(err.str(), "quillmoor-cli: cannot read " + path.string() + ": " + why + "\n");
    }
}

} // namespace
} // namespace quillmoor
