#include "editor/project/clip_filters.h"

#include "editor/project/filter_text.h"
#include "paths/paths.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::editor {

namespace {

// Colours reach the graph unescaped, so only harmless characters are let through.
bool is_plain_colour(const std::string& colour, bool allow_dot)
{
    if (colour.empty())
        return false;
    return std::all_of(colour.begin(), colour.end(), [allow_dot](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '#' || (allow_dot && c == '.');
    });
}

}  // namespace

QString eq_filter(const Effects& effects)
{
    if (effects.brightness == 0.0 && effects.contrast == 1.0 && effects.saturation == 1.0)
        return {};
    return QStringLiteral("eq=brightness=") + fixed(effects.brightness, 3) +
           QStringLiteral(":contrast=") + fixed(effects.contrast, 3) +
           QStringLiteral(":saturation=") + fixed(effects.saturation, 3);
}

QString ken_burns_filter(const Effects& effects, double duration_s)
{
    if (!effects.ken_burns || !(duration_s > 0.05))
        return {};
    // A clip of years would overflow the conversion: the count saturates instead.
    const int frames = static_cast<int>(
        std::min(duration_s * 60.0, static_cast<double>(std::numeric_limits<int>::max())));
    const double step = (effects.ken_burns_zoom_to - 1.0) / std::max(frames, 1);
    // zoompan is made for stills: d output frames per input frame, stamped at its own
    // rate. One frame per frame at a fixed 60 fps keeps the clip's length, and pzoom
    // carries the zoom from one input frame to the next.
    return QStringLiteral("fps=60,zoompan=z='min(pzoom+") + fixed(step, 5) + u',' +
           fixed(effects.ken_burns_zoom_to, 3) + QStringLiteral(")':d=1:s=1920x1080:fps=60");
}

QString lut3d_filter(const Effects& effects)
{
    if (effects.lut_path.empty())
        return {};
    // The generic form turns Windows separators into forward slashes; on Linux a
    // backslash is part of a name and is escaped like any other character.
    const std::filesystem::path generic(effects.lut_path.generic_u8string());
    const QString file = escape_option_value(paths::to_qstring(generic));
    return escape_graph_text(QStringLiteral("lut3d=file=") + file);
}

QString transform_filter(const Transform& transform)
{
    QStringList filters;
    if (transform.scale_x != 1.0 || transform.scale_y != 1.0)
        filters << QStringLiteral("scale=iw*") + fixed(transform.scale_x, 4) +
                       QStringLiteral(":ih*") + fixed(transform.scale_y, 4);
    if (std::abs(transform.rotation_deg) > 0.001) {
        const QString radians = fixed(transform.rotation_deg * 3.14159265358979 / 180, 5);
        filters << QStringLiteral("rotate=") + radians + QStringLiteral(":c=none:ow=rotw(") +
                       radians + QStringLiteral("):oh=roth(") + radians + u')';
    }
    if (transform.opacity < 0.999)
        filters << QStringLiteral("format=rgba,colorchannelmixer=aa=") +
                       fixed(transform.opacity, 3);
    return filters.join(u',');
}

QString drawtext_filter(const ProjectClip& clip)
{
    const TextOverlay& overlay = clip.text_overlay;
    QStringList options;
    options << QStringLiteral("text=") + escape_option_value(QString::fromStdString(overlay.text));
    options << QStringLiteral("expansion=none");
    options << QStringLiteral("fontsize=") + QString::number(overlay.font_size);
    options << QStringLiteral("fontcolor=") + (is_plain_colour(overlay.color_hex, true)
                                                   ? QString::fromStdString(overlay.color_hex)
                                                   : QStringLiteral("#FFFFFF"));
    if (!overlay.font_family.empty())
        options << QStringLiteral("font=") +
                       escape_option_value(QString::fromStdString(overlay.font_family));
    if (is_plain_colour(overlay.box_color, false)) {
        options << QStringLiteral("box=1");
        options << QStringLiteral("boxcolor=") + QString::fromStdString(overlay.box_color) + u'@' +
                       fixed(overlay.box_alpha / 255.0, 3);
    }
    if (overlay.border_w > 0)
        options << QStringLiteral("borderw=") + QString::number(overlay.border_w);
    options << QStringLiteral("x=(w-text_w)/2");
    options << QStringLiteral("y=(h-text_h)/2");
    options << QStringLiteral("enable='between(t,") + fixed(clip.t_in, 3) + u',' +
                   fixed(clip.t_out, 3) + QStringLiteral(")'");
    return escape_graph_text(QStringLiteral("drawtext=") + options.join(u':'));
}

}  // namespace vexo::editor
