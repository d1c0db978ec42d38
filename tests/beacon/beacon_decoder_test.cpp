// SPDX-License-Identifier: ISC
#include "beacon/beacon_decoder.h"
#include "model/catalogue.h"
#include "present/headless_window.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmoor {
namespace {

// Notes every call of the window follow-up, in order.
class RecordingWindow : public present::WindowPort {
public:
    // Each override pushes a fixed word, so the order of `events` is the order of the decoder's
    // calls to the window. Message() always reports an empty text.
    void AppendFrame(std::span<const std::uint8_t>) override { events.push_back("frame"); }
    void SetMessage(std::string_view) override { events.push_back("message"); }
    std::string Message() const override { return {}; }
    void Yield() override { events.push_back("yield"); }
    // The count is written into the event, so tests can check the value after each line.
    void SetScrollMaximum(std::uint64_t count) override
    {
        events.push_back("maximum " + std::to_string(count));
    }
    void ShowRecordCounter() override { events.push_back("counter"); }
    void SelectChannel(int channel) override
    {
        events.push_back("select " + std::to_string(channel));
    }

    // The calls in order, with scroll maxima and channel numbers spelled out.
    std::vector<std::string> events;
};

// The time "1203" becomes the timestamp "12:03". The five numbers fill channels 158..162. The
// message after the call sign "BJ1SN" fills channels 146..157.
constexpr std::string_view kWorkedLine = "1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2";
// The channels from the first beacon channel to the last; the cases hold 17 values for channels
// 146..162.
constexpr int kBeaconChannels = model::kChannelCount - model::kFirstBeaconChannel;
using BeaconValues = std::array<double, kBeaconChannels>;

// Copies the beacon channels out of a record, so that whole sets compare with == and per channel.
BeaconValues StoredValues(const model::TelemetryRecord& record)
{
    BeaconValues values {};
    for (int i = 0; i < kBeaconChannels; ++i)
        values[static_cast<std::size_t>(i)]
            = record.slots[static_cast<std::size_t>(model::kFirstBeaconChannel + i)];
    return values;
}

struct BeaconLineCase {
    const char* name;
    std::string line;
    std::string timestamp;
    // Channels 146..162.
    BeaconValues values;
};

// Channels 146..157 of the worked message "BJ1SNA0K7C3M2".
constexpr double kA = 10, kSn = 20.0 / 6, kRssi = -128, kRx = 12, kPa = -75, kBus = 550;

// Fields are split at single blanks, and the field just before the call-sign field is not stored.
// A cut message zeroes only the channels its missing characters would fill (here 151..153). The
// time is the first two characters, a colon and the rest: "7" gives "7:", and an empty field 0
// gives ":". Non-numeric fields read through LeadingNumber: "*", "x" and "--" give 0, "+.5" gives
// 0.5 and "1e2" gives 100. After the first call sign, a second one is ignored.
const BeaconLineCase kLineCases[] = {
    {"worked line", std::string(kWorkedLine), "12:03",
        {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 12, -15, 0.4, 250, 1}},
    // Three blanks keep two: field 1 is empty, and the columns shift by one.
    {"three blanks", "1203   12 -15 0.4 250 1 BJ1SNA0K7C3M2", "12:03",
        {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 0, 12, -15, 0.4, 250}},
    // Four blanks keep two as well; two keep one.
    {"four and two blanks", "1203    12  -15 0.4 250 1 BJ1SNA0K7C3M2", "12:03",
        {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 0, 12, -15, 0.4, 250}},
    {"message cut after ten characters", "1203 12 -15 0.4 250 1 BJ1SNA0K7C", "12:03",
        {kA, 0, kSn, kRssi, kRx, 0, 0, 0, 0, 1, 0, 2, 12, -15, 0.4, 250, 1}},
    {"call sign at the very end", "1203 12 BJ1SN", "12:03",
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0}},
    // A leading blank gives an empty field 0, so the time lands in Sync.
    {"leading blank", " 1203 12 -15 0.4 250 1 BJ1SNA0K7C3M2", ":",
        {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 1203, 12, -15, 0.4, 250}},
    {"short time field", "7 12 -15 0.4 250 1 BJ1SNA0K7C3M2",
        "7:", {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 12, -15, 0.4, 250, 1}},
    {"fields that are no numbers", "1203 * x +.5 -- 1e2 BJ1SNA0K7C3M2", "12:03",
        {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 0, 0, 0.5, 0, 100}},
    // "W" is 32: only bit 5 is set, which none of the flag channels shows.
    {"bit 5 of the first payload character", "1203 12 -15 0.4 250 1 BJ1SNW0K7C3M2", "12:03",
        {32, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 0, 0, 0, 12, -15, 0.4, 250, 1}},
    // Small letters are 42..67: "a" is 42 = 0b101010.
    {"lower-case payload", "1203 12 -15 0.4 250 1 BJ1SNa0K7C3M2", "12:03",
        {42, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 12, -15, 0.4, 250, 1}},
    // The byte 0xE4 takes its code, 228 - 55 = 173 = 0b10101101.
    {"byte outside ASCII",
        "1203 12 -15 0.4 250 1 BJ1SN\xE4"
        "0K7C3M2",
        "12:03", {173, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 1, 1, 12, -15, 0.4, 250, 1}},
    {"the first call sign holds the message", "1203 1 2 3 4 5 BJ1SNA0K7C3M2 BJ1SNZZZZZZZZ", "12:03",
        {kA, 0, kSn, kRssi, kRx, kPa, kBus, 2, 0, 1, 0, 2, 1, 2, 3, 4, 5}},
};

