// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "cli/json.h"
#include "model/catalogue.h"

#include <algorithm>
#include <ostream>

namespace quillmoor::cli {

// Appends one record as a JSON line with the store's name, the given index, the time stamp and the
// values of channels firstChannel up to but not including endChannel, read from slots by channel
// number. The follow command builds its lines through this too, so its lines and dump's have one
// shape. With firstChannel 0 and endChannel kFirstTransceiverChannel, as for wod, only the slots
// below the transceiver channels are written.
void AppendRecordJson(std::string& line, std::string_view store, std::uint64_t index,
    const model::TelemetryRecord& record, int firstChannel, int endChannel)
{
    line += "{\"store\":\"";
    line += store;
    line += "\",\"index\":";
    line += std::to_string(index);
    line += ",\"timestamp\":";
    AppendJsonString(line, record.timestamp);
    line += ",\"values\":[";
    for (int channel = firstChannel; channel < endChannel; ++channel) {
        // A comma goes before every value but the first; when firstChannel equals endChannel the
        // array is simply empty.
        if (channel != firstChannel)
            line += ',';
        AppendJsonNumber(line, record.slots[static_cast<std::size_t>(channel)]);
    }
    line += "]}\n";
}

// The ebn0 record holds a single value, written as a one-element array so that its line has the
// same shape as the telemetry lines.
void AppendRecordJson(std::string& line, std::uint64_t index, const model::EbN0Record& record)
{
    line += "{\"store\":\"ebn0\",\"index\":";
    line += std::to_string(index);
    line += ",\"timestamp\":";
    AppendJsonString(line, record.timestamp);
    line += ",\"values\":[";
    AppendJsonNumber(line, record.value);
    line += "]}\n";
}

namespace {

// At most this many records per store are printed; the counts line at the end still gives the full
// totals.
constexpr std::uint64_t kMaxDumped = 1000;

void DumpTelemetry(std::ostream& out, std::string_view name,
    const model::RecordStore<model::TelemetryRecord>& store, int firstChannel, int endChannel)
{
    std::string line;
    // Indices run from 1; for example a store with 2500 records prints indices 1 to 1000, and an
    // empty store prints nothing.
    const std::uint64_t last = std::min(store.Count(), kMaxDumped);
    for (std::uint64_t i = 1; i <= last; ++i) {
        // One buffer is reused for every record, so it is cleared before each line is built and
        // written.
        line.clear();
        AppendRecordJson(
            line, name, i, *store.Read(static_cast<std::int64_t>(i)), firstChannel, endChannel);
        out << line;
    }
}

} // namespace

int RunDump(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    CliSession session;
    // A file that could not be read still leaves everything ingested before it printed below; only
    // the exit status shows the failure.
    const bool ok = Ingest(options, session, err);
    const model::Model& model = session.model;

    DumpTelemetry(out, "wod", model.wodStore, 0, model::kFirstTransceiverChannel);
    DumpTelemetry(out, "transceiver", model.transceiverStore, model::kFirstTransceiverChannel,
        model::kEbN0Channel);
    std::string line;
    const std::uint64_t readings = std::min(model.ebn0Count(), kMaxDumped);
    for (std::uint64_t i = 1; i <= readings; ++i) {
        line.clear();
        AppendRecordJson(line, i, *model.ebn0Store.Read(static_cast<std::int64_t>(i)));
        out << line;
    }
    DumpTelemetry(
        out, "beacon", model.beaconStore, model::kFirstBeaconChannel, model::kChannelCount);

    line.assign("{\"counts\":{\"wod\":");
    line += std::to_string(model.wodCount());
    line += ",\"transceiver\":";
    line += std::to_string(model.transceiverCount());
    line += ",\"ebn0\":";
    line += std::to_string(model.ebn0Count());
    line += ",\"beacon\":";
    line += std::to_string(model.beaconCount());
    line += "},\"currentTimestamp\":";
    AppendJsonString(line, model.currentTimestamp);
    line += ",\"currentSection\":";
    AppendJsonString(line, model.currentSection);
    line += ",\"message\":";
    out << line;
    // The message is a whole log line, which can be as long as the log.
    WriteJsonString(out, session.window.message);
    out << ",\"hexdump\":";
    WriteJsonString(out, session.window.Hexdump());
    out << "}\n";
    out.flush();
    return ok ? 0 : 1;
}

} // namespace quillmoor::cli
