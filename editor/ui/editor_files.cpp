/*
 * Locates, encodes and decodes the editor's per-user layout and popup-preference files. A layout
 * is the main window's saveGeometry and saveState blobs packed behind an 8-byte header. Reading
 * goes back through decode_layout, and anything it rejects leaves the window untouched.
 * Preferences round-trip through a JSON object with four keys. Both kinds of file are written with
 * paths::write_file_atomic.
 */
#include "editor/ui/editor_files.h"

#include "editor/project/project_json.h"
#include "paths/atomic_file.h"
#include "paths/kept_copy.h"
#include "paths/paths.h"
#include "paths/json_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QtEndian>

#include <algorithm>

namespace vexo::editor {

namespace {

// Any open failure gives an empty array, which decode_layout rejects as shorter than 8 bytes.
QByteArray read_whole(const std::filesystem::path& file)
{
    QFile in(paths::to_qstring(paths::file_to_read(file)));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

}  // namespace

std::filesystem::path layout_file()
{
    return paths::app_data_dir() / "editor_layout.bin";
}

std::filesystem::path popup_prefs_file()
{
    return paths::app_data_dir() / "popup_prefs.json";
}

QByteArray encode_layout(const LayoutBlocks& blocks)
{
    // Eight zero bytes reserve the header: magic at offset 0 and geometry length at offset 4, both
    // little-endian whatever the host's byte order.
    QByteArray out(8, '\0');
    qToLittleEndian<quint32>(kLayoutMagic, out.data());
    qToLittleEndian<qint32>(static_cast<qint32>(blocks.geometry.size()), out.data() + 4);
    out += blocks.geometry;
    out += blocks.state;
    return out;
}

std::optional<LayoutBlocks> decode_layout(const QByteArray& data)
{
    if (data.size() < 8 || qFromLittleEndian<quint32>(data.constData()) != kLayoutMagic)
        return std::nullopt;
    // Widened to 64 bits so the comparison with `rest` below cannot overflow.
    const qint64 geometry_size = qFromLittleEndian<qint32>(data.constData() + 4);
    // Our writer never stores a negative length; such a file is not ours.
    if (geometry_size < 0)
        return std::nullopt;
    const qint64 rest = data.size() - 8;
    // With 23 bytes of data and a stored length of 10, rest is 15: geometry is bytes 8–17 and
    // state is bytes 18–22. A stored length of 100 instead takes all 15 bytes as geometry and
    // leaves the state empty.
    const qint64 taken = std::min(geometry_size, rest);
    LayoutBlocks blocks;
    blocks.geometry = data.mid(8, static_cast<int>(taken));
    blocks.state = data.mid(static_cast<int>(8 + taken));
    return blocks;
}

bool save_window_layout(const QMainWindow& window, const std::filesystem::path& file)
{
    // Version 0 here must match the 0 passed to restoreState, or Qt refuses the state.
    return paths::write_file_atomic(file,
                                    encode_layout({window.saveGeometry(), window.saveState(0)}));
}

void restore_window_layout(QMainWindow& window, const std::filesystem::path& file)
{
    const std::optional<LayoutBlocks> blocks = decode_layout(read_whole(file));
    if (!blocks)
        return;
    // The return values are ignored, so a blob Qt rejects just leaves that part of the window as
    // it was.
    window.restoreGeometry(blocks->geometry);
    window.restoreState(blocks->state, 0);
}

PopupPrefs read_popup_prefs(const std::filesystem::path& file)
{
    const QJsonDocument doc = queue::read_json_file(file);
    // Anything that is not a JSON object, such as an array, gives all defaults.
    return doc.isObject() ? popup_prefs_from_json(doc.object()) : PopupPrefs{};
}

PopupPrefs popup_prefs_from_json(const QJsonObject& object)
{
    PopupPrefs prefs;
    // toBool(false) gives false when the key is missing or is not a boolean.
    prefs.open_folder_after_save = object.value("open_folder_after_save").toBool(false);
    prefs.upload_after_save = object.value("upload_after_save").toBool(false);
    prefs.volume_pct = read_json_int(object, "volume_pct", 100);
    prefs.audio_muted = object.value("audio_muted").toBool(false);
    return prefs;
}

QByteArray popup_prefs_json(const PopupPrefs& prefs)
{
    QJsonObject object;
    object.insert("open_folder_after_save", prefs.open_folder_after_save);
    object.insert("upload_after_save", prefs.upload_after_save);
    object.insert("volume_pct", prefs.volume_pct);
    object.insert("audio_muted", prefs.audio_muted);
    // Writes the same four keys that popup_prefs_from_json reads, so saved prefs read back
    // unchanged.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool write_popup_prefs(const std::filesystem::path& file, const PopupPrefs& prefs)
{
    return paths::write_file_atomic(file, popup_prefs_json(prefs));
}

}  // namespace vexo::editor
