// SPDX-License-Identifier: ISC
#include "cli/cli.h"

#include "base/files.h"
#include "beacon/beacon_decoder.h"
#include "frames/container.h"
#include "frames/frame_listener.h"
#include "ingest/log_file.h"
#include "ingest/log_follow.h"
#include "ingest/log_run.h"
#include "model/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillmoor::cli {

namespace {

// Per-subcommand flags that ParseCliArguments checks to accept or reject each option and operand.
// Entries in kCommands set the fields in order, and the last three fields default to false.
struct CommandInfo {
    std::string_view name;
    bool takesBeacon;
    bool needsOut;
    bool needsPosition;
    bool takesSsdv;
    bool takesLimits = false;
    bool takesHistory = false; // --history PATH (and --no-history for follow)
    bool queriesHistory = false; // --from, --to, --channel, --station, --format; no LOG
};

// Fields are set by position. For example, "follow" sets takesBeacon and takesHistory, "check"
// sets takesBeacon and takesLimits, and only "history" sets queriesHistory.
constexpr std::array<CommandInfo, 10> kCommands = {{
    {"dump", true, false, false, false},
    {"show", true, false, true, false},
    {"export", false, true, false, false},
    {"csv", true, true, false, false},
    {"images", false, true, false, true},
    {"follow", true, false, false, false, false, true},
    {"check", true, false, false, false, true},
    {"import", true, false, false, false, false, true},
    {"history", false, false, false, false, false, true, true},
    {"history-admin", false, false, false, false, false, true},
}};
// A channel number of --channel: 0..162.
std::optional<int> ChannelNumber(const std::string& text)
{
    // The whole text must be the number. "12x" fails the end check, "-1" parses and then fails the
    // lower bound, and "+5" fails because from_chars takes no plus sign.
    int channel = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
    if (error != std::errc() || end != text.data() + text.size() || channel < 0
        || channel >= model::kChannelCount)
        return std::nullopt;
    return channel;
}

} // namespace

