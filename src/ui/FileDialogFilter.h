#pragma once

#include <QStringList>
#include <string>

namespace quorvane {

// The name filters of a QFileDialog from a filter as the string table writes it
// ("Worksheet Files (*.uws)|*.uws|All Files (*.*)|*.*||"): one entry per pair, its description
// as written, with the patterns appended in parentheses when the description does not end in
// them already (patterns separated by ';' become spaces). An empty filter gives no entries.
QStringList NameFiltersOf(const std::string& filter);

}  // namespace quorvane
