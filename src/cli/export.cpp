// SPDX-License-Identifier: ISC
#include "cli/cli.h"
#include "export/frame_export.h"

#include <ostream>

namespace quillmoor::cli {

// Saves the hexdump text as the two buttons would and prints the label's number. A file that
// cannot be written is reported and makes the exit status 1; the other is still written.
int RunExport(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    CliSession session;
    bool ok = Ingest(options, session, err);
    const std::string folder = options.outDir.value_or("");
    const std::string hexdump = session.window.Hexdump();
    const auto reportFailure = [&](std::string_view name, const std::string& reason) {
        err << "quillmoor-cli: cannot write " << exports::ExportFilePath(folder, name) << ": "
            << reason << '\n';
        ok = false;
    };

    std::string error;
    if (!exports::SaveHexdump(hexdump, folder, &error))
        reportFailure(exports::kHexdumpFileName, error);
    if (const std::optional<std::int64_t> label = exports::SaveFrameBinary(hexdump, folder, &error))
        out << *label << '\n';
    else
        reportFailure(exports::kBinaryFileName, error);
    out.flush();
    return ok ? 0 : 1;
}

} // namespace quillmoor::cli
