/*
 * Renders a project's clips and tracks as one string, so a test can compare whole project states
 * with a single equality.
 */
#include "project_fixtures.h"

#include <sstream>

namespace vexo::test {

std::string describe(const editor::Project& project)
{
    std::ostringstream out;
    // Each clip ends with " | ", so a project without clips prints only the "tracks:" part.
    for (const editor::ProjectClip& c : project.clips)
        out << c.label << " t" << c.track_idx << "@" << c.timeline_start << " [" << c.t_in << "-"
            << c.t_out << "] g" << c.link_group << " x" << c.transition_in << " | ";
    out << "tracks:";
    for (const editor::Track& t : project.tracks)
        out << " " << t.name
            << (t.kind == editor::kind_code(editor::TrackKind::Audio) ? "/a" : "/v");
    return out.str();
}

}  // namespace vexo::test