// Each line must give exactly one record with the expected timestamp and beacon channels. Every
// channel below the first beacon channel must stay zero.
TEST(BeaconDecoderTest, DecodesEachLineIntoOneRecord)
{
    for (const BeaconLineCase& test : kLineCases) {
        SCOPED_TRACE(test.name);
        model::Model model;
        RecordingWindow window;
        beacon::DecodeBeaconText(test.line, model, window);
        ASSERT_EQ(model.beaconCount(), 1u);
        // Records are numbered from 1, so the only decoded line is record 1.
        const model::TelemetryRecord& record = *model.beaconStore.Read(1);
        EXPECT_EQ(record.timestamp, test.timestamp);
        const BeaconValues values = StoredValues(record);
        for (int i = 0; i < kBeaconChannels; ++i) {
            EXPECT_DOUBLE_EQ(
                values[static_cast<std::size_t>(i)], test.values[static_cast<std::size_t>(i)])
                << "channel " << model::kFirstBeaconChannel + i;
        }
        for (int channel = 0; channel < model::kFirstBeaconChannel; ++channel)
            EXPECT_EQ(record.slots[static_cast<std::size_t>(channel)], 0.0) << channel;
    }
}

// Only "\r\n" ends a line; a lone LF or CR stays inside it, so three worked lines joined by "\n"
// give one record. Empty text has no lines, and a trailing "\r\n" adds an empty line. Every line,
// whether it made a record or not, brings the same three window calls.
TEST(BeaconDecoderTest, SplitsAtCrLfOnlyAndFollowsUpAfterEveryLine)
{
    const std::string worked(kWorkedLine);
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t records;
        std::size_t lines;
    };
    const Case cases[] = {
        {"empty text", "", 0, 0},
        {"only blanks", "     ", 0, 1},
        {"no call sign", "1203 12 -15 0.4 250 1 CQ", 0, 1},
        {"lower-case call sign", "1203 12 -15 0.4 250 1 bj1snA0K7C3M2", 0, 1},
        {"line end at the end", worked + "\r\n", 1, 2},
        {"empty lines", "\r\n\r\n", 0, 3},
        {"LF alone ends no line", worked + "\n" + worked + "\n" + worked, 1, 1},
        {"CR alone ends no line", worked + "\r" + worked, 1, 1},
        {"beacon and other lines", worked + "\r\nnoise\r\n" + worked, 2, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model::Model model;
        RecordingWindow window;
        beacon::DecodeBeaconText(test.text, model, window);
        EXPECT_EQ(model.beaconCount(), test.records);
        ASSERT_EQ(window.events.size(), 3 * test.lines);
        // Every line ends with the same follow-up, in this order.
        for (std::size_t i = 0; i < test.lines; ++i) {
            // rfind at position 0 is a prefix test, since the count after "maximum " differs per
            // case.
            EXPECT_EQ(window.events[3 * i].rfind("maximum ", 0), 0u);
            EXPECT_EQ(window.events[3 * i + 1], "counter");
            EXPECT_EQ(window.events[3 * i + 2], "select 147");
        }
    }
}

