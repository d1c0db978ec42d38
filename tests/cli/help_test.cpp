// SPDX-License-Identifier: ISC
#include "cli/help.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

TEST(CliHelp, HelpAndVersionAnswerWhereverAnOptionMayStand)
{
    struct Case {
        std::vector<std::string> args;
        // Empty start means the call must return no status and write nothing.
        std::string start; // of the output; empty: the command line asks for neither
    };
    // A word right after an option that takes a value is that value, so "--help" there is a file
    // name; after "--" it is an operand; "-" as a log name does not hide a later --help; when
    // --version comes before --help, the version answers; "--helpful" is neither.
    const Case kCases[] = {
        {{"--help"}, "Usage: quillmoor-cli dump"},
        {{"-h"}, "Usage: quillmoor-cli dump"},
        {{"dump", "log.txt", "--help"}, "Usage: quillmoor-cli dump"},
        {{"--version"}, "quillmoor-cli " QUILLMOOR_VERSION "\n"},
        {{"csv", "--out", "d", "--version", "--help"}, "quillmoor-cli "},
        {{"dump", "--beacon", "--help"}, ""}, // a beacon file named --help
        {{"export", "--out", "--version"}, ""},
        {{"images", "--out", "d", "--ssdv", "--help"}, ""}, // a packet file named --help
        {{"follow", "-", "--help"}, "Usage: quillmoor-cli dump"},
        {{"dump", "--", "--help"}, ""},
        {{"check", "--limits", "--help"}, ""}, // a limits file named --help
        {{"dump", "log.txt"}, ""},
        {{}, ""},
        {{"--helpful"}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::ostringstream out;
        // Returns a status only when the command line asks for help or the version, and that
        // status is 0.
        const std::optional<int> status = cli::AnswerHelpOrVersion(c.args, out);
        if (c.start.empty()) {
            EXPECT_FALSE(status);
            EXPECT_EQ(out.str(), "");
        } else {
            EXPECT_EQ(status, 0);
            // rfind with position 0 can match only at the start, so this checks a prefix.
            EXPECT_EQ(out.str().rfind(c.start, 0), 0u) << out.str();
        }
    }
}

struct ProgramRun {
    // Stays -1 when no temporary folder could be made or the program did not exit normally.
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the built quillmoor-cli with `arguments` (shell words).
ProgramRun RunProgram(const std::string& arguments)
{
    // mkdtemp replaces the XXXXXX in place through data(), giving a new folder for this run's
    // output files.
    std::string folder = (fs::temp_directory_path() / "quillmoor-help-XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return {};
    const fs::path out = fs::path(folder) / "out", err = fs::path(folder) / "err";
    // The program path is single-quoted, while the arguments are left unquoted so the shell splits
    // them into words; standard output and standard error go to separate files in the folder.
    const std::string command = std::string("'" QUILLMOOR_CLI_PATH "' ") + arguments + " >'"
        + out.string() + "' 2>'" + err.string() + "'";
    ProgramRun run;
    const int status = std::system(command.c_str());
    // std::system returns a wait status; a program ended by a signal is recorded as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    // The folder is removed only after both files have been read.
    fs::remove_all(folder);
    return run;
}

TEST(CliHelp, TheProgramAnswersOnStandardOutputAndRejectsUnknownOptionsWithTwo)
{
    const ProgramRun version = RunProgram("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quillmoor-cli " QUILLMOOR_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const ProgramRun help = RunProgram("show --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: quillmoor-cli dump", 0), 0u) << help.out;
    // The help must run to its closing line, not just begin correctly.
    EXPECT_TRUE(help.out.ends_with("See quillmoor-cli(1).\n")) << help.out;
    EXPECT_EQ(help.err, "");

    for (const char* bad : {"--bogus", "dump --bogus"}) {
        SCOPED_TRACE(bad);
        const ProgramRun unknown = RunProgram(bad);
        EXPECT_EQ(unknown.status, 2);
        EXPECT_EQ(unknown.out, "");
        // Only the first line of the error must carry the program's prefix.
        EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')).rfind("quillmoor-cli: ", 0), 0u)
            << unknown.err;
    }
}

TEST(CliHelp, TheHelpListsEveryCommandTheToolTakes)
{
    const ProgramRun help = RunProgram("--help");
    // Each command the argument parser takes has a usage line and a description in the help;
    // a name it does not take is refused as an unknown subcommand.
    for (const std::string command : {"dump", "show", "export", "csv", "images", "follow", "check",
             "import", "history", "history-admin"}) {
        SCOPED_TRACE(command);
        // Each command given --bogus must fail on the option and not as an unknown subcommand,
        // which shows that the parser knows the command's name.
        const ProgramRun run = RunProgram(command + " --bogus");
        EXPECT_EQ(run.err.find("unknown subcommand"), std::string::npos) << run.err;
        // A usage line naming the command and a description line that starts two spaces after a
        // newline.
        EXPECT_NE(help.out.find("quillmoor-cli " + command + " "), std::string::npos);
        EXPECT_NE(help.out.find("\n  " + command + " "), std::string::npos)
            << command << " is not described";
    }
    // A name the parser does not take is refused as an unknown subcommand.
    EXPECT_NE(RunProgram("frobnicate").err.find("unknown subcommand"), std::string::npos);
}

} // namespace
} // namespace quillmoor
