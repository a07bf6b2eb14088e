// The row of pending-clip tiles in the dock: thumbnail and short name per clip.
#pragma once

#include "queue/pending_queue.h"

#include <QString>
#include <QWidget>

#include <filesystem>
#include <vector>

class QHBoxLayout;
class QScrollArea;

namespace vexo::queue {

class ThumbnailLoader;

// The name a tile shows for `clip`: its file name without the extension, cut to
// 23 whole characters and "…" when it has more than 24.
QString tile_name(const std::filesystem::path& clip);

class ThumbStrip : public QWidget {
    Q_OBJECT

public:
    explicit ThumbStrip(QWidget* parent = nullptr);
    ~ThumbStrip() override;

    // One tile per clip, in order. A clip that already had a tile keeps it (and
    // its picture); the selection's colours follow `selected`.
    void set_clips(const std::vector<PendingClip>& clips);
    // Drawn at the next set_clips.
    void set_selected(const std::filesystem::path& path);

    // The tiles in order (tests and the dock's screenshots).
    std::vector<QWidget*> tiles() const;
    ThumbnailLoader* thumbnails() const { return loader; }

signals:
    void clipClicked(QString path);

private:
    void arrange(const std::vector<PendingClip>& clips);
    void show_picture(const QString& clip);

    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;
    QHBoxLayout* row = nullptr;
    std::filesystem::path selected;
    ThumbnailLoader* loader = nullptr;
    // What the tiles show now.
    std::vector<std::filesystem::path> shown;
};

}  // namespace vexo::queue
