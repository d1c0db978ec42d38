// SPDX-License-Identifier: ISC
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace nconvert {

// What the command line asks for.
struct Options {
    int colours = 256; // at most this many palette entries
    std::optional<QRgb> transparent; // kept exact, first in the palette, fully transparent
    bool quiet = false;
    bool deleteInput = false;
    QStringList inputs;
};

// Reads "-out png -transpcolor r g b -colors n -quiet -D file...". Gives nothing and the
// reason in `error` for an unknown option, a missing or bad value, or no file.
std::optional<Options> ParseArguments(const QStringList& arguments, QString* error);

// The image as an 8-bit palette image of at most `colours` entries. The transparent colour,
// when given, is entry 0 with alpha 0 and only its own pixels use it; the most frequent
// other colours follow, and every remaining colour takes the nearest of them.
QImage ReduceToPalette(const QImage& image, int colours, std::optional<QRgb> transparent);

// The PNG beside `input`: its name with the last extension replaced by ".png".
QString OutputPath(const QString& input);

// Converts one file into OutputPath(input) and, with deleteInput, removes the input once the
// PNG is safely written. Gives false and the reason in `error` on any failure; the input is
// then kept.
bool ConvertFile(const QString& input, const Options& options, QString* error);

} // namespace nconvert
