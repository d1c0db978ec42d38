// SPDX-License-Identifier: ISC
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor::cli {

// "--help" and "--version" anywhere among the options (not as the value of --beacon or --out,
// nor after "--"): prints the help or the version to `out` and gives the exit status 0.
// Gives nothing when the command line asks for neither.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::string>& args, std::ostream& out);

} // namespace quillmoor::cli
