// SPDX-License-Identifier: ISC
#include "ui/open_filters.h"

namespace quillmoor::ui {
namespace {

// For example, "KISS captures" with its patterns becomes "KISS captures (*.kss *.kiss)".
QString Filter(const QString& name, const QStringList& patterns)
{
    return name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

const QList<OpenFileKind>& OpenFileKinds()
{
    // The list is built once, on the first call, and the same list is returned afterwards.
    static const QList<OpenFileKind> kinds {
        {QStringLiteral("Receiver logs"), {QStringLiteral("*.txt"), QStringLiteral("*.log")}},
        {QStringLiteral("JT4G beacon lines"), {QStringLiteral("*.txt")}},
        {QStringLiteral("Beacon and frame archives"),
            {QStringLiteral("jt4g*.csv"), QStringLiteral("raw_frame*.csv"),
                QStringLiteral("*.csv")}},
        {QStringLiteral("KISS captures"), {QStringLiteral("*.kss"), QStringLiteral("*.kiss")}},
        {QStringLiteral("Downlink proxy logs"),
            {QStringLiteral("Port*DownLink.log"), QStringLiteral("*.log")}},
        {QStringLiteral("SatNOGS exports"), {QStringLiteral("*.csv"), QStringLiteral("*.txt")}},
        {QStringLiteral("PDU dumps"), {QStringLiteral("*.txt"), QStringLiteral("*.log")}},
    };
    return kinds;
}

QStringList OpenDialogFilters()
{
    QStringList every;
    QStringList filters;
    for (const OpenFileKind& kind : OpenFileKinds()) {
        for (const QString& pattern : kind.patterns) {
            // The first time a pattern appears fixes its place; later repeats, such as "*.txt" in
            // three kinds, are dropped.
            if (!every.contains(pattern))
                every << pattern;
        }
        filters << Filter(kind.name, kind.patterns);
    }
    // A narrower pattern adds nothing beside its wider one in the first filter.
    every.removeIf([&](const QString& pattern) {
        // Only a pattern whose '*' is not its first character is removed, and only when the bare
        // extension pattern is also present: "jt4g*.csv" goes because "*.csv" is there, and
        // "Port*DownLink.log" goes because "*.log" is there; the result is "*.txt *.log *.csv
        // *.kss *.kiss".
        return pattern.indexOf(QLatin1Char('*')) > 0
            && every.contains(
                QLatin1Char('*') + pattern.mid(pattern.lastIndexOf(QLatin1Char('.'))));
    });
    // The combined filter goes first in the list and the catch-all filter goes last.
    filters.prepend(Filter(QStringLiteral("All supported"), every));
    filters << QStringLiteral("All files (*)");
    return filters;
}

} // namespace quillmoor::ui
