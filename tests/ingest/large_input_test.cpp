// SPDX-License-Identifier: ISC
#include "ingest/parser.h"
#include "present/headless_window.h"
#include "support/model_checks.h"

#include <gtest/gtest.h>
#include <memory>

namespace quillmoor {
namespace {

// A time stamp is copied into every record opened under it. A tracking or time-stamp line of
// megabytes, kept whole, made a 2 MB log cost 4 GB of memory and would have ended the program
// a few megabytes later; the stamp is kept to its first 256 characters.
TEST(LargeInput, LongTimeStampLinesAreKeptShort)
{
    const std::string tail(4 << 20, 'x');
    const struct {
        const char* name;
        std::string line;
    } kCases[] = {
        {"tracking line without a comma", "2018/10/10 12:00:37 " + tail},
        {"time-stamp line", "2018-10-10 12:00:37 UTC" + tail},
    };
    for (const auto& c : kCases) {
        auto model = std::make_unique<model::Model>();
        present::HeadlessWindow window(*model);
        std::string text = c.line + "\r\n";
        for (int i = 0; i < 1000; ++i)
            text += "**** DSLWP WOD\r\nEstimated Eb/N0 = 1\r\n";
        ingest::ParseReceiverText(text, *model, window);
        ASSERT_EQ(model->wodCount(), 1000u) << c.name;
        EXPECT_EQ(model->currentTimestamp, c.line.substr(0, 256)) << c.name;
        EXPECT_EQ(model->wodStore.Read(1000)->timestamp, c.line.substr(0, 256)) << c.name;
        EXPECT_EQ(model->ebn0Store.Read(1000)->timestamp, c.line.substr(0, 256)) << c.name;
    }
}

// Lines of many megabytes of every kind the parser tests for are read, and stored where they
// belong, without a second copy per record. (A 100 MB line is measured by hand.)
TEST(LargeInput, HugeLinesOfEveryKind)
{
    const std::size_t kSize = 8 << 20;
    auto model = std::make_unique<model::Model>();
    present::HeadlessWindow window(*model);
    std::string text = "**** DSLWP V/U Transceiver 1 Telemetry" + std::string(kSize, '*') + "\r";
    text += "message = \"" + std::string(kSize, 'm') + "\"\r";
    text += "rssi_asm =" + std::string(kSize, ' ') + "500\r";
    text += "Estimated Eb/N0 = " + std::string(kSize, ',') + "\r";
    text += "pdu_length = 2" + std::string(kSize, '0') + "\r";
    text += "0000: 0a" + std::string(kSize, ' ') + "0b\r";
    text += std::string(kSize, '=') + "\r";
    text += "*********************************" + std::string(kSize, ' ') + "\r";
    ingest::ParseReceiverText(text, *model, window);
    EXPECT_EQ(model->transceiverCount(), 1u);
    EXPECT_EQ(window.message.size(), kSize);
    EXPECT_EQ(model->transceiverStore.Read(1)->slots[129], 500.0);
    EXPECT_EQ(model->ebn0Count(), 1u);
    // The header's asterisks end a frame as well; "2000…0" is no frame length, which stays 0.
    EXPECT_EQ(window.Hexdump(), "\r\n\r\n");
    EXPECT_EQ(testing_support::ModelViolation(*model), "");
}

} // namespace
} // namespace quillmoor
