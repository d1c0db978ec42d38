// SPDX-License-Identifier: ISC
// The JT4G beacon decoder over any text in the beacon box, and the box's line breaks.
#include "beacon/beacon_decoder.h"
#include "fuzz/fresh_model.h"
#include "fuzz/fuzz_check.h"
#include "present/headless_window.h"
#include "support/model_checks.h"

#include <cmath>
#include <string>
#include <string_view>

using namespace quillmoor;
using namespace quillmoor::testing_support;

namespace {

// The headless window, counting the decoder's follow-ups.
class CountingWindow : public present::HeadlessWindow {
public:
    using present::HeadlessWindow::HeadlessWindow;
    void SelectChannel(int channel) override
    {
        FUZZ_CHECK(channel == beacon::kBeaconFollowUpChannel,
            "the decoder selected channel " + std::to_string(channel));
        ++followUps;
        present::HeadlessWindow::SelectChannel(channel);
    }
    void AppendFrame(std::span<const std::uint8_t>) override
    {
        FUZZ_CHECK(false, "the decoder dumped a frame");
    }
    std::uint64_t followUps = 0;
};

// What one payload character can give: GetVal is 0..9 for digits, 0 for other characters
// below "9" and the code minus 55 above it, so 0..200.
struct SlotRange {
    int channel;
    double low, high;
};
constexpr SlotRange kSlotRanges[] = {
    {146, 0, 200},
    {147, 0, 200},
    {148, 0, 200.0 / 6},
    {149, -135, 65},
    {150, 0, 200},
    {151, -90, 910},
    {152, 0, 5000},
    {153, 0, 200},
    {154, 0, 1},
    {155, 0, 1},
    {156, 0, 1},
    {157, 0, 3},
};

// The CR LF-separated lines of a text: how many there are, and how many hold the call sign.
std::pair<std::uint64_t, std::uint64_t> CountLines(std::string_view text)
{
    std::uint64_t lines = 0, beacons = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find("\r\n", start);
        const std::string_view line = text.substr(start, end - start);
        ++lines;
        beacons += line.find(beacon::kBeaconCallSign) != std::string_view::npos;
        if (end == std::string_view::npos)
            return {lines, beacons};
        start = end + 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The box's text: every line break is one CR LF, whatever it was; doing it twice changes
    // nothing more.
    const std::string boxText = beacon::BeaconBoxText(text);
    for (std::size_t i = 0; i < boxText.size(); ++i) {
        if (boxText[i] == '\r')
            FUZZ_CHECK(i + 1 < boxText.size() && boxText[i + 1] == '\n', "a lone CR");
        if (boxText[i] == '\n')
            FUZZ_CHECK(i > 0 && boxText[i - 1] == '\r', "a lone LF");
    }
    FUZZ_CHECK(beacon::BeaconBoxText(boxText) == boxText, "not settled after one pass");

    model::Model& model = FreshModel();
    CountingWindow window(model);
    beacon::DecodeBeaconText(text, model, window);
    const auto [lines, beacons] = CountLines(text);
    FUZZ_CHECK(model.beaconCount() == beacons, "one record per line with the call sign");
    FUZZ_CHECK(window.followUps == (text.empty() ? 0 : lines), "one follow-up per line");
    FUZZ_CHECK(model.wodCount() + model.transceiverCount() + model.ebn0Count() == 0,
        "the decoder opened a telemetry record");
    FUZZ_CHECK_EMPTY(ModelViolation(model));
    FUZZ_CHECK_EMPTY(WindowViolation(window));

    const std::uint64_t stored = model.beaconStore.Stored();
    for (std::uint64_t i = 1; i <= stored; ++i) {
        const model::TelemetryRecord& record
            = *model.beaconStore.Read(static_cast<std::int64_t>(i));
        FUZZ_CHECK(record.timestamp.size() <= 5 && record.timestamp.find(':') != std::string::npos,
            "time stamp '" + record.timestamp + "'");
        for (const SlotRange& range : kSlotRanges) {
            const double value = record.slots[static_cast<std::size_t>(range.channel)];
            FUZZ_CHECK(value >= range.low && value <= range.high,
                "channel " + std::to_string(range.channel) + " holds " + std::to_string(value));
        }
    }

    // Decoding the box again, as every change does, appends the same records after them.
    beacon::DecodeBeaconText(text, model, window);
    FUZZ_CHECK(model.beaconCount() == 2 * beacons, "a second decoding");
    for (std::uint64_t i = 1; i <= beacons && beacons + i <= model::kStoreCapacity; ++i) {
        const model::TelemetryRecord& first = *model.beaconStore.Read(static_cast<std::int64_t>(i));
        const model::TelemetryRecord& again
            = *model.beaconStore.Read(static_cast<std::int64_t>(beacons + i));
        FUZZ_CHECK(first.timestamp == again.timestamp && first.slots == again.slots,
            "record " + std::to_string(i) + " decoded differently the second time");
    }
    return 0;
}
