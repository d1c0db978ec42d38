// SPDX-License-Identifier: ISC
// The snapshot bitmap's name for any image folder and log path. The input is the image
// folder, a NUL byte, and the log path.
#include "export/snapshot_path.h"
#include "fuzz/fuzz_check.h"

#include <cstdint>
#include <string>
#include <string_view>

using namespace quillmoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string imagePath(input.substr(0, split));
    const std::string logPath(split == std::string_view::npos ? "" : input.substr(split + 1));

    // The bitmap lies in the image folder, under a name of its own: no folder, no blank,
    // no "txt", and a "bmp" in it.
    const std::string bitmap = exports::SnapshotPath(imagePath, logPath);
    FUZZ_CHECK(bitmap.starts_with(imagePath), "the bitmap left the image folder");
    const std::string_view name = std::string_view(bitmap).substr(imagePath.size());
    FUZZ_CHECK(name.find('/') == std::string_view::npos, "a folder in the name");
    FUZZ_CHECK(name.find(' ') == std::string_view::npos, "a blank in the name");
    FUZZ_CHECK(name.find("txt") == std::string_view::npos, "txt in the name");
    FUZZ_CHECK(name.find("bmp") != std::string_view::npos, "no bmp in the name");
    if (logPath.empty())
        FUZZ_CHECK(name == "dslwp_jt4g.bmp", "no log, yet not the fixed name");

    // Whatever the log, a snapshot into the log's own folder never names the log itself.
    const std::size_t slash = logPath.rfind('/');
    const std::string logFolder
        = slash == std::string::npos ? std::string() : logPath.substr(0, slash + 1);
    if (!logPath.empty())
        FUZZ_CHECK(
            exports::SnapshotPath(logFolder, logPath) != logPath, "the snapshot would be the log");
    return 0;
}
