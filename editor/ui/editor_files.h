// The editor window's two per-user files: its layout (editor_layout.bin) and its
// popup preferences (popup_prefs.json). A missing or foreign file leaves the defaults.
#pragma once

#include <QByteArray>

#include <filesystem>
#include <optional>

class QJsonObject;
class QMainWindow;

namespace vexo::editor {

std::filesystem::path layout_file();       // <data folder>/editor_layout.bin
std::filesystem::path popup_prefs_file();  // <data folder>/popup_prefs.json

// "VEX2" as a multi-character constant; stored little-endian, so the file starts "2XEV".
constexpr quint32 kLayoutMagic = 0x56455832u;

struct LayoutBlocks {
    QByteArray geometry;  // QWidget::saveGeometry
    QByteArray state;     // QMainWindow::saveState(0)
};

// Magic, the geometry's length (32-bit), the geometry, then the state to the end.
QByteArray encode_layout(const LayoutBlocks& blocks);
// Nothing for a file shorter than 8 bytes, with another magic or a negative length;
// a length past the end gives the rest as geometry and an empty state.
std::optional<LayoutBlocks> decode_layout(const QByteArray& data);

// Replaces `file` atomically; false when it could not be written.
bool save_window_layout(const QMainWindow& window, const std::filesystem::path& file);
// Applies what Qt accepts of the stored geometry and state; silent on any failure.
void restore_window_layout(QMainWindow& window, const std::filesystem::path& file);

struct PopupPrefs {
    bool open_folder_after_save = false;
    bool upload_after_save = false;
    int volume_pct = 100;
    bool audio_muted = false;
};

// Defaults for a missing, unreadable or non-object file and for each missing or
// mistyped key; "volume_pct" must be a whole number within 32 bits.
PopupPrefs read_popup_prefs(const std::filesystem::path& file);
PopupPrefs popup_prefs_from_json(const QJsonObject& object);
// Compact JSON, keys sorted.
QByteArray popup_prefs_json(const PopupPrefs& prefs);
bool write_popup_prefs(const std::filesystem::path& file, const PopupPrefs& prefs);

}  // namespace vexo::editor
