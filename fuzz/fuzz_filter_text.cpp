// The filter text builders: any clip settings, numbers included (NaN, infinities,
// extremes), give filter texts that stay one filter each inside a graph.
// Input: text 0xFF font 0xFF colour 0xFF box colour 0xFF LUT path 0xFF numbers (raw
// bytes of doubles and ints, zero-filled when short).
#include "fuzz_support.h"

#include "editor/project/clip_filters.h"
#include "editor/project/filter_text.h"

#include <QString>

#include <cstring>

using namespace vexo::editor;
using vexo::fuzz::check;

namespace {

class Numbers {
public:
    explicit Numbers(std::string bytes) : bytes_(std::move(bytes)) {}
    template <typename T>
    T next()
    {
        T value{};
        char raw[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T); ++i)
            raw[i] = at_ < bytes_.size() ? bytes_[at_++] : '\0';
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

private:
    std::string bytes_;
    size_t at_ = 0;
};

// Outside backslash escapes, a filter text in a graph may hold none of the characters
// that end a filter, a chain or a label.
bool stays_one_filter(const QString& filter)
{
    for (qsizetype i = 0; i < filter.size(); ++i) {
        const QChar c = filter.at(i);
        if (c == u'\\') {
            ++i;
            continue;
        }
        if (c == u',' || c == u';' || c == u'[' || c == u']')
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vexo::fuzz::part;
    ProjectClip clip;
    clip.kind = kind_code(ClipKind::Text);
    clip.text_overlay.text = part(data, size, 0);
    clip.text_overlay.font_family = part(data, size, 1);
    clip.text_overlay.color_hex = part(data, size, 2);
    clip.text_overlay.box_color = part(data, size, 3);
    clip.effects.lut_path = part(data, size, 4);
    Numbers numbers(part(data, size, 5));
    clip.t_in = numbers.next<double>();
    clip.t_out = numbers.next<double>();
    clip.text_overlay.font_size = numbers.next<int>();
    clip.text_overlay.box_alpha = numbers.next<int>();
    clip.text_overlay.border_w = numbers.next<int>();
    Effects& e = clip.effects;
    e.brightness = numbers.next<double>();
    e.contrast = numbers.next<double>();
    e.saturation = numbers.next<double>();
    e.ken_burns = true;
    e.ken_burns_zoom_to = numbers.next<double>();
    Transform& t = clip.transform;
    t.scale_x = numbers.next<double>();
    t.scale_y = numbers.next<double>();
    t.rotation_deg = numbers.next<double>();
    t.opacity = numbers.next<double>();
    const double duration_s = numbers.next<double>();
    const int decimals = numbers.next<unsigned char>() % 12;

    check(stays_one_filter(drawtext_filter(clip)), "drawtext stays one filter");
    check(stays_one_filter(lut3d_filter(e)), "lut3d stays one filter");
    (void)eq_filter(e);
    (void)ken_burns_filter(e, duration_s);
    (void)transform_filter(t);
    check(!fixed(duration_s, decimals).isEmpty(), "a number is never empty");

    const QString text = QString::fromStdString(clip.text_overlay.text);
    const QString option = escape_option_value(text);
    check(stays_one_filter(escape_graph_text(QStringLiteral("drawtext=text=") + option)),
          "an escaped option stays inside its filter");
    return 0;
}