// The first argument picks the subcommand and the rest are options or operands. Parsing stops at
// the first problem, setting `error` and returning nullopt.
std::optional<CliOptions> ParseCliArguments(
    const std::vector<std::string>& args, std::string& error)
{
    if (args.empty()) {
        error = "missing subcommand";
        return std::nullopt;
    }
    CliOptions options;
    options.command = args.front();
    const CommandInfo* info = nullptr;
    // Subcommand names in kCommands are distinct, so at most one entry matches.
    for (const CommandInfo& command : kCommands) {
        if (command.name == options.command)
            info = &command;
    }
    if (!info) {
        error = "unknown subcommand '" + options.command + "'";
        return std::nullopt;
    }
    // After "--", each argument is taken as an operand, even one that begins with '-'.
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--limits") {
            if (!info->takesLimits) {
                error = "'" + options.command + "' takes no --limits";
                return std::nullopt;
            }
            if (options.limitsFile) {
                error = arg + " given twice";
                return std::nullopt;
            }
            // An option that needs a value fails when it is the last argument, instead of taking
            // nothing.
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            options.limitsFile = args[++i];
        } else if (!optionsEnded && (arg == "--beacon" || arg == "--out")) {
            const bool beacon = arg == "--beacon";
            if (beacon && !info->takesBeacon) {
                error = "'" + options.command + "' takes no --beacon";
                return std::nullopt;
            }
            if (!beacon && !info->needsOut) {
                error = "'" + options.command + "' takes no --out";
                return std::nullopt;
            }
            // --beacon and --out share the twice-given and missing-value checks by writing through
            // one reference to their field.
            std::optional<std::string>& slot = beacon ? options.beaconFile : options.outDir;
            if (slot) {
                error = arg + " given twice";
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            slot = args[++i];
        } else if (!optionsEnded && arg == "--max-line") {
            if (info->queriesHistory) {
                error = "'" + options.command + "' takes no " + arg;
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            const std::string& value = args[++i];
            std::uint64_t bytes = 0;
            const auto [end, failed]
                = std::from_chars(value.data(), value.data() + value.size(), bytes);
            // Zero, a sign, trailing text and values too big for 64 bits are all rejected here.
            if (failed != std::errc() || end != value.data() + value.size() || bytes == 0) {
                error = "--max-line takes a number of bytes (1 or more), not '" + value + "'";
                return std::nullopt;
            }
            options.maxLine = bytes;
        } else if (!optionsEnded && arg == "--listen") {
            // Only follow listens, and --listen may repeat, one address per use.
            if (options.command != "follow") {
                error = "'" + options.command + "' takes no --listen";
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // One port taken twice is a mistake of the line, not a port another program holds.
            const std::string& text = args[++i];
            frames::ListenAddress address;
            // Text that does not parse as an address is still kept below; it gets no
            // duplicate-port check here.
            if (frames::ParseListenAddress(text, address, nullptr)) {
                for (const std::string& earlier : options.listen) {
                    frames::ListenAddress taken;
                    if (frames::ParseListenAddress(earlier, taken, nullptr)
                        && frames::SameListenPort(taken, address)) {
                        // The same text twice gets "is given twice". Different texts naming one
                        // port get the message that names both.
                        error = text == earlier ? "--listen " + text + " is given twice"
                                                : "--listen " + text
                                + " takes the port of --listen " + earlier + " again";
                        return std::nullopt;
                    }
                }
            }
            options.listen.push_back(text);
        } else if (!optionsEnded && arg == "--ssdv") {
            if (!info->takesSsdv) {
                error = "'" + options.command + "' takes no --ssdv";
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // --ssdv may repeat; each packet file is kept in order.
            options.ssdvFiles.push_back(args[++i]);
        } else if (!optionsEnded && (arg == "--history" || arg == "--no-history")) {
            if (!info->takesHistory) {
                error = "'" + options.command + "' takes no " + arg;
                return std::nullopt;
            }
            // --no-history takes no value, so the loop continues without consuming the next
            // argument.
            if (arg == "--no-history") {
                if (options.command != "follow") {
                    error = "'" + options.command + "' needs the history; it takes no --no-history";
                    return std::nullopt;
                }
                options.noHistory = true;
                continue;
            }
            if (options.historyPath) {
                error = arg + " given twice";
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            options.historyPath = args[++i];
        } else if (!optionsEnded
            && (arg == "--from" || arg == "--to" || arg == "--channel" || arg == "--station"
                || arg == "--format")) {
            // import and follow take --station too: the station that received what they
            // read, for sources that name none.
            const bool namesStation = arg == "--station"
                && (options.command == "import" || options.command == "follow");
            // For import and follow, --station is the only accepted option of this group.
            if (!info->queriesHistory && !namesStation) {
                error = "'" + options.command + "' takes no " + arg;
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            const std::string& value = args[++i];
            if (arg == "--channel") {
                const std::optional<int> channel = ChannelNumber(value);
                if (!channel) {
                    error = "--channel takes a channel number 0..162, not '" + value + "'";
                    return std::nullopt;
                }
                // --channel may repeat; each valid number is appended, duplicates included.
                options.channels.push_back(*channel);
                continue;
            }
            if (arg == "--format") {
                if (value != "csv" && value != "json" && value != "influx") {
                    error = "--format takes csv, json or influx, not '" + value + "'";
                    return std::nullopt;
                }
                options.format = value;
                continue;
            }
            // --from, --to and --station may each appear once and share the twice-given check
            // through one reference.
            std::optional<std::string>& slot = arg == "--from" ? options.from
                : arg == "--to"                                ? options.to
                                                               : options.station;
            if (slot) {
                error = arg + " given twice";
                return std::nullopt;
            }
            slot = value;
        } else if (!optionsEnded && arg == "--add-station") {
            if (options.command != "history-admin") {
                error = "'" + options.command + "' takes no " + arg;
                return std::nullopt;
            }
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            options.addStations.push_back(args[++i]);
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && arg != "-") {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        } else if (info->needsPosition && !options.position) {
            options.position = arg;
        } else {
            options.logs.push_back(arg);
        }
    }
    // Standard input can be read only once: a second "-" would read nothing, or what was left.
    std::vector<std::string_view> fromStandardInput;
    // Labels are gathered in a fixed order: logs, then the beacon file, then the limits file, then
    // packet files.
    for (const std::string& log : options.logs) {
        if (log == ingest::kStandardInputName)
            fromStandardInput.push_back("a log");
    }
    if (options.beaconFile == ingest::kStandardInputName)
        fromStandardInput.push_back("the beacon file");
    if (options.limitsFile == ingest::kStandardInputName)
        fromStandardInput.push_back("the limits file");
    for (const std::string& file : options.ssdvFiles) {
        if (file == ingest::kStandardInputName)
            fromStandardInput.push_back("a packet file");
    }
    if (fromStandardInput.size() > 1) {
        // Equal labels can only be two "a log" or two "a packet file" entries, because the beacon
        // and limits files appear at most once. substr(2) drops "a ", so two "-" logs give "two
        // logs cannot both be standard input (-)".
        error = fromStandardInput[0] == fromStandardInput[1]
            ? "two " + std::string(fromStandardInput[0].substr(2)) + "s"
            : std::string(fromStandardInput[0]) + " and " + std::string(fromStandardInput[1]);
        error += " cannot both be standard input (-)";
        return std::nullopt;
    }
    // Only history has queriesHistory set, so the message can name it.
    if (info->queriesHistory && !options.logs.empty()) {
        error = "'history' takes no LOG, only options";
        return std::nullopt;
    }
    if (options.command == "history-admin" && !options.logs.empty()) {
        error = "'history-admin' takes no LOG, only options";
        return std::nullopt;
    }
    if (options.command == "history-admin" && !options.historyPath) {
        error = "'history-admin' needs --history postgresql://...";
        return std::nullopt;
    }
    // import is satisfied by a beacon file alone, without any LOG.
    if (options.command == "import" && options.logs.empty() && !options.beaconFile) {
        error = "'import' needs a LOG";
        return std::nullopt;
    }
    if (info->needsOut && !options.outDir) {
        error = "'" + options.command + "' needs --out DIR";
        return std::nullopt;
    }
    if (info->needsPosition && !options.position) {
        error = "'show' needs a POSITION";
        return std::nullopt;
    }
    // The position is checked here so a bad one is an argument error with status 2; the returned
    // options keep it as text.
    if (options.position && !ParseRecordPosition(*options.position)) {
        error = "POSITION must be a whole number, not '" + *options.position + "'";
        return std::nullopt;
    }
    return options;
}

void AddBeaconRow(frames::BeaconRow&& row, CliSession& session)
{
    // One origin is built per row and shared by every line of the row, so each line of a
    // multi-line report gets the same receive time and stations.
    const beacon::ReportOrigin origin {std::move(row.receiveTime), std::move(row.stations)};
    for (const std::string_view line : beacon::BeaconTextLines(row.line))
        beacon::DecodeBeaconLine(line, session.model, session.window, &origin);
}

std::string InputPath(const std::string& path)
{
    // When standard input is redirected from a regular file, "-" becomes "/dev/stdin" so the input
    // is passed on as a file path. Pipes, terminals and a failed fstat leave the path unchanged.
    struct stat input { };
    if (path == ingest::kStandardInputName && ::fstat(STDIN_FILENO, &input) == 0
        && S_ISREG(input.st_mode))
        return "/dev/stdin";
    return path;
}

bool Ingest(
    const CliOptions& options, CliSession& session, std::ostream& err, const IngestHooks& hooks)
{
    std::vector<std::string> logs;
    for (const std::string& log : options.logs)
        logs.push_back(InputPath(log));
    // Paths are substituted before sorting, so a redirected standard input sorts as "/dev/stdin".
    ingest::SortLogPaths(logs);
    // The logs are never rewritten: an LF-only log is read with every LF ending a line.
    // Streams are read too: "-" for standard input, pipes, FIFOs, process substitution.
    ingest::LogRun run(session.model, session.window, ingest::LfOnlyLogs::kReadAsLines, true);
    run.ReadStreams(true);
    run.SettleGuessesByScan(hooks.settleLineEndsByScan);
    run.SetMaxLine(options.maxLine);
    ingest::LogRunHooks runHooks = hooks.run;
    // Both notice hooks print the text alone; the file name argument is ignored.
    runHooks.longLine = [&err](const std::string&, const std::string& text) {
        err << "quillmoor-cli: " << text << '\n';
    };
    // What a file of frames skipped, and a file of frames that gave nothing, is said.
    runHooks.containerNotice = [&err](const std::string&, const std::string& text) {
        err << "quillmoor-cli: " << text << '\n';
    };
    // A beacon archive's reports are decoded as beacon lines, each keeping its receive time.
    runHooks.beacon
        = [&session](frames::BeaconRow&& row) { AddBeaconRow(std::move(row), session); };
    std::string failure;
    // A failed run returns at once, so the beacon file is not read.
    if (run.Run(logs, runHooks, &failure) != ingest::LogRunResult::kCompleted) {
        err << "quillmoor-cli: " << failure << '\n';
        return false;
    }
    // A file of frames from which nothing could be read counts as a file that could not be
    // read: the others are read all the same, and the command ends with status 1.
    const bool readAll = run.emptyContainers().empty();
    if (options.beaconFile) {
        std::string content, error;
        if (!base::ReadWholeInput(*options.beaconFile, content, &error)) {
            err << "quillmoor-cli: cannot read " << *options.beaconFile << ": " << error << '\n';
            return false;
        }
        if (hooks.beforeBeacon)
            hooks.beforeBeacon(*options.beaconFile);
        // The mission's beacon archive is read as a LOG reads it: each report keeps its
        // receive time and stations.
        const std::string name = std::filesystem::path(*options.beaconFile).filename().string();
        // The kind is judged from the start of the content, up to kRecogniseHeadBytes, together
        // with the file name.
        if (frames::RecogniseStart(
                std::string_view(content).substr(0, frames::kRecogniseHeadBytes), name, true)
            == frames::ContainerKind::kBeaconArchive) {
            frames::ContainerOutput output;
            // A beacon archive gives only beacon rows here, so frames and text are dropped.
            output.frame = [](frames::Frame&&) {};
            output.text = [](std::string_view) {};
            output.beacon
                = [&session](frames::BeaconRow&& row) { AddBeaconRow(std::move(row), session); };
            const std::unique_ptr<frames::ContainerReader> reader
                = frames::MakeContainerReader(frames::ContainerKind::kBeaconArchive, output);
            reader->Feed(content);
            reader->Finish();
            // Archive notices are printed, but they do not change the returned result.
            for (const std::string& notice : reader->Notices())
                err << "quillmoor-cli: " << *options.beaconFile << " (beacon archive): " << notice
                    << '\n';
        } else {
            // Any other beacon file is plain text; its line breaks become CR LF first, so lone-LF
            // lines stay separate lines.
            beacon::DecodeBeaconText(beacon::BeaconBoxText(content), session.model, session.window);
        }
    }
    return readAll;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string error;
    const std::optional<CliOptions> options = ParseCliArguments(args, error);
    if (!options) {
        // One line, as GNU tools give it; --help has the whole usage.
        err << "quillmoor-cli: " << error << " (try 'quillmoor-cli --help')\n";
        // Status 2 marks an argument error, apart from the 1 and 3 the subcommands return.
        return 2;
    }
    if (options->command == "dump")
        return RunDump(*options, out, err);
    if (options->command == "show")
        return RunShow(*options, out, err);
    if (options->command == "export")
        return RunExport(*options, out, err);
    if (options->command == "images")
        return RunImages(*options, out, err);
    if (options->command == "follow")
        return RunFollow(*options, out, err);
    if (options->command == "check")
        return RunCheck(*options, out, err);
    if (options->command == "import")
        return RunImport(*options, out, err);
    if (options->command == "history")
        return RunHistory(*options, out, err);
    if (options->command == "history-admin")
        return RunHistoryAdmin(*options, out, err);
    // The argument parser lets only the known subcommands through.
    return RunCsv(*options, out, err);
}

std::optional<std::int64_t> ParseRecordPosition(std::string_view text)
{
    // Blanks around the number and a leading "+" are what a person may well type.
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    // Trimming blanks at both ends means " 42\t" reads as "42"; a blank inside, as in "4 2", still
    // fails the end check.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // The plus is dropped only before a digit-like start, so "+7" gives 7 while "+-7" keeps its
    // '+' and fails; "-7" gives -7.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    std::int64_t position = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return position;
}

} // namespace quillmoor::cli
