// Small helpers shared by the project tests.
#pragma once

#include "editor/project/project.h"

#include <QObject>

#include <string>

namespace vexo::test {

inline editor::ProjectClip make_clip(const std::string& label, double t_in, double t_out,
                                     int track = 0, double start_s = 0.0, int link_group = 0)
{
    editor::ProjectClip clip;
    clip.label = label;
    clip.source = "/media/" + label + ".mp4";
    clip.t_in = t_in;
    clip.t_out = t_out;
    clip.track_idx = track;
    clip.timeline_start = start_s;
    clip.link_group = link_group;
    return clip;
}

// Counts the project's `changed` emissions since the last take().
class ChangeCounter {
public:
    explicit ChangeCounter(editor::Project& project)
    {
        QObject::connect(&project, &editor::Project::changed, [this] { ++count_; });
    }
    int take()
    {
        const int n = count_;
        count_ = 0;
        return n;
    }

private:
    int count_ = 0;
};

// The parts of the project the ladders follow, as one comparable line:
// clips "label t<track>@start [in-out] g<group> x<transition>", then the tracks.
std::string describe(const editor::Project& project);

}  // namespace vexo::test
