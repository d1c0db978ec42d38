// SPDX-License-Identifier: ISC
#include "base/files.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "export/frame_export.h"
#include "model/catalogue.h"
#include "present/display.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <vector>

namespace quillmoor::cli {

namespace {

struct CsvTable {
    model::Store store;
    std::string_view fileName;
};

constexpr std::array<CsvTable, 4> kTables = {{
    {model::Store::kWod, "wod.csv"},
    {model::Store::kTransceiver, "transceiver.csv"},
    {model::Store::kEbN0, "ebn0.csv"},
    {model::Store::kBeacon, "beacon.csv"},
}};

} // namespace

// Appends one text field, quoted when a spreadsheet would otherwise split or trim it: commas,
// quotes and line breaks inside, or blanks at either end. Quotes inside are doubled. A text
// that a spreadsheet would take as a formula (it begins with "=", "+", "-", "@", a tab, a CR,
// or an LF or NUL that a spreadsheet skips before an "="; time stamps come straight from log
// lines) gets a leading apostrophe, which the
// spreadsheet shows as text and does not run. Numbers are not written through here.
void AppendCsvField(std::string& row, std::string_view text)
{
    std::string guarded;
    std::string_view field = text;
    if (!text.empty()
        && std::string_view("=+-@\t\r\n\0", 8).find(text.front()) != std::string_view::npos) {
        guarded = "'";
        guarded += text;
        field = guarded;
    }
    const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos
        || (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) {
        row += field;
        return;
    }
    row += '"';
    for (const char c : field) {
        if (c == '"')
            row += '"';
        row += c;
    }
    row += '"';
}

// "caption (unit)", or the caption alone for a channel without a unit.
std::string CsvColumnTitle(const model::Channel& channel)
{
    std::string title(channel.caption);
    if (!channel.unit.empty()) {
        title += " (";
        title += channel.unit;
        title += ')';
    }
    return Latin1ToUtf8(title);
}

namespace {

// One store as CSV: a header row, then one row per stored record with its time stamp and
// the values of the store's channels (taken from the catalogue) in the general format.
std::string StoreCsv(const model::Model& model, model::Store store)
{
    std::vector<int> channels;
    std::string text = "record,timestamp";
    for (const model::Channel& channel : model::Catalogue()) {
        if (channel.store != store)
            continue;
        channels.push_back(channel.number);
        text += ',';
        AppendCsvField(text, CsvColumnTitle(channel));
    }
    text += "\r\n";

    const std::uint64_t stored = std::min(model.Count(store), model::kStoreCapacity);
    for (std::uint64_t i = 1; i <= stored; ++i) {
        const auto index = static_cast<std::int64_t>(i);
        text += std::to_string(i);
        text += ',';
        AppendCsvField(text, Latin1ToUtf8(*model.Timestamp(store, index)));
        for (const int channel : channels) {
            text += ',';
            text
                += present::FormatValue(*model.Value(channel, index), model::Format::kGeneral, '.');
        }
        text += "\r\n";
    }
    return text;
}

} // namespace

// Writes the four stores as CSV files for spreadsheets. A file that cannot be written is
// reported and makes the exit status 1; the others are still written.
int RunCsv(const CliOptions& options, std::ostream& /*out*/, std::ostream& err)
{
    CliSession session;
    bool ok = Ingest(options, session, err);
    const std::string folder = options.outDir.value_or("");
    for (const CsvTable& table : kTables) {
        const std::string path = exports::ExportFilePath(folder, table.fileName);
        std::string error;
        if (!base::WriteFileReplacing(path, StoreCsv(session.model, table.store), &error)) {
            err << "quillmoor-cli: cannot write " << path << ": " << error << '\n';
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

} // namespace quillmoor::cli
