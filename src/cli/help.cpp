// SPDX-License-Identifier: ISC
#include "cli/help.h"

#include <ostream>
#include <string_view>

namespace quillmoor::cli {

namespace {

// The text printed for -h and --help, listing the commands, the options and the exit statuses.
// AnswerHelpOrVersion steps over the next argument only for the options in its own list. A
// value-taking option missing from that list has its value looked at, so a value spelled "--help"
// would print this text instead of being taken as the value. When an option with a value is added
// here, that list is where to add it as well.
constexpr std::string_view kHelp
    = "Usage: quillmoor-cli dump [--beacon FILE] [LOG ...]\n"
      "       quillmoor-cli show POSITION [--beacon FILE] [LOG ...]\n"
      "       quillmoor-cli export --out DIR [LOG ...]\n"
      "       quillmoor-cli csv --out DIR [--beacon FILE] [LOG ...]\n"
      "       quillmoor-cli images --out DIR [--ssdv FILE]... [LOG ...]\n"
      "       quillmoor-cli follow [--beacon FILE] [--history PATH [--station S]] LOG|-\n"
      "       quillmoor-cli import [--history PATH] [--station S] [--beacon FILE] LOG...\n"
      "       quillmoor-cli history [--history PATH] [--from T] [--to T] [--channel N]...\n"
      "                     [--station S] [--format csv|json|influx]\n"
      "       quillmoor-cli check [--limits FILE] [--beacon FILE] [LOG ...]\n"
      "       quillmoor-cli follow [--history PATH [--station S]] --listen [ADDRESS:]PORT ...\n"
      "       quillmoor-cli history-admin --history URI [--add-station NAME]...\n"
      "Runs the DSLWP receiver log parser and the JT4G beacon decoder of Quillmoor without a\n"
      "window. The logs are read in name order; a log with LF line ends is read as if it had\n"
      "CR LF line ends, and no log is ever rewritten. A LOG and the FILE of --beacon or\n"
      "--ssdv may be a pipe or a device as well as a file, and - reads standard input\n"
      "(for one of them only).\n"
      "\n"
      "Commands:\n"
      "  dump          every stored record as one JSON object per line, then the counts,\n"
      "                the working state, the message and the hexdump\n"
      "  show POSITION the text of every channel's value box at record POSITION, and the\n"
      "                time stamp, one \"channel<TAB>text\" line each\n"
      "  export        write dslwp_ssdv.hex and dslwp_ssdv.bin into DIR and print the\n"
      "                number the window shows beside \"save binary\"\n"
      "  csv           write wod.csv, transceiver.csv, ebn0.csv and beacon.csv into DIR\n"
      "  images        decode the camera's pictures into DIR/img_NNN.jpg (NNN the image id):\n"
      "                those of the frames captured from the logs, then one of each --ssdv\n"
      "                file; print one JSON line per picture, then the counts\n"
      "  follow        follow one LOG (- for standard input) while it is written, printing\n"
      "                a JSON line of dump each time a record changes and {\"frame\":\"HEX\"}\n"
      "                for each frame; ends at the end of standard input or on SIGINT/SIGTERM;\n"
      "                with --listen, decode the frames a demod flowgraph sends instead;\n"
      "                with --history it also keeps every record in the history\n"
      "  import        keep every record of the logs (and of --beacon FILE) in the history\n"
      "                without printing them; a record kept before is not kept twice;\n"
      "                prints {\"history\":PATH,\"added\":N,\"known\":N}\n"
      "  history       print the history's records by time: CSV with a header of channel\n"
      "                captions and units, JSON lines, or InfluxDB line protocol\n"
      "  history-admin make a shared PostgreSQL history's schema, its reader role and a\n"
      "                role per station; print what it holds as one JSON line\n"
      "  check         print one JSON line per stored value outside its channel's warning\n"
      "                or alarm range (limits.ini); exit 3 when there is one\n"
      "\n"
      "Options:\n"
      "      --beacon FILE  decode FILE's JT4G lines (- for standard input) after the logs;\n"
      "                     a beacon archive (jt4g.csv) is read as a LOG reads it; with\n"
      "                     follow, follow FILE as a decoder writes it\n"
      "      --limits FILE  with check: the limits to check against (default: limits.ini\n"
      "                     where conf.ini is looked for)\n"
      "      --out DIR      the folder for the files of export, csv and images\n"
      "      --listen [ADDRESS:]PORT  with follow: listen where a demod flowgraph sends its\n"
      "                     frames (127.0.0.1 unless ADDRESS is given, [::1] for IPv6;\n"
      "                     B1 is 60064, B0 60063, A1 60062, A0 60061); once per port\n"
      "      --ssdv FILE    with images: a packet file of 218-byte records (.ssdv, .bin; -\n"
      "                     for standard input) to decode on its own; may be given more\n"
      "                     than once\n"
      "      --history PATH the history file (default\n"
      "                     $XDG_DATA_HOME/quillmoor/history.sqlite), or a shared one on a\n"
      "                     PostgreSQL server: postgresql://USER@HOST/DATABASE; the other\n"
      "                     commands never touch it\n"
      "      --add-station NAME  with history-admin: make the role that adds records as\n"
      "                     station NAME; may be given more than once\n"
      "      --no-history   with follow: keep no history (the default without --history)\n"
      "      --from T, --to T  with history: only records from/until T, a date (UTC; for\n"
      "                     --to its whole day) or an RFC 3339 time such as\n"
      "                     2018-10-10T12:00:37Z or 2018-10-10T20:00:37.25+08:00\n"
      "      --channel N    with history: only channel N (0..162); may be given more than\n"
      "                     once; only records of those channels' stores are printed\n"
      "      --station S    with history: only records station S received; with import\n"
      "                     and follow: S received what is read, where the source names\n"
      "                     no station (a receiver log, a KISS capture, a live stream)\n"
      "      --format F     with history: csv (the default), json or influx\n"
      "      --max-line BYTES  skip a line longer than BYTES (default 2147483648, 2 GiB)\n"
      "                     past its end, with a notice naming the log, the line and its\n"
      "                     first byte; memory stays bounded whatever a LOG holds\n"
      "      --             take every later argument as a LOG\n"
      "  -h, --help         show this help and exit\n"
      "      --version      show the version and exit\n"
      "\n"
      "Exit status: 0 on success, 1 when a file could not be read or written or memory ran\n"
      "out, 2 on a usage error, 3 when check found a value out of range.\n"
      "See quillmoor-cli(1).\n";

} // namespace

// Answers -h, --help or --version wherever it stands before "--", printing the help or the version
// and returning exit status 0. It returns nullopt when none of them is present. The other
// arguments are not checked, so a command line that is otherwise wrong still gets its answer. The
// first of these words found wins: "--version --help" prints only the version, and "--help
// --version" only the help.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args, std::ostream& out)
{
    // The loop walks by index rather than by range, so that an option's value can be stepped over
    // inside it.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Every argument after "--" is a LOG, so a log file named "--help" is read rather than
        // answered.
        if (arg == "--")
            break;
        // These options take the next argument as their value. Stepping over it means "--out
        // --help" names a folder called --help and does not print the help.
        if (arg == "--beacon" || arg == "--out" || arg == "--ssdv" || arg == "--history"
            || arg == "--from" || arg == "--to" || arg == "--channel" || arg == "--station"
            || arg == "--format" || arg == "--limits" || arg == "--max-line"
            || arg == "--add-station") {
            // When such an option is the last argument, this makes i equal args.size(), and the
            // loop ends without reading past the vector.
            ++i;
        } else if (arg == "--help" || arg == "-h") {
            // Printing the help ends the run with success, whatever else the command line holds.
            out << kHelp;
            return 0;
        } else if (arg == "--version") {
            // QUILLMOOR_VERSION must expand to a string literal, because it is joined at compile
            // time to the literals on either side of it. The line printed is "quillmoor-cli "
            // followed by that text.
            out << "quillmoor-cli " QUILLMOOR_VERSION "\n";
            return 0;
        }
    }
    // Neither help nor version was asked for, so the arguments are left for the caller to handle.
    return std::nullopt;
}

} // namespace quillmoor::cli
