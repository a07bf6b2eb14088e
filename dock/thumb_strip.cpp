#include "dock/thumb_strip.h"

#include "paths/paths.h"
#include "dock/thumbnail_loader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <map>

namespace vexo::queue {

namespace {

constexpr int kMaxNameChars = 24;
const QSize kPictureBox(176, 96);

const char* const kLabelWithPicture = "background:#0c0a14;border:1px solid #2c2240;";
const char* const kLabelWithoutPicture =
    "background:#0c0a14;border:1px solid #2c2240;color:#7a7a7a;font-size:8pt;";

QString tile_style(bool selected)
{
    return QStringLiteral("#Tile{background:%1;border:2px solid %2;}")
        .arg(selected ? QStringLiteral("#4a2585") : QStringLiteral("#1c1428"), 0, QChar(' '))
        .arg(selected ? QStringLiteral("#b487fb") : QStringLiteral("#2c2240"), 0, QChar(' '));
}

class Tile : public QWidget {
public:
    Tile(const PendingClip& clip, bool selected, QWidget* parent)
        : QWidget(parent), path(clip.path), is_selected(selected)
    {
        // Style sheets match a type selector against the whole class name, namespaces
        // included, so the sheets select by object name.
        setObjectName(QStringLiteral("Tile"));
        setAttribute(Qt::WA_StyledBackground);
        setFixedSize(180, 120);
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(2);

        image_label = new QLabel(this);
        image_label->setFixedHeight(96);
        image_label->setAlignment(Qt::AlignCenter);
        layout->addWidget(image_label, 0);

        auto* name = new QLabel(tile_name(path), this);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("color:#e6edf3;font-size:8pt;background:transparent;"));
        layout->addWidget(name, 0);

        setStyleSheet(tile_style(selected));
        show_no_preview();
    }

    const std::filesystem::path& clip() const { return path; }
    bool selected() const { return is_selected; }
    bool has_picture() const { return picture_shown; }

    void set_selected(bool selected)
    {
        if (selected == is_selected)
            return;
        is_selected = selected;
        setStyleSheet(tile_style(selected));
    }

    void show_picture(const QPixmap& pixmap)
    {
        image_label->setStyleSheet(QString::fromLatin1(kLabelWithPicture));
        image_label->setPixmap(pixmap);
        picture_shown = true;
    }

    void show_no_preview()
    {
        image_label->setStyleSheet(QString::fromLatin1(kLabelWithoutPicture));
        image_label->setText(QStringLiteral("(no preview)"));
        picture_shown = false;
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            notify_clicked();
        QWidget::mousePressEvent(event);
    }

private:
    void notify_clicked()
    {
        QWidget* w = parentWidget();
        while (w && !qobject_cast<ThumbStrip*>(w))
            w = w->parentWidget();
        if (!w)
            return;
        // The receiver may rebuild the strip from inside this call: the tile is
        // only scheduled for deletion then, so it lives until the event is handled.
        QMetaObject::invokeMethod(w, "clipClicked", Qt::AutoConnection,
                                  Q_ARG(QString, paths::to_qstring(path)));
    }

    std::filesystem::path path;
    QLabel* image_label = nullptr;
    bool is_selected = false;
    bool picture_shown = false;
};

}  // namespace

QString tile_name(const std::filesystem::path& clip)
{
    const QString name = paths::to_qstring(clip.filename().stem());
    // Count what a reader sees as one character, so an emoji or an accent built
    // from two code points is never cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    int cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++count;
        if (count == kMaxNameChars - 1)
            cut = static_cast<int>(finder.position());
        if (count > kMaxNameChars)
            return name.left(cut) + QChar(0x2026);
    }
    return name;
}

ThumbStrip::ThumbStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ThumbStrip"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(150);
    setStyleSheet(
        QStringLiteral("#ThumbStrip { background:#0c0a14; border-bottom:1px solid "
                       "#2c2240; }QScrollArea { background:transparent; border:none; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    content = new QWidget();
    row = new QHBoxLayout(content);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    row->addStretch(1);

    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    loader = new ThumbnailLoader(kPictureBox, this);
    connect(loader, &ThumbnailLoader::ready, this, &ThumbStrip::show_picture);
}

ThumbStrip::~ThumbStrip() = default;

void ThumbStrip::set_clips(const std::vector<PendingClip>& clips)
{
    bool same = clips.size() == shown.size();
    for (std::size_t i = 0; same && i < clips.size(); ++i)
        same = clips[i].path == shown[i];
    if (!same)
        arrange(clips);
    for (QWidget* widget : tiles()) {
        auto* tile = static_cast<Tile*>(widget);
        tile->set_selected(paths::same_path(tile->clip(), selected));
        // A picture that was not ready at the last call may be by now.
        if (!tile->has_picture())
            if (auto pixmap = loader->picture(tile->clip()))
                tile->show_picture(*pixmap);
    }
}

void ThumbStrip::arrange(const std::vector<PendingClip>& clips)
{
    // A clip still listed keeps its tile; only new clips get one. Building a tile
    // styles three widgets, too slow to do for every clip at every change. A hand-edited
    // queue may list a path twice: each of its tiles is kept or deleted.
    std::multimap<std::filesystem::path, Tile*> kept;
    while (row->count() > 1) {
        QLayoutItem* item = row->takeAt(0);
        if (auto* tile = static_cast<Tile*>(item->widget()))
            kept.emplace(tile->clip(), tile);
        delete item;
    }
    shown.clear();
    for (const PendingClip& clip : clips) {
        Tile* tile = nullptr;
        if (auto found = kept.lower_bound(clip.path);
            found != kept.end() && found->first == clip.path) {
            tile = found->second;
            kept.erase(found);
        } else {
            tile = new Tile(clip, paths::same_path(clip.path, selected), content);
        }
        row->insertWidget(row->count() - 1, tile, 0);
        shown.push_back(clip.path);
    }
    // A click may have brought us here from inside a tile's own event: removed
    // tiles go when control is back in the event loop.
    for (auto& [path, tile] : kept) {
        tile->hide();
        tile->setParent(nullptr);
        tile->deleteLater();
    }
}

void ThumbStrip::set_selected(const std::filesystem::path& path)
{
    if (&path != &selected)
        selected = path;
}

std::vector<QWidget*> ThumbStrip::tiles() const
{
    std::vector<QWidget*> result;
    for (int i = 0; i + 1 < row->count(); ++i)
        if (QWidget* widget = row->itemAt(i)->widget())
            result.push_back(widget);
    return result;
}

void ThumbStrip::show_picture(const QString& clip)
{
    const std::filesystem::path path = paths::path_from_qstring(clip);
    for (QWidget* widget : tiles()) {
        auto* tile = static_cast<Tile*>(widget);
        if (tile->clip() == path && !tile->has_picture())
            if (auto pixmap = loader->picture(path))
                tile->show_picture(*pixmap);
    }
}

}  // namespace vexo::queue
