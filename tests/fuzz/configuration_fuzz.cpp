// SPDX-License-Identifier: ISC
// conf.ini: any text, applied as the window applies it and read from a file at start-up.
#include "fuzz/fuzz_check.h"
#include "settings/configuration.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace quillmoor;
namespace fs = std::filesystem;

namespace {

// The application folder of this run, in memory where /dev/shm exists; removed at exit.
const std::string& ApplicationFolder()
{
    static const std::string folder = [] {
        const fs::path base
            = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "quillmoor-conf-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        static const std::string removed = pattern;
        std::atexit([] { fs::remove_all(removed); });
        return pattern;
    }();
    return folder;
}

bool Same(const settings::Configuration& a, const settings::Configuration& b)
{
    return a.imagePath == b.imagePath && a.snapshotButtonVisible == b.snapshotButtonVisible;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string& folder = ApplicationFolder();
    settings::Configuration defaults;
    defaults.imagePath = folder + "/";

    settings::Configuration applied = defaults;
    settings::ApplyConfigurationText(text, applied);

    // A value is one line's, trimmed of blanks.
    if (applied.imagePath != defaults.imagePath) {
        FUZZ_CHECK(applied.imagePath.find_first_of("\r\n") == std::string::npos,
            "a line break in the image path");
        FUZZ_CHECK(!applied.imagePath.starts_with(' ') && !applied.imagePath.ends_with(' '),
            "an untrimmed image path");
    }

    // The last line of a key wins, so the same text twice decides the same.
    settings::Configuration twice = defaults;
    settings::ApplyConfigurationText(std::string(text) + "\n" + std::string(text), twice);
    FUZZ_CHECK(Same(applied, twice), "the same text twice decided otherwise");

    // Start-up reads the file to the same result.
    {
        std::ofstream file(fs::path(folder) / "conf.ini", std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    FUZZ_CHECK(Same(settings::ReadConfiguration(folder), applied), "conf.ini read otherwise");
    return 0;
}