// The maximum is the record count after each line, so the noise line repeats 1 before the third
// line raises it to 2.
TEST(BeaconDecoderTest, ScrollMaximumFollowsTheCountAfterEachLine)
{
    model::Model model;
    RecordingWindow window;
    beacon::DecodeBeaconText(
        std::string(kWorkedLine) + "\r\nnoise\r\n" + std::string(kWorkedLine), model, window);
    const std::vector<std::string> expected = {"maximum 1", "counter", "select 147", "maximum 1",
        "counter", "select 147", "maximum 2", "counter", "select 147"};
    EXPECT_EQ(window.events, expected);
}

// Decoding appends and does not replace. The second call decodes the first two lines again and the
// line "x" adds none, so 2 + 2 = 4 records. Record 4's channel 146 is 1 because "BJ1SN1" carries
// the digit 1.
TEST(BeaconDecoderTest, EveryChangeAppendsTheBoxAgain)
{
    model::Model model;
    present::HeadlessWindow window(model);
    const std::string box = std::string(kWorkedLine) + "\r\n7 1 BJ1SN1";
    beacon::DecodeBeaconText(box, model, window);
    beacon::DecodeBeaconText(box + "\r\nx", model, window);
    ASSERT_EQ(model.beaconCount(), 4u);
    EXPECT_EQ(model.beaconStore.Read(3)->timestamp, "12:03");
    EXPECT_EQ(model.beaconStore.Read(4)->timestamp, "7:");
    EXPECT_EQ(model.beaconStore.Read(4)->slots[146], 1.0);
    EXPECT_EQ(window.selectedChannel, beacon::kBeaconFollowUpChannel);
    EXPECT_EQ(window.counterText, "#1 / 4");
}

// 1001 lines overrun the store's 1000 records. The count and the scroll maximum still reach 1001,
// but record 1000 stays the line at index 999: "0999" gives "09:99" and "BJ1SN9" gives 9 in
// channel 146. A further decode raises the count to 1002 and still leaves record 1000 unchanged.
TEST(BeaconDecoderTest, StoresNothingPastRecord1000WhileCounting)
{
    model::Model model;
    present::HeadlessWindow window(model);
    std::string text;
    for (int i = 0; i < 1001; ++i) {
        if (i > 0)
            text += "\r\n";
        text += i == 999 ? std::string("0999 1 BJ1SN9") : std::string(kWorkedLine);
    }
    beacon::DecodeBeaconText(text, model, window);
    EXPECT_EQ(model.beaconCount(), 1001u);
    EXPECT_EQ(window.navigator.maximum(), 1001);
    EXPECT_EQ(model.beaconStore.Read(1000)->timestamp, "09:99");
    EXPECT_EQ(model.beaconStore.Read(1000)->slots[146], 9.0);
    EXPECT_EQ(model.beaconStore.Current(), nullptr);

    beacon::DecodeBeaconText(kWorkedLine, model, window);
    EXPECT_EQ(model.beaconCount(), 1002u);
    EXPECT_EQ(model.beaconStore.Read(1000)->timestamp, "09:99");
}

// Nine lines in ten have no valid call sign: a run of blanks and high bytes, or a cut call sign.
// Only the 10000 worked lines and the last line make records, 10001 in all. Record 1000 is the
// worked line at index 9990, so its channel 146 is kA.
TEST(BeaconDecoderTest, SurvivesLargeAndOddTexts)
{
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        if (i > 0)
            text += "\r\n";
        if (i % 10 == 0)
            text += kWorkedLine;
        else if (i % 10 == 1)
            text += std::string(200, ' ') + "\xFF\x80\t\x01";
        else
            text += "BJ1S\xC3\xA4 1203";
    }
    text += "\r\n1203 12 -15 0.4 250 1 BJ1SN";
    model::Model model;
    present::HeadlessWindow window(model);
    beacon::DecodeBeaconText(text, model, window);
    EXPECT_EQ(model.beaconCount(), 10001u);
    EXPECT_EQ(window.navigator.maximum(), 10001);
    EXPECT_EQ(model.beaconStore.Read(1000)->slots[146], kA);
}

