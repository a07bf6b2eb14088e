// What the preview builder feeds: anything that can load a file with a filter graph.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace vexo::editor {

// Keeps vexo_core free of libmpv: the player implements this in the UI library.
class PreviewTarget {
public:
    virtual ~PreviewTarget() = default;
    // Loads `primary` with `external_files` as further inputs and `graph` as the
    // complex filter graph, leaving playback paused.
    virtual void load_graph(const std::filesystem::path& primary, const QStringList& external_files,
                            const QString& graph) = 0;
    // Drops whatever is loaded, so the preview shows no picture and plays no sound.
    virtual void unload() = 0;
};

}  // namespace vexo::editor
