// SPDX-License-Identifier: ISC
#include "palette_png.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>
#include <limits>
#include <vector>

namespace nconvert {

namespace {

// A whole number option value in [low, high].
std::optional<int> NumberIn(const QString& text, int low, int high)
{
    // An empty string, such as a missing value past the end of the argument list, fails conversion
    // and gives nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Squared RGB distance with alpha ignored. The largest value is 195075, which fits in an int; for
// example, (240,240,240) against white gives 675.
int Distance(QRgb a, QRgb b)
{
    const int red = qRed(a) - qRed(b);
    const int green = qGreen(a) - qGreen(b);
    const int blue = qBlue(a) - qBlue(b);
    return red * red + green * green + blue * blue;
}

} // namespace

// Options and file names may be mixed. A lone "-", anything not starting with "-", and everything
// after "--" become inputs. A later -colors or -transpcolor overrides an earlier one. error is
// written on every failure path, so it must not be null.
std::optional<Options> ParseArguments(const QStringList& arguments, QString* error)
{
    Options options;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto value = [&](qsizetype offset) {
            // Reading past the end gives an empty string, so a missing value fails the checks
            // below instead of indexing out of range.
            return i + offset < arguments.size() ? arguments[i + offset] : QString();
        };
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))
            || argument == QLatin1String("-")) {
            options.inputs.append(argument);
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-out")) {
            if (value(1).compare(QLatin1String("png"), Qt::CaseInsensitive) != 0) {
                *error = QStringLiteral("-out: only png is supported");
                return std::nullopt;
            }
            // Skips the value that was just checked.
            ++i;
        } else if (argument == QLatin1String("-transpcolor")) {
            const auto red = NumberIn(value(1), 0, 255);
            const auto green = NumberIn(value(2), 0, 255);
            const auto blue = NumberIn(value(3), 0, 255);
            if (!red || !green || !blue) {
                *error = QStringLiteral("-transpcolor needs three values from 0 to 255");
                return std::nullopt;
            }
            options.transparent = qRgb(*red, *green, *blue);
            // Skips the three colour values.
            i += 3;
        } else if (argument == QLatin1String("-colors")) {
            const auto colours = NumberIn(value(1), 2, 256);
            if (!colours) {
                *error = QStringLiteral("-colors needs a number from 2 to 256");
                return std::nullopt;
            }
            options.colours = *colours;
            ++i;
        } else if (argument == QLatin1String("-quiet")) {
            options.quiet = true;
        } else if (argument == QLatin1String("-D")) {
            options.deleteInput = true;
        } else {
            *error = QStringLiteral("unknown option ") + argument;
            return std::nullopt;
        }
    }
    // Valid options alone are not enough; at least one file is required.
    if (options.inputs.isEmpty()) {
        *error = QStringLiteral("no input file");
        return std::nullopt;
    }
    return options;
}

QImage ReduceToPalette(const QImage& image, int colours, std::optional<QRgb> transparent)
{
    // After conversion, alpha is ignored. Every colour is ORed with 0xff000000 so that the same
    // RGB always gives the same key.
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();

    QHash<QRgb, qint64> counts;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            ++counts[line[x] | 0xff000000u];
    }

    // The palette: the transparent colour first, then the others by falling frequency
    // (ties by colour value, so the result does not depend on hashing).
    const QRgb key = transparent ? (*transparent | 0xff000000u) : 0;
    // The transparent colour is left out of the ranking because it already holds entry 0.
    std::vector<std::pair<QRgb, qint64>> others;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!transparent || it.key() != key)
            others.emplace_back(it.key(), it.value());
    }
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    const int first = transparent ? 1 : 0;
    // The slots left for other colours. For example, -colors 256 with a transparent colour leaves
    // 255, and -colors 2 without one leaves 2. The maximum keeps at least one slot.
    const int room = std::max(1, std::min(colours, 256) - first);
    QList<QRgb> table;
    // Entry 0 gets alpha 0 even when that colour does not occur in the image.
    if (transparent)
        table.append(qRgba(qRed(key), qGreen(key), qBlue(key), 0));
    for (std::size_t i = 0; i < others.size() && i < static_cast<std::size_t>(room); ++i)
        table.append(others[i].first);
    if (table.isEmpty())
        table.append(qRgb(0, 0, 0)); // an empty image still gets a valid palette

    // Every colour's entry: its own, or the nearest opaque one. Only the transparent colour
    // itself may become transparent.
    QHash<QRgb, uchar> entry;
    // Entries are keyed by their opaque form, so the transparent colour's own pixels find entry 0
    // here.
    for (int i = 0; i < table.size(); ++i)
        entry.insert(table[i] | 0xff000000u, static_cast<uchar>(i));
    // The result is cached per colour. The nearest-colour search starts at the first opaque entry,
    // so only the exact transparent colour becomes transparent. On a tie, the lower index, which
    // is the more frequent colour, wins.
    const auto entryOf = [&](QRgb colour) {
        if (const auto found = entry.constFind(colour); found != entry.cend())
            return found.value();
        int best = first < table.size() ? first : 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (int i = first; i < table.size(); ++i) {
            const int distance = Distance(colour, table[i]);
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
        entry.insert(colour, static_cast<uchar>(best));
        return static_cast<uchar>(best);
    };

    QImage result(width, height, QImage::Format_Indexed8);
    result.setColorTable(table);
    for (int y = 0; y < height; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        uchar* out = result.scanLine(y);
        for (int x = 0; x < width; ++x)
            out[x] = entryOf(in[x] | 0xff000000u);
    }
    return result;
}

// Only the last suffix is replaced, and the result stays in the input's folder: a.b.bmp becomes
// a.b.png and snap becomes snap.png. A .png input maps to itself.
QString OutputPath(const QString& input)
{
    const QFileInfo info(input);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + QStringLiteral(".png"));
}

bool ConvertFile(const QString& input, const Options& options, QString* error)
{
    const QFileInfo info(input);
    // Fails for missing paths and for directories, before any decoding is tried.
    if (!info.isFile()) {
        *error = input + QStringLiteral(": no such file");
        return false;
    }
    QImageReader reader(input);
    // The image format is taken from the file's content, not from its extension.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = input + QStringLiteral(": ") + reader.errorString();
        return false;
    }

    const QString output = OutputPath(input);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so an earlier
    // PNG survives a failed conversion.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = output + QStringLiteral(": ") + file.errorString();
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(ReduceToPalette(image, options.colours, options.transparent))) {
        *error = output + QStringLiteral(": ") + writer.errorString();
        // Throws away the partial output so that the target is left untouched.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = output + QStringLiteral(": ") + file.errorString();
        return false;
    }

    // The input goes only now that the PNG is in place, and never when it is the PNG itself.
    if (options.deleteInput && info.absoluteFilePath() != QFileInfo(output).absoluteFilePath()
        && !QFile::remove(input)) {
        *error = input + QStringLiteral(": converted, but could not be deleted");
        // The PNG is already in place when this error is returned.
        return false;
    }
    return true;
}

} // namespace nconvert
