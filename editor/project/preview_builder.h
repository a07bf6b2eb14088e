// Keeps the player showing the current project: rebuilds the preview graph after a
// quiet period and drops results that a newer change has overtaken.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <filesystem>

namespace vexo::editor {

class Project;
class PreviewTarget;

// The files named by a graph's input arguments: the file after the first "-i" is the
// primary file, the files after every later "-i" are the external files, in order.
struct PreviewInputs {
    std::filesystem::path primary;  // empty when the list names no file
    QStringList external_files;
};
PreviewInputs split_preview_inputs(const QStringList& inputs);

class PreviewBuilder : public QObject {
    Q_OBJECT

public:
    static constexpr int kDebounceMs = 250;

    // Neither pointer is owned; `player` may be null.
    PreviewBuilder(Project* project, PreviewTarget* player, QObject* parent = nullptr);
    ~PreviewBuilder() override;

signals:
    void rebuilt(const QString& lavfi_complex, const QStringList& external_files,
                 const std::filesystem::path& primary);

public slots:
    void mark_dirty();
    void on_debounce_timeout();
    // Builds again only when what the probes found changes the graph: a reload stops
    // the player.
    void on_source_info_changed();

private:
    Project* project;
    PreviewTarget* player;
    QTimer debounce;
    std::atomic<int> generation{0};
    QString shown_graph;  // the graph last handed on
};

}  // namespace vexo::editor
