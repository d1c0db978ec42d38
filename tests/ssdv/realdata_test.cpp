// SPDX-License-Identifier: ISC
// The camera's real packets against the JPEG files its ground tools made of them. Skipped when
// the real data is not beside the project.
#include "export/frame_export.h"
#include "ssdv/assembler.h"
#include "ssdv/decoder.h"
#include "ssdv/image_library.h"
#include "ssdv/jpeg_tables.h"
#include "ssdv/sha256.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace quillmoor::ssdv {
namespace {

namespace fs = std::filesystem;
using testing_support::Sha256;

// Every path here lies under the folder named by QUILLMOOR_REALDATA_DIR at build time, and each
// test skips when the path it needs is absent.
const fs::path kRealData = QUILLMOOR_REALDATA_DIR;
const fs::path kImages = kRealData / "dslwp-data/images";
const fs::path kHarbinFrames = kRealData / "derived/harbin_20191207_vc1_pdus_29x218.bin";

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which the
// case loop in SelfChecks turns into a failure rather than a quiet comparison with nothing.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The do/while(false) makes the macro one statement. GTEST_SKIP returns from the test, so a later
// use keeps every check made before it and drops the rest.
#define SKIP_WITHOUT(path)                                                                         \
    do {                                                                                           \
        if (!fs::exists(path))                                                                     \
            GTEST_SKIP() << "real data not found at " << (path) << "; skipped";                    \
    } while (false)

TEST(RealImages, EveryPacketFileDecodesToItsJpegByteForByte)
{
    SKIP_WITHOUT(kImages);
    std::vector<fs::path> files;
    // A directory listing comes in no set order, so the paths are sorted first to make failures
    // appear in the same order on every run.
    for (const fs::directory_entry& entry : fs::directory_iterator(kImages)) {
        if (entry.path().extension() == ".ssdv")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    // Exactly 135 packet files are expected, so a partly copied data set fails here instead of
    // passing on fewer images.
    ASSERT_EQ(files.size(), 135u);
    int identical = 0;
    for (const fs::path& file : files) {
        const std::string jpeg = DecodePacketFile(ReadFile(file));
        const std::string expected = ReadFile(fs::path(file).replace_extension(".jpg"));
        // The four-iterator mismatch stops at the end of the shorter string; both iterators at
        // their ends means the strings are identical, otherwise `mine` gives the offset of the
        // first differing byte.
        const auto [mine, theirs]
            = std::mismatch(jpeg.begin(), jpeg.end(), expected.begin(), expected.end());
        EXPECT_TRUE(mine == jpeg.end() && theirs == expected.end())
            << file.filename() << ": first difference at byte " << (mine - jpeg.begin()) << " of "
            << jpeg.size() << " (expected " << expected.size() << " bytes)";
        // The bool adds 1 for each identical pair, so the total must reach 135.
        identical += jpeg == expected;
    }
    EXPECT_EQ(identical, 135);
}

// The window's picture library keeps only an opened file's valid records, in file order, and
// they decode to the same picture; what "Save Packets" writes decodes to it too.
TEST(RealImages, TheLibraryKeepsWhatDecodesToTheSamePicture)
{
    SKIP_WITHOUT(kImages);
    ImageLibrary library;
    std::size_t opened = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kImages)) {
        if (entry.path().extension() != ".ssdv")
            continue;
        const std::string bytes = ReadFile(entry.path());
        // AddPacketFile must accept every file, and the image it adds is the last one in the list.
        ASSERT_TRUE(library.AddPacketFile(entry.path().string(), bytes)) << entry.path();
        const LibraryImage& image = library.images().back();
        EXPECT_EQ(image.records, ValidRecords(bytes));
        // With nothing captured yet, the image at index `opened` is the file opened in that turn
        // of the loop.
        EXPECT_EQ(library.Decode(opened), DecodePacketFile(bytes)) << entry.path();
        EXPECT_EQ(DecodePacketFile(image.records), DecodePacketFile(bytes)) << entry.path();
        ++opened;
    }
    EXPECT_EQ(library.images().size(), 135u);
    EXPECT_EQ(library.capturedCount(), 0u);

    // The captured frames come first, and replacing them keeps the opened files.
    SKIP_WITHOUT(kHarbinFrames);
    const std::string frames = ReadFile(kHarbinFrames);
    ImageAssembler assembler;
    // Only whole packets are fed; a shorter tail, if any, is left out.
    for (std::size_t at = 0; at + kPacketSize <= frames.size(); at += kPacketSize)
        assembler.Add(std::string_view(frames).substr(at, kPacketSize));
    // The captured image goes in front of the 135 opened ones, so index 0 is image 220 with the
    // same hash as in the Harbin test below.
    library.SetCaptured(assembler);
    ASSERT_EQ(library.images().size(), 136u);
    EXPECT_EQ(library.images()[0].summary.imageId, 220);
    EXPECT_EQ(Sha256(library.Decode(0)),
        "dd36aaccf7865ca6d8954598e7abdd34256beb90b41463f0b6c410850e1b411a");
    // An empty assembler takes the captured image away again and leaves the opened files.
    library.SetCaptured(ImageAssembler());
    EXPECT_EQ(library.images().size(), 135u);
}

