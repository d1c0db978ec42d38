// SPDX-License-Identifier: ISC
#include "base/text.h"
#include "cli/cli.h"
#include "cli/json.h"
#include "present/display.h"

#include <ostream>

namespace quillmoor::cli {

// Prints every value box as the panel shows it at POSITION, then the time-stamp label.
int RunShow(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    CliSession session;
    const bool ok = Ingest(options, session, err);
    const std::int64_t position = ParseRecordPosition(options.position.value_or("")).value_or(0);
    const char separator = base::LocaleDecimalSeparator();

    std::string text;
    for (int channel = 0; channel < model::kChannelCount; ++channel) {
        text += std::to_string(channel);
        text += '\t';
        text += present::PanelText(session.model, channel, position, separator);
        text += '\n';
    }
    text += "timestamp\t";
    text += Latin1ToUtf8(present::TimestampText(session.model, position));
    text += '\n';
    out << text;
    out.flush();
    return ok ? 0 : 1;
}

} // namespace quillmoor::cli
