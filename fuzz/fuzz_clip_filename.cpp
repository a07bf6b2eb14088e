// Clip names: any name and template give a non-empty, valid Windows file-name component
// within the byte limit, and UTF-8 in gives UTF-8 out; a name alone in the template
// comes out only made safe.
// Input: name 0xFF template 0xFF six bytes of date and time.
#include "fuzz_support.h"

#include "obs_bridge/clip_filename.h"

#include <QString>

#include <cstring>
#include <ctime>
#include <string_view>

using vexo::fuzz::check;

namespace {

bool is_utf8(const std::string& text)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

void check_component(const std::string& name, bool utf8_in)
{
    check(!name.empty(), "a name is never empty");
    check(name.size() <= vexo::obs_bridge::kMaxFilenameBytes, "a name fits the byte limit");
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        check(u >= 0x20 && std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos,
              "a name holds no character Windows forbids");
    }
    check(name.back() != '.' && name.back() != ' ', "a name ends in neither dot nor blank");
    if (utf8_in)
        check(is_utf8(name), "UTF-8 in gives UTF-8 out");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = vexo::fuzz::part(data, size, 0);
    const std::string text = vexo::fuzz::part(data, size, 1);
    const std::string when = vexo::fuzz::part(data, size, 2) + std::string(6, '\0');
    std::tm tm{};
    tm.tm_year = 70 + static_cast<unsigned char>(when[0]);
    tm.tm_mon = static_cast<unsigned char>(when[1]) % 12;
    tm.tm_mday = 1 + static_cast<unsigned char>(when[2]) % 28;
    tm.tm_hour = static_cast<unsigned char>(when[3]) % 24;
    tm.tm_min = static_cast<unsigned char>(when[4]) % 60;
    tm.tm_sec = static_cast<unsigned char>(when[5]) % 60;
    tm.tm_wday = tm.tm_mday % 7;
    tm.tm_yday = tm.tm_mon * 30 + tm.tm_mday - 1;

    const bool utf8_in = is_utf8(name) && is_utf8(text);
    check_component(vexo::obs_bridge::format_clip_filename(name, text, tm), utf8_in);
    const std::string clean = vexo::obs_bridge::sanitize_filename(name, "clip");
    check_component(clean, is_utf8(name));
    check(vexo::obs_bridge::format_clip_filename(name, "%NAME", tm) == clean,
          "a name's own characters are text, never date or time fields");
    return 0;
}
