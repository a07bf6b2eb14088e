// The ffmpeg filter texts of one clip's settings, as pieces of the render graph.
#pragma once

#include "editor/project/project_types.h"

#include <QString>

namespace vexo::editor {

// "eq=..." when brightness, contrast or saturation is off its neutral value, else empty.
QString eq_filter(const Effects& effects);

// "fps=60,zoompan=..." for a Ken Burns zoom from 1.0 to the target over `duration_s`
// at 60 frames per second, or empty when the zoom is off or the clip is not longer
// than 0.05 s. The clip keeps its length; its picture becomes 1920x1080.
QString ken_burns_filter(const Effects& effects, double duration_s);

// "lut3d=file=..." with the escaped path, or empty when there is no lookup table.
// The text is escaped for the graph and can be placed in a chain as it is.
QString lut3d_filter(const Effects& effects);

// Comma-joined scale, rotate and alpha filters, each only when off its neutral value.
QString transform_filter(const Transform& transform);

// "drawtext=..." for a text clip, shown from t_in to t_out of the output. The text
// and font name are escaped for the graph; the text is drawn as written (no
// expansion of %{...}).
QString drawtext_filter(const ProjectClip& clip);

}  // namespace vexo::editor
