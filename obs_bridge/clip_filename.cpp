#include "obs_bridge/clip_filename.h"

#include <QDateTime>

#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace vexo::obs_bridge {

namespace {

constexpr size_t kStrftimeBuffer = 512;

bool is_forbidden(unsigned char c)
{
    if (c < 0x20)
        return true;
    constexpr std::string_view kForbidden = "<>:\"/\\|?*";
    return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void trim_trailing_dots_and_blanks(std::string& text)
{
    while (!text.empty() && (text.back() == '.' || is_blank(text.back())))
        text.pop_back();
}

// The largest length up to `limit` that does not split a UTF-8 character: the cut moves
// back over the continuation bytes (10xxxxxx) of a character that would not fit.
size_t utf8_cut_length(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();
    size_t cut = limit;
    while (cut > 0 && limit - cut < 4 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    // Four continuation bytes in a row are no character of UTF-8: cut as bytes.
    return limit - cut < 4 ? cut : limit;
}

bool is_reserved_device_name(std::string_view text)
{
    static const std::set<std::string, std::less<>> kReserved = [] {
        std::set<std::string, std::less<>> names{"CON", "PRN", "AUX", "NUL"};
        // Windows counts 0 and the superscripts one to three (UTF-8) as port digits too.
        for (std::string_view digit : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9",
                                       "\xC2\xB2", "\xC2\xB3"}) {
            names.insert("COM" + std::string(digit));
            names.insert("LPT" + std::string(digit));
        }
        return names;
    }();
    // Windows drops the spaces that end a name's base, so "NUL .mp4" is the device too.
    std::string upper(text.substr(0, text.find('.')));
    while (!upper.empty() && upper.back() == ' ')
        upper.pop_back();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return kReserved.count(upper) != 0;
}

// Conversions of the C standard's strftime, with the E and O modifiers they allow.
// Anything else is treated as rejected: some C runtimes abort on it.
bool is_valid_conversion(char modifier, char conversion)
{
    constexpr std::string_view kPlain = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
    constexpr std::string_view kWithE = "cCxXyY";
    constexpr std::string_view kWithO = "deHImMSuUVwWy";
    if (modifier == 'E')
        return kWithE.find(conversion) != std::string_view::npos;
    if (modifier == 'O')
        return kWithO.find(conversion) != std::string_view::npos;
    return conversion != '\0' && kPlain.find(conversion) != std::string_view::npos;
}

// A stretch of the text to format: the template's own characters, where '%' starts a
// date or time field, or the clip's name, whose characters stand as they are.
struct Piece {
    std::string text;
    bool literal = false;
};

std::string joined(const std::vector<Piece>& pieces)
{
    std::string text;
    for (const Piece& piece : pieces)
        text += piece.text;
    return text;
}

// strftime over one piece of the template's own text, appended to `out`, one conversion
// at a time so the bytes around them (UTF-8 names) never pass through the C runtime's code
// page. False for a rejected conversion (a '%' that ends the piece, just before the name,
// is one) or once `out` reaches 512 bytes.
bool expand_template_piece(const std::string& text, const std::tm& time, std::string& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
        } else {
            char modifier = '\0';
            size_t at = i + 1;
            if (at < text.size() && (text[at] == 'E' || text[at] == 'O'))
                modifier = text[at++];
            const char conversion = at < text.size() ? text[at] : '\0';
            if (!is_valid_conversion(modifier, conversion))
                return false;
            char format[4] = {'%', '\0', '\0', '\0'};
            size_t length = 1;
            if (modifier)
                format[length++] = modifier;
            format[length] = conversion;
            std::array<char, kStrftimeBuffer> buffer{};
            // A conversion may legitimately expand to nothing (%p in some locales).
            const size_t written = std::strftime(buffer.data(), buffer.size(), format, &time);
            out.append(buffer.data(), written);
            i = at;
        }
        if (out.size() >= kStrftimeBuffer)
            return false;
    }
    return true;
}

