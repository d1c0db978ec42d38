// SPDX-License-Identifier: ISC
#pragma once

#include "model/model.h"
#include "present/headless_window.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::cli {

// The command line, taken apart.
struct CliOptions {
    std::string command;
    std::vector<std::string> logs;
    std::optional<std::string> beaconFile;
    std::optional<std::string> outDir;
    std::optional<std::string> position; // the POSITION of "show"
    std::vector<std::string> ssdvFiles; // the packet files of "images", in the given order
    std::optional<std::string> limitsFile; // the limits of "check"
    std::vector<std::string> listen; // the [ADDRESS:]PORT of "follow --listen", in order
};

// A fresh model and its headless window, as every subcommand starts with.
struct CliSession {
    model::Model model;
    present::HeadlessWindow window {model};
};

// Parses argv; on a usage error returns nullopt and sets `error`.
std::optional<CliOptions> ParseCliArguments(
    const std::vector<std::string>& args, std::string& error);

// Runs the logs (sorted, line ends normalised in memory) and then the beacon file through the
// session. Returns false after printing "quillmoor-cli: cannot read PATH: REASON" to `err`
// when a file could not be read; what was ingested before it stays.
bool Ingest(const CliOptions& options, CliSession& session, std::ostream& err);

// The record position of "show": a whole decimal number, with an optional leading "+" and
// blanks around it, or nothing.
std::optional<std::int64_t> ParseRecordPosition(std::string_view text);

// The subcommands; each returns its exit status.
int RunDump(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunShow(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunExport(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunCsv(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunImages(const CliOptions& options, std::ostream& out, std::ostream& err);
// Follows one log (or "-", standard input) and a beacon file as they grow, printing every
// record a read changed and every completed frame, until standard input ends or SIGINT or
// SIGTERM arrives. `inputDescriptor` is what "-" reads.
int RunFollow(
    const CliOptions& options, std::ostream& out, std::ostream& err, int inputDescriptor = 0);
// Prints every stored value outside its channel's limits as a JSON line; 0 when all are within
// their ranges, 3 when some are not, 1 when a file could not be read.
int RunCheck(const CliOptions& options, std::ostream& out, std::ostream& err);
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace quillmoor::cli