// The checks that show a decoder gets each quirk of the packets right.
TEST(RealImages, SelfChecks)
{
    SKIP_WITHOUT(kImages);
    struct Case {
        const char* packets; // under the real data
        const char* jpeg;
        const char* what;
    };
    const Case cases[] = {
        {"ssdv-fec/img_230.ssdv", "dslwp-data/images/img_230.jpg", "65 clean packets"},
        {"dslwp-data/images/img_230.ssdv", "dslwp-data/images/img_230.jpg",
            "the same with repeats"},
        {"dslwp-data/images/img_093.ssdv", "dslwp-data/images/img_093.jpg",
            "3 packets, no packet 0"},
        {"dslwp-data/images/img_039.ssdv", "dslwp-data/images/img_039.jpg", "final packet twice"},
        {"dslwp-data/images/img_043.ssdv", "dslwp-data/images/img_043.jpg",
            "final packet three times"},
        {"dslwp-data/images/img_076.ssdv", "dslwp-data/images/img_076.jpg",
            "the repeat ends the image again"},
        {"dslwp-data/images/img_084.ssdv", "dslwp-data/images/img_084.jpg",
            "repeated final packet without MCU start"},
        {"dslwp-data/images/img_176.ssdv", "dslwp-data/images/img_176.jpg",
            "repeated final packet without MCU start"},
    };
    // Each case pairs a packet file with the JPEG it must decode to byte for byte; `what` names
    // the packet quirk being checked.
    for (const Case& c : cases) {
        const std::string packets = ReadFile(kRealData / c.packets);
        ASSERT_FALSE(packets.empty()) << c.packets;
        EXPECT_EQ(DecodePacketFile(packets), ReadFile(kRealData / c.jpeg))
            << c.packets << ": " << c.what;
    }

    const std::string img039 = DecodePacketFile(ReadFile(kImages / "img_039.ssdv"));
    EXPECT_EQ(img039.size(), 10025u);
    // Although its final packet arrives twice, the picture still ends with a single end-of-image
    // marker, FF D9.
    EXPECT_EQ(img039.substr(img039.size() - 3), "\x83\xFF\xD9");
    // This file has no packet 0, so its first packet number must be above zero.
    EXPECT_GT(SummarisePackets(ReadFile(kImages / "img_093.ssdv"))->firstPacket, 0);

    // The header is the same in all 135 files.
    const std::string header
        = JpegHeader(*ReadValidPacket(ReadFile(kImages / "img_230.ssdv").substr(0, kPacketSize)));
    EXPECT_EQ(Sha256(header), "331cf8b9ea1deff7c8d541f40ca376ee79068ec52fbea4977cc733d4b515c645");
    for (const fs::directory_entry& entry : fs::directory_iterator(kImages)) {
        if (entry.path().extension() == ".jpg") {
            EXPECT_EQ(ReadFile(entry.path()).substr(0, 623), header) << entry.path().filename();
        }
    }
}

// The receiver's 29 frames of 7 December 2019: two pass the CRC, packets 49 and 66 of image 220.
TEST(RealImages, HarbinCaptureGivesThePartialImage220)
{
    SKIP_WITHOUT(kHarbinFrames);
    const std::string frames = ReadFile(kHarbinFrames);
    // The capture must be exactly 29 packets long, with no partial frame.
    ASSERT_EQ(frames.size(), 29 * kPacketSize);
    ImageAssembler assembler;
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < 29; ++i) {
        // Add returns true only for a frame that passes the check, which here are frames 13 and
        // 19.
        if (assembler.Add(std::string_view(frames).substr(i * kPacketSize, kPacketSize)))
            valid.push_back(i);
    }
    EXPECT_EQ(valid, (std::vector<std::size_t> {13, 19}));
    EXPECT_EQ(assembler.Frames(), 29u);
    EXPECT_EQ(assembler.ValidFrames(), 2u);
    ASSERT_EQ(assembler.ImageCount(), 1u);

    const ImageSummary summary = assembler.Summary(0);
    EXPECT_EQ(summary.imageId, 220);
    EXPECT_EQ(summary.packets, 2u);
    EXPECT_EQ(summary.firstPacket, 49);
    EXPECT_EQ(summary.lastPacket, 66);
    // Packets 0 to 66 make 67 numbers; taking away the 2 received ones leaves 65 missing.
    EXPECT_EQ(summary.missing, 65u); // 0 to 66 but 49 and 66
    EXPECT_FALSE(summary.endReceived);

    const std::string jpeg = assembler.Decode(0);
    EXPECT_EQ(jpeg.size(), 6861u);
    EXPECT_EQ(Sha256(jpeg), "dd36aaccf7865ca6d8954598e7abdd34256beb90b41463f0b6c410850e1b411a");
    // The same with the 27 bad frames fed along, and from the two packets saved as a file.
    EXPECT_EQ(DecodePacketFile(frames), jpeg);
    // Packets(0) holds only the two valid packets, and decoding them as a file must give the same
    // picture.
    EXPECT_EQ(DecodePacketFile(assembler.Packets(0)), jpeg);
}

} // namespace
} // namespace quillmoor::ssdv
