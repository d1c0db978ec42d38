// SPDX-License-Identifier: ISC
#include "ui/plot_settings.h"

#include "model/catalogue.h"

#include <QSettings>
#include <QStringList>
#include <cmath>
#include <memory>

namespace quillmoor::ui {
namespace {

// The number of choices in the range picker: a stored range outside 0 to 3 is dropped, and
// memory.range stays empty.
constexpr int kRanges = 4;

// Each call opens a fresh user-scope INI store, so each load or save reads or writes the file on
// its own; the store writes its changes when it is destroyed.
std::unique_ptr<QSettings> Store()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
        QStringLiteral("quillmoor"), QStringLiteral("plot"));
}

} // namespace

PlotMemory LoadPlotMemory()
{
    const std::unique_ptr<QSettings> store = Store();
    QSettings& settings = *store;
    PlotMemory memory;
    // Anything that does not read back as it was written is left out.
    for (const QString& text : settings.value(QStringLiteral("plot/channels")).toStringList()) {
        bool ok = false;
        const int channel = text.toInt(&ok);
        if (ok && channel >= 0 && channel < model::kChannelCount)
            memory.channels.push_back(channel);
    }
    bool ok = false;
    const int range = settings.value(QStringLiteral("plot/range")).toInt(&ok);
    if (ok && range >= 0 && range < kRanges)
        memory.range = range;
    // A missing key reads as 0, so a first run starts From–to at 0 to 0.
    memory.fromMs = settings.value(QStringLiteral("plot/from_ms")).toLongLong();
    memory.toMs = settings.value(QStringLiteral("plot/to_ms")).toLongLong();
    for (std::size_t axis = 0; axis < memory.axes.size(); ++axis) {
        const QStringList bounds
            = settings.value(QStringLiteral("plot/axis%1").arg(axis)).toStringList();
        if (bounds.size() != 2)
            continue;
        bool lowOk = false;
        bool highOk = false;
        const double low = bounds[0].toDouble(&lowOk);
        const double high = bounds[1].toDouble(&highOk);
        // Equal or reversed bounds, such as "5" and "5", are dropped, so that axis stays
        // following.
        if (lowOk && highOk && std::isfinite(low) && std::isfinite(high) && low < high)
            memory.axes[axis] = present::ValueSpan {low, high};
    }
    // A missing key gives an invalid size, which leaves memory.size invalid.
    const QSize size = settings.value(QStringLiteral("plot/size")).toSize();
    if (size.isValid() && size.width() > 0 && size.height() > 0)
        memory.size = size;
    return memory;
}

void SavePlotMemory(const PlotMemory& memory)
{
    const std::unique_ptr<QSettings> store = Store();
    QSettings& settings = *store;
    QStringList channels;
    for (const int channel : memory.channels)
        channels << QString::number(channel);
    settings.setValue(QStringLiteral("plot/channels"), channels);
    // With no range, the stored one is left as it was rather than cleared.
    if (memory.range)
        settings.setValue(QStringLiteral("plot/range"), *memory.range);
    settings.setValue(QStringLiteral("plot/from_ms"), static_cast<qlonglong>(memory.fromMs));
    settings.setValue(QStringLiteral("plot/to_ms"), static_cast<qlonglong>(memory.toMs));
    for (std::size_t axis = 0; axis < memory.axes.size(); ++axis) {
        const QString key = QStringLiteral("plot/axis%1").arg(axis);
        // Seventeen significant digits let a double read back exactly; an axis with no span has
        // its key removed, so it loads as following.
        if (memory.axes[axis])
            settings.setValue(key,
                QStringList {QString::number(memory.axes[axis]->low, 'g', 17),
                    QString::number(memory.axes[axis]->high, 'g', 17)});
        else
            settings.remove(key);
    }
    // An invalid size is not written, so the last saved size stays in the file.
    if (memory.size.isValid())
        settings.setValue(QStringLiteral("plot/size"), memory.size);
}

QString PlotMemoryPath()
{
    return Store()->fileName();
}

} // namespace quillmoor::ui
