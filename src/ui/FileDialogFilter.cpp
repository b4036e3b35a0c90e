/*
 * Turns a '|'-separated filter into Qt name filters, taking its parts two at a time.
 */
#include "ui/FileDialogFilter.h"

#include <QString>

namespace quorvane {

QStringList NameFiltersOf(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        // The closing "||" leaves empty parts: "A (*.a)|*.a||" splits into four, and the empty
        // third one ends the loop at i = 2.
        if (description.isEmpty()) {
            break;
        }
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        if (description.trimmed().endsWith(QLatin1Char(')'))) {
            filters.append(description);
        } else {
            filters.append(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
        }
    }
    return filters;
}

}  // namespace quorvane
