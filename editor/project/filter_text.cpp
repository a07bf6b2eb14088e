#include "editor/project/filter_text.h"

#include <charconv>

namespace vexo::editor {

namespace {

bool is_blank(QChar c)
{
    return c == u' ' || c == u'\n' || c == u'\t' || c == u'\r';
}

// ffmpeg's tokenizer drops unescaped blanks at both ends of a token, so those are
// escaped along with the special characters of the level.
QString escape_with(const QString& text, const QString& special)
{
    QString out;
    out.reserve(text.size() + 8);
    const auto last = text.size() - 1;
    for (decltype(text.size()) i = 0; i <= last; ++i) {
        const QChar c = text.at(i);
        if (special.contains(c) || (is_blank(c) && (i == 0 || i == last)))
            out += u'\\';
        out += c;
    }
    return out;
}

}  // namespace

QString fixed(double value, int decimals)
{
    // to_chars never consults the locale; 350 digits hold any double in fixed form.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return QStringLiteral("0");
    return QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
}

QString escape_option_value(const QString& value)
{
    return escape_with(value, QStringLiteral("\\':"));
}

QString escape_graph_text(const QString& filter)
{
    return escape_with(filter, QStringLiteral("\\'[],;"));
}

}  // namespace vexo::editor
