// SPDX-License-Identifier: ISC
#include "palette_png.h"

#include <QCoreApplication>
#include <cstdio>

// nconvert: turns the window snapshot's bitmap into a palette PNG with a transparent
// background, as "nconvert -out png -transpcolor 240 240 240 -colors 256 -quiet -D file".
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    QString error;
    const std::optional<nconvert::Options> options = nconvert::ParseArguments(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "nconvert: %s\n", qPrintable(error));
        std::fprintf(stderr,
            "usage: nconvert -out png [-transpcolor r g b] [-colors n] [-quiet] [-D] file...\n");
        return 2;
    }

    int status = 0;
    for (const QString& input : options->inputs) {
        if (!nconvert::ConvertFile(input, *options, &error)) {
            std::fprintf(stderr, "nconvert: %s\n", qPrintable(error));
            status = 1;
            continue;
        }
        if (!options->quiet)
            std::printf("Conversion of %s into %s OK\n", qPrintable(input),
                qPrintable(nconvert::OutputPath(input)));
    }
    return status;
}