// The pieces with the template's date and time fields expanded into a 512-byte buffer.
// Gives nothing where strftime would report 0: a result of 512 bytes or more,
// an empty result, or a rejected conversion.
std::optional<std::string> expand_time_fields(const std::vector<Piece>& pieces, const std::tm& time)
{
    std::string out;
    for (const Piece& piece : pieces) {
        if (piece.literal)
            out += piece.text;
        else if (!expand_template_piece(piece.text, time, out))
            return std::nullopt;
        if (out.size() >= kStrftimeBuffer)
            return std::nullopt;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

}  // namespace

std::tm current_local_time()
{
    // Qt's local-time conversion is thread-safe, unlike std::localtime; mktime
    // then fills the fields Qt has no getter for (day of year, zone).
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_isdst = now.isDaylightTime() ? 1 : 0;
    std::tm normalised = tm;
    if (std::mktime(&normalised) != static_cast<std::time_t>(-1))
        return normalised;
    return tm;
}

std::string format_clip_filename(const std::string& name, const std::string& template_text)
{
    return format_clip_filename(name, template_text, current_local_time());
}

std::string format_clip_filename(const std::string& name, const std::string& template_text,
                                 const std::tm& local_time)
{
    const std::string text = template_text.empty() ? kDefaultFilenameTemplate : template_text;

    // The name goes in as a piece of its own: a '%' in a scene or program name is text.
    // An empty name joins the template text around it, as if it had been inserted.
    std::vector<Piece> pieces;
    const auto add_template_text = [&pieces](std::string_view part) {
        if (pieces.empty() || pieces.back().literal)
            pieces.push_back({std::string(part), false});
        else
            pieces.back().text += part;
    };
    constexpr std::string_view kName = "%NAME";
    size_t from = 0;
    for (size_t at = text.find(kName); at != std::string::npos; at = text.find(kName, from)) {
        add_template_text(std::string_view(text).substr(from, at - from));
        if (!name.empty())
            pieces.push_back({name, true});
        from = at + kName.size();
    }
    add_template_text(std::string_view(text).substr(from));

    // Searching again from the start catches an occurrence that a removal formed.
    constexpr std::string_view kCustomName = "%CUSTOMNAME";
    for (Piece& piece : pieces) {
        if (piece.literal)
            continue;
        for (size_t at = piece.text.find(kCustomName); at != std::string::npos;
             at = piece.text.find(kCustomName))
            piece.text.erase(at, kCustomName.size());
    }

    const std::optional<std::string> expanded = expand_time_fields(pieces, local_time);
    return sanitize_filename(expanded ? *expanded : joined(pieces), "clip");
}

std::string sanitize_filename(const std::string& name, const std::string& fallback)
{
    std::string text;
    text.reserve(name.size());
    for (char c : name) {
        if (!is_forbidden(static_cast<unsigned char>(c)))
            text += c;
    }

    const size_t first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
    trim_trailing_dots_and_blanks(text);
    if (text.empty())
        return fallback;

    if (is_reserved_device_name(text))
        text.insert(0, 1, '_');

    if (text.size() > kMaxFilenameBytes) {
        text.resize(utf8_cut_length(text, kMaxFilenameBytes));
        trim_trailing_dots_and_blanks(text);
        if (text.empty())
            return fallback;
    }
    return text;
}

std::filesystem::path unique_path(const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec)))
        return path;

    const fs::path parent = path.parent_path();
    const fs::path stem = path.stem();
    const fs::path extension = path.extension();
    for (int n = 1; n <= 9999; ++n) {
        fs::path name = stem;
        name += " (" + std::to_string(n) + ")";
        name += extension;
        const fs::path candidate = parent / name;
        if (!fs::exists(fs::status(candidate, ec)))
            return candidate;
    }
    return path;
}

}  // namespace vexo::obs_bridge
