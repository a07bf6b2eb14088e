// Text pieces of ffmpeg filter graphs: locale-free numbers and the two escaping levels.
#pragma once

#include <QString>

namespace vexo::editor {

// `value` in fixed-point notation with exactly `decimals` digits after a point,
// rounded as printf's "%.Nf" does, whatever the process locale.
QString fixed(double value, int decimals);

// Escapes one option value of a filter (first level): a backslash before every
// backslash, apostrophe and colon, and before a blank at either end, so ffmpeg reads
// the value back character for character. The result is used without quotes.
QString escape_option_value(const QString& value);

// Escapes the whole text of one filter ("name=options") for the graph (second level):
// a backslash before every backslash, apostrophe, bracket, comma and semicolon, and
// before a blank at either end. Apply it to each filter on its own, never to a chain.
QString escape_graph_text(const QString& filter);

}  // namespace vexo::editor
