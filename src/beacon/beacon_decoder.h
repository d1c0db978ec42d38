// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"
#include "present/window_port.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::beacon {

// The call sign that marks a beacon line, and the channel the decoder selects after each line.
inline constexpr std::string_view kBeaconCallSign = "BJ1SN";
inline constexpr int kBeaconFollowUpChannel = 147;

// Decodes the whole text of the beacon box: every CR LF-separated line holding "BJ1SN"
// appends one record to the beacon store; after every line, accepted or not, the window
// points the record navigation at the beacon store and selects channel 147.
void DecodeBeaconText(std::string_view text, model::Model& model, present::WindowPort& window);

// Where a beacon report came from, when its source says so (the mission's beacon archive):
// its receive time, which becomes the record's time stamp, and the stations that received
// it.
using ReportOrigin = model::BeaconLineOrigin;

// Decodes one line: a line holding "BJ1SN" appends a beacon record (stamped as `origin`
// says, when given, before anything is told of it); then the window follow-ups.
void DecodeBeaconLine(std::string_view line, model::Model& model, present::WindowPort& window,
    const ReportOrigin* origin = nullptr);

// Decodes the beacon box's whole text into a beacon store that then holds exactly the
// records of the text's lines: the store is emptied first, so a change of the box never adds
// records for lines that were there before it. The model's beacon lines become the text's
// lines. A line that was a report of a beacon archive stays one: the text's lines take the
// origins of the model's lines of the same text, in their order, so a report keeps its
// receive time and stations however the box is edited around it. The window follow-ups run
// after every line as DecodeBeaconText runs them.
void MirrorBeaconText(std::string_view text, model::Model& model, present::WindowPort& window);

// Appends lines to the model's beacon lines (a followed decoder file's new lines) and decodes
// only them: the records of the earlier lines stay as they are, which is what decoding the
// whole box again would give them.
void AppendBeaconLines(
    const std::vector<std::string>& lines, model::Model& model, present::WindowPort& window);

// Appends one report of the beacon archive as AppendBeaconLines appends a line, its record
// stamped with the report's receive time and stations.
void AppendBeaconReport(const std::string& line, const ReportOrigin& origin, model::Model& model,
    present::WindowPort& window);

// The CR LF-separated lines of a text: none for an empty text, and an empty last line after
// a final CR LF.
std::vector<std::string_view> BeaconTextLines(std::string_view text);

// The value of one message character: codes above '9' give the code minus 55 ('A' is 10);
// anything else its leading number, so digits give 0..9 and other characters 0. An empty
// text (a position past the end of the message) has no value. Only the first character
// counts; bytes outside ASCII take their single-byte code (0xE4 gives 173).
std::optional<std::int16_t> GetVal(std::string_view character);

// The text the decoder is given for what the beacon box shows: the box holds lines as the
// user sees them, so every line break of the shown text (CR LF, lone LF or lone CR) becomes
// one CR LF. A toolkit text box reports its lines joined by LF alone; handing that over
// unchanged would make a pasted block of beacon lines one single line.
std::string BeaconBoxText(std::string_view shownText);

} // namespace quillmoor::beacon
