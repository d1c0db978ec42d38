// SPDX-License-Identifier: ISC
#include "export/places.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace quillmoor::exports {

namespace {

// Decides where conf.ini is read and where exports and snapshots go. GatherPlaceFacts reads the
// file system and the environment; ChoosePlaces itself touches neither. ChoosePlaces starts from
// everything beside the program, and moves data and config to XDG folders when that folder is not
// writable or is the installation folder. MakeFolder then creates createFolder before anything is
// written.
std::string WithoutTrailingSlashes(std::string folder)
{
    // A lone "/" is kept: "/usr/bin//" becomes "/usr/bin", while "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string Join(const std::string& folder, const std::string& name)
{
    // A separator is added only when missing: Join("/a/", "b") gives "/a/b", and Join("", "b")
    // gives "/b".
    return folder.empty() || folder.back() != '/' ? folder + '/' + name : folder + name;
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under
// the home folder; empty when neither is known.
std::string BaseFolder(
    const std::string& variable, const std::string& home, const std::string& fallback)
{
    if (!variable.empty() && variable.front() == '/')
        return WithoutTrailingSlashes(variable);
    // A relative or empty variable falls back to home: HOME "/home/u/" with fallback ".config"
    // gives "/home/u/.config".
    if (!home.empty() && home.front() == '/')
        return Join(WithoutTrailingSlashes(home), fallback);
    return {};
}

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

Places PlacesInFolder(const std::string& folder)
{
    Places places;
    places.exportFolder = folder;
    places.defaultImagePath = folder.empty() || folder.back() != '/' ? folder + '/' : folder;
    places.configFile = Join(folder, "conf.ini");
    return places;
}

Places ChoosePlaces(const PlaceFacts& facts)
{
    Places places = PlacesInFolder(facts.programFolder);
    // Compared without trailing slashes, so "/usr/bin/" and "/usr/bin" count as the same folder.
    const bool installed = !facts.installFolder.empty()
        && WithoutTrailingSlashes(facts.programFolder)
            == WithoutTrailingSlashes(facts.installFolder);
    if (facts.programFolderWritable && !installed)
        return places;

    const std::string data = BaseFolder(facts.xdgDataHome, facts.home, ".local/share");
    if (!data.empty()) {
        places.createFolder = Join(data, "quillmoor");
        places.exportFolder = places.createFolder;
        places.defaultImagePath = places.createFolder + '/';
    }
    const std::string config = BaseFolder(facts.xdgConfigHome, facts.home, ".config");
    // A conf.ini beside the program wins even in an installed or read-only folder, keeping the
    // path PlacesInFolder set.
    if (!facts.configBesideProgram && !config.empty())
        places.configFile = Join(config, "quillmoor/conf.ini");
    return places;
}

PlaceFacts GatherPlaceFacts(const std::string& programFolder, const std::string& installFolder)
{
    PlaceFacts facts;
    facts.programFolder = programFolder;
    facts.installFolder = installFolder;
    facts.programFolderWritable = ::access(programFolder.c_str(), W_OK) == 0;
    std::error_code error;
    // is_symlink also counts a link whose target is missing, which exists reports as absent; an
    // error makes either test false.
    facts.configBesideProgram = std::filesystem::exists(Join(programFolder, "conf.ini"), error)
        || std::filesystem::is_symlink(Join(programFolder, "conf.ini"), error);
    facts.home = Environment("HOME");
    facts.xdgDataHome = Environment("XDG_DATA_HOME");
    facts.xdgConfigHome = Environment("XDG_CONFIG_HOME");
    return facts;
}

bool MakeFolder(const std::string& folder, std::string* error)
{
    if (folder.empty())
        return true;
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        if (error)
            *error = code.message();
        return false;
    }
    return true;
}

} // namespace quillmoor::exports
