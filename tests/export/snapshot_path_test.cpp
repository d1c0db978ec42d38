// SPDX-License-Identifier: ISC
#include "export/snapshot_path.h"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

TEST(SnapshotPathTest, NamesTheBitmapAfterTheLastLog)
{
    const struct {
        std::string imagePath;
        std::string logPath;
        std::string bitmap;
    } cases[] = {
        // No log read yet: the fixed name, blanks of the folder kept.
        {"/snaps/", "", "/snaps/dslwp_jt4g.bmp"},
        {"/home/ham/my snaps/", "", "/home/ham/my snaps/dslwp_jt4g.bmp"},
        // Blanks leave the name, "txt" becomes "bmp".
        {"/snaps/", "/logs/dslwp 2018-10-10.txt", "/snaps/dslwp2018-10-10.bmp"},
        {"/snaps/", "/logs/mytxtlog.txt", "/snaps/mybmplog.bmp"},
        {"/snaps/", "/logs/a b  c.txt", "/snaps/abc.bmp"},
        // Only the name is mended: folders keep their blanks and their "txt".
        {"/home/ham/my txt logs/", "/logs/dslwp 2018-10-10.txt",
            "/home/ham/my txt logs/dslwp2018-10-10.bmp"},
        {"/snaps/", "/my txt logs/day.txt", "/snaps/day.bmp"},
        // A name without a lower-case "txt" gets ".bmp", so it never names the log.
        {"/logs/", "/logs/beacon.log", "/logs/beacon.log.bmp"},
        {"/logs/", "/logs/LOG.TXT", "/logs/LOG.TXT.bmp"},
        {"/logs/", "/logs/my log", "/logs/mylog.bmp"},
        // A bare name, and a relative prefix.
        {"/snaps/", "day.txt", "/snaps/day.bmp"},
        {"", "/logs/day.txt", "day.bmp"},
        // Shell characters pass through untouched.
        {"/snaps/", "/logs/a;$(x)'.txt", "/snaps/a;$(x)'.bmp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exports::SnapshotPath(c.imagePath, c.logPath), c.bitmap) << c.logPath;
}

TEST(SnapshotPathTest, NeverReturnsTheLogItself)
{
    for (const std::string log :
        {"/logs/day.txt", "/logs/LOG.TXT", "/logs/beacon.log", "/logs/x.bmp", "/logs/", "/logs/ "})
        EXPECT_NE(exports::SnapshotPath("/logs/", log), log);
}

} // namespace
} // namespace quillmoor
