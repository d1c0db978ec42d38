// SPDX-License-Identifier: ISC
// Inputs the fuzz targets found that broke a property, kept as plain tests.
#include "base/numbers.h"
#include "frames/container.h"

#include <gtest/gtest.h>

namespace quillmoor {
namespace {

// A number of more than 40 significant digits lying just above a tie between two doubles
// was cut to its first 40 digits, landed on the tie and rounded to the even neighbour below.
// Digits beyond those kept must still break ties (numbers_fuzz).
TEST(FuzzFindings, LongNumbersJustPastATieRoundUp)
{
    const std::string zeros40(40, '0');
    const struct {
        std::string text;
        double expected;
    } kCases[] = {
        {"02000." + std::string(55, '0') + "1e20", 0x1.52d02c7e14af7p+77}, // as found
        {"2000" + zeros40 + "e-20", 0x1.52d02c7e14af6p+77}, // the tie itself: to even
        {"9007199254740993." + zeros40 + "1", 9007199254740994.0},
        {"9007199254740993." + zeros40 + "0", 9007199254740992.0},
        {"-9007199254740993." + std::string(2000, '0') + "1", -9007199254740994.0},
        {"9007199254740993" + std::string(2000, '0') + "1e-2001", 9007199254740994.0},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(base::LeadingNumber(c.text), c.expected) << c.text.substr(0, 70);
}

// An archive's header whose raw_data column is spelled with quotes inside it ("raw"_data reads
// as raw_data once the CSV quotes are taken off) was told a frame archive from its header
// alone, before its first row showed a beacon archive: the early look searched the header's
// raw text, the whole look its fields (container_start).
TEST(FuzzFindings, QuotedArchiveHeaderWaitsForItsFirstRow)
{
    const struct {
        std::string head;
        std::string_view name;
        frames::ContainerKind kind;
    } kCases[] = {
        {std::string("raw_da\xff"
                     "A\xff\xb5\xd8\xad,raw\"_data\n8\x01\0\x97pdu length !=,\xff",
             42),
            "raw_frame.csv", frames::ContainerKind::kBeaconArchive}, // as found
        {"\"raw_data\",station\nBJ1SN 73,DK5LA\n", "raw_frame.csv",
            frames::ContainerKind::kBeaconArchive},
        {"a,ra\"w_d\"ata\n0930,AB\n", "jt4g.csv", frames::ContainerKind::kFrameArchive},
        {"time,raw\"_data\"\n0930,B\n", "raw_frame.csv", frames::ContainerKind::kBeaconArchive},
    };
    for (const auto& c : kCases) {
        const std::optional<frames::ContainerKind> whole
            = frames::RecogniseStart(c.head, c.name, true);
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(*whole, c.kind) << c.head;
        for (std::size_t at = 0; at <= c.head.size(); ++at) {
            const std::optional<frames::ContainerKind> early
                = frames::RecogniseStart(c.head.substr(0, at), c.name, false);
            if (early) {
                EXPECT_EQ(*early, *whole) << at << " bytes of " << c.head;
            }
        }
    }
}

} // namespace
} // namespace quillmoor
