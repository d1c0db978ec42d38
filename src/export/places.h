// SPDX-License-Identifier: ISC
#pragma once

#include <string>

namespace quillmoor::exports {

// Where the window reads conf.ini and writes its files.
struct Places {
    // The folder that takes "dslwp_ssdv.hex" and "dslwp_ssdv.bin".
    std::string exportFolder;
    // The snapshot's folder prefix unless conf.ini names one; it ends in "/".
    std::string defaultImagePath;
    // The conf.ini to read.
    std::string configFile;
    // A folder that may not exist yet and is created before anything is written into it (the
    // user's data folder), or empty.
    std::string createFolder;
};

// What the choice of places depends on: the program's folder and what is known about it, and
// the user's environment (empty where a variable is unset).
struct PlaceFacts {
    std::string programFolder;
    bool programFolderWritable = false;
    // The folder an installation puts the programs in ("/usr/bin" for the package).
    std::string installFolder;
    bool configBesideProgram = false; // programFolder holds a conf.ini
    std::string home; // $HOME
    std::string xdgDataHome; // $XDG_DATA_HOME
    std::string xdgConfigHome; // $XDG_CONFIG_HOME
};

// Everything in `folder`, as for a program run from a folder of the user's own.
Places PlacesInFolder(const std::string& folder);

// A program in a folder the user may write in, and that is not an installation's program
// folder, keeps everything beside it. Otherwise the exports and the snapshots go to
// $XDG_DATA_HOME/quillmoor ($HOME/.local/share/quillmoor when that is unset or not an absolute
// path), and conf.ini is read beside the program when there is one there, else from
// $XDG_CONFIG_HOME/quillmoor ($HOME/.config/quillmoor). Without any of these variables
// everything stays beside the program.
Places ChoosePlaces(const PlaceFacts& facts);

// The facts for a program in `programFolder`, from the environment and the file system.
// `installFolder` is as in PlaceFacts.
PlaceFacts GatherPlaceFacts(const std::string& programFolder, const std::string& installFolder);

// Creates `folder` and its parents when they are missing. Returns false with the reason in
// `error` when it cannot; an empty `folder` needs nothing.
bool MakeFolder(const std::string& folder, std::string* error);

} // namespace quillmoor::exports