// Digits give code minus 48. From ":" upward, every shown character gives code minus 55: "A" = 65
// - 55 = 10, "a" = 97 - 55 = 42, "\xFF" = 255 - 55 = 200. Characters below "0", NUL included, give
// 0, and only the empty string has no value.
TEST(GetValTest, MapsOneCharacterToItsValue)
{
    struct Case {
        std::string_view character;
        std::optional<std::int16_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"9", 9},
        {"A", 10},
        {"Z", 35},
        {":", 3},
        {"@", 9},
        {"a", 42},
        {"z", 67},
        {" ", 0},
        {"+", 0},
        {"-", 0},
        {".", 0},
        {"/", 0},
        {"&", 0},
        {std::string_view("\0", 1), 0},
        {"\x80", 73},
        {"\xFF", 200},
        {"", std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(beacon::GetVal(test.character), test.value) << '"' << test.character << '"';
}

// A lone "\n", a lone "\r" and "\r\n" each become one "\r\n". "\n\r" counts as two breaks, so
// "a\n\rb" gets two.
TEST(BeaconBoxTextTest, TurnsEveryLineBreakIntoCrLf)
{
    struct Case {
        std::string_view shown;
        std::string_view text;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "a"},
        {"a\nb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\n\r\nb"},
        {"a\n\nb\n", "a\r\n\r\nb\r\n"},
        {"\r", "\r\n"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(beacon::BeaconBoxText(test.shown), test.text) << test.shown;
}

// True for a record that holds nothing: an empty timestamp and every slot zero. The tests use it
// to check that slots past the count are cleared.
bool IsFreshRecord(const model::TelemetryRecord& record)
{
    return record.timestamp.empty()
        && std::all_of(record.slots.begin(), record.slots.end(), [](double v) { return v == 0; });
}

// The beacon store mirrors the text: typing a line character by character leaves one record,
// and the same lines pasted over themselves add nothing; the follow-ups still come after
// every line.
TEST(MirrorBeaconTextTest, TheStoreHoldsExactlyTheRecordsOfTheText)
{
    model::Model model;
    RecordingWindow window;
    std::string typed;
    // Every prefix of the line is mirrored in turn, and some of them decode to records. Because
    // mirroring rebuilds the store from the text rather than appending, one record is left, equal
    // to a single decode of the full line.
    for (const char c : kWorkedLine) {
        typed.push_back(c);
        beacon::MirrorBeaconText(typed, model, window);
    }
    EXPECT_EQ(model.beaconCount(), 1U);
    model::Model once;
    present::HeadlessWindow onceWindow(once);
    beacon::DecodeBeaconText(kWorkedLine, once, onceWindow);
    EXPECT_EQ(StoredValues(*model.beaconStore.Read(1)), StoredValues(*once.beaconStore.Read(1)));
    EXPECT_EQ(model.beaconStore.Read(1)->timestamp, "12:03");

    const std::string two = std::string(kWorkedLine) + "\r\n1204 9 -17 0.1 248 1 BJ1SNA0K7D3M3";
    beacon::MirrorBeaconText(two, model, window);
    // Events from the first mirror are dropped. The second mirror of the same two lines still
    // reports maxima 1 then 2, so the count is rebuilt from the start and does not continue from
    // 2.
    window.events.clear();
    beacon::MirrorBeaconText(two, model, window);
    EXPECT_EQ(model.beaconCount(), 2U);
    EXPECT_TRUE(IsFreshRecord(*model.beaconStore.Read(3)));
    EXPECT_EQ(window.events,
        (std::vector<std::string> {
            "maximum 1", "counter", "select 147", "maximum 2", "counter", "select 147"}));
    // A text with no call sign empties the store: the count falls to 0 and record 1 is cleared.
    beacon::MirrorBeaconText("1204 9 -17 0.1 248 1 XX", model, window);
    EXPECT_EQ(model.beaconCount(), 0U);
    EXPECT_TRUE(IsFreshRecord(*model.beaconStore.Read(1)));
}

// Following a decoder's file appends lines and decodes only them; the store and the model's
// lines end as decoding the whole box would leave them, past the store's capacity too.
TEST(AppendBeaconLinesTest, EndsWhereMirroringTheWholeTextEnds)
{
    // Line i carries the digit i % 10 after its call-sign fields, and every line with i % 3 == 1
    // has no call sign. The total 1002 runs past the store's capacity.
    const std::string line = "2018-06-02 10:00:00 -12 0.3 1500 # BJ1SN 12345678 ABCDEFGH";
    for (const std::size_t total : {std::size_t {3}, std::size_t {1002}}) {
        std::vector<std::string> lines;
        std::string text;
        for (std::size_t i = 0; i < total; ++i) {
            lines.push_back(i % 3 == 1 ? "no call sign" : line + std::to_string(i % 10));
            text += (i ? "\r\n" : "") + lines.back();
        }
        model::Model appended;
        present::HeadlessWindow appendedWindow(appended);
        // One model gets the first line mirrored and the rest appended; the other gets the whole
        // text mirrored. Lines, count, every stored slot up to capacity and the counter text must
        // all match.
        beacon::MirrorBeaconText(lines.front(), appended, appendedWindow);
        beacon::AppendBeaconLines(
            std::vector<std::string>(lines.begin() + 1, lines.end()), appended, appendedWindow);

        model::Model mirrored;
        present::HeadlessWindow mirroredWindow(mirrored);
        beacon::MirrorBeaconText(text, mirrored, mirroredWindow);

        EXPECT_EQ(appended.beaconLines, lines);
        EXPECT_EQ(mirrored.beaconLines, lines);
        ASSERT_EQ(appended.beaconCount(), mirrored.beaconCount());
        for (std::int64_t i = 0; i <= static_cast<std::int64_t>(model::kStoreCapacity); ++i)
            EXPECT_EQ(appended.beaconStore.Read(i)->slots, mirrored.beaconStore.Read(i)->slots);
        EXPECT_EQ(appendedWindow.counterText, mirroredWindow.counterText);
    }
}

// A beacon archive's reports in the box stay reports however the box is edited around them:
// each keeps its receive time and stations, matched by its text in order; a line typed
// beside them is a line of the box's own, and a report whose text is changed is no report.
TEST(MirrorBeaconTextTest, ReportsKeepTheirReceiveTimesAndStations)
{
    const std::string first = "1101 BJ1SNI8680PDT";
    const std::string second = "1121 BJ1SNI86A0PDJ";
    const std::string typed = std::string(kWorkedLine);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> timestamps; // of the beacon records in order
        std::vector<std::vector<std::string>> stations;
    };
    // Stations lists for the three reports; `none` is what a plain box line carries.
    const std::vector<std::string> ko4ma {"KO4MA"}, both {"KO4MA", "BG2BHC"}, none {};
    // Each occurrence of a report's text claims one unclaimed report of that text, in order. A
    // third copy of `first` finds none and decodes from its own time field as "11:01". A changed
    // text matches no report and is decoded as "11:21" with no stations.
    const Case cases[] = {
        {"a line typed after them", first + "\r\n" + first + "\r\n" + second + "\r\n" + typed,
            {"2018-07-29 11:01:00", "2018-07-30 11:01:00", "2018-07-29 11:21:00", "12:03"},
            {ko4ma, both, ko4ma, none}},
        {"a line typed before them", typed + "\r\n" + first + "\r\n" + first + "\r\n" + second,
            {"12:03", "2018-07-29 11:01:00", "2018-07-30 11:01:00", "2018-07-29 11:21:00"},
            {none, ko4ma, both, ko4ma}},
        {"a report removed, the others keep theirs in order", first + "\r\n" + second,
            {"2018-07-29 11:01:00", "2018-07-29 11:21:00"}, {ko4ma, ko4ma}},
        {"a report's text changed", first + "\r\n" + first + "\r\n1121 BJ1SNI86A0PDK",
            {"2018-07-29 11:01:00", "2018-07-30 11:01:00", "11:21"}, {ko4ma, both, none}},
        {"a third copy of a report's text is a line of the box",
            first + "\r\n" + first + "\r\n" + first + "\r\n" + second,
            {"2018-07-29 11:01:00", "2018-07-30 11:01:00", "11:01", "2018-07-29 11:21:00"},
            {ko4ma, both, none, ko4ma}},
    };
    for (const Case& c : cases) {
        model::Model model;
        present::HeadlessWindow window(model);
        beacon::AppendBeaconReport(first, {"2018-07-29 11:01:00", ko4ma}, model, window);
        beacon::AppendBeaconReport(first, {"2018-07-30 11:01:00", both}, model, window);
        beacon::AppendBeaconReport(second, {"2018-07-29 11:21:00", ko4ma}, model, window);
        beacon::MirrorBeaconText(c.text, model, window);
        // Twice: a second decoding of the same box gives the same records.
        beacon::MirrorBeaconText(c.text, model, window);
        ASSERT_EQ(model.beaconCount(), c.timestamps.size()) << c.name;
        for (std::size_t i = 0; i < c.timestamps.size(); ++i) {
            const model::TelemetryRecord& record
                = *model.beaconStore.Read(static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(record.timestamp, c.timestamps[i]) << c.name << ", record " << i + 1;
            EXPECT_EQ(record.stations, c.stations[i]) << c.name << ", record " << i + 1;
        }
    }
    // Lines a followed decoder's file appends are lines of the box's own, past reports too.
    model::Model model;
    present::HeadlessWindow window(model);
    // Lines from a followed file count as box lines, not reports. Of the two copies of `first` in
    // the text, the first takes the report's receive time and the second decodes to "11:01",
    // because a file line claims its text only once.
    beacon::AppendBeaconLines({typed}, model, window);
    beacon::AppendBeaconReport(first, {"2018-07-29 11:01:00", ko4ma}, model, window);
    beacon::AppendBeaconLines({first}, model, window);
    beacon::MirrorBeaconText(typed + "\r\n" + first + "\r\n" + first, model, window);
    EXPECT_EQ(model.beaconStore.Read(2)->timestamp, "2018-07-29 11:01:00");
    EXPECT_EQ(model.beaconStore.Read(3)->timestamp, "11:01");
}

// The box is decoded whole when a line is typed: the lines files brought were told to the
// tap when their files were read, and are told again as such, so that no one keeps them twice.
TEST(MirrorBeaconTextTest, LinesFromFilesAreToldAsToldBefore)
{
    // Notes each finished record's timestamp and whether it was told before.
    struct Tap : model::RecordTap {
        void RecordFinished(const model::FinishedRecord& record) override
        {
            told.emplace_back(std::string(record.timestamp), record.toldBefore);
        }
        std::vector<std::pair<std::string, bool>> told;
    } tap;
    const std::string report = "1101 BJ1SNI8680PDT";
    const std::string followed = "1121 BJ1SNI86A0PDJ";
    const std::string typed = std::string(kWorkedLine);
    model::Model model;
    model.recordTap = &tap;
    present::HeadlessWindow window(model);
    beacon::AppendBeaconReport(report, {"2018-07-29 11:01:00", {"KO4MA"}}, model, window);
    beacon::AppendBeaconLines({followed}, model, window);
    using Told = std::vector<std::pair<std::string, bool>>;
    // When they first arrive, the report and the followed file's line are told as new.
    EXPECT_EQ(tap.told, (Told {{"2018-07-29 11:01:00", false}, {"11:21", false}}));
    tap.told.clear();
    // Mirroring the whole box tells the report's record and the file line's record again, flagged
    // as told before. Only the typed line is new.
    beacon::MirrorBeaconText(report + "\r\n" + followed + "\r\n" + typed, model, window);
    EXPECT_EQ(tap.told, (Told {{"2018-07-29 11:01:00", true}, {"11:21", true}, {"12:03", false}}));
    // A line typed with a file line's text is a line of its own.
    tap.told.clear();
    // The first copy of the followed text claims the file line; the second copy is a typed line of
    // its own and is told as new.
    beacon::MirrorBeaconText(followed + "\r\n" + followed, model, window);
    EXPECT_EQ(tap.told, (Told {{"11:21", true}, {"11:21", false}}));
}

} // namespace
} // namespace quillmoor
