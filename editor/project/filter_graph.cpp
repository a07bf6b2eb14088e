#include "editor/project/filter_graph.h"

#include "editor/project/clip_filters.h"
#include "editor/project/filter_text.h"
#include "paths/paths.h"

#include <algorithm>

namespace vexo::editor {

namespace {

QString label(const char* name, int number)
{
    QString text(QLatin1Char('['));
    text += QLatin1String(name);
    text += QString::number(number);
    text += QLatin1Char(']');
    return text;
}

QString join_label(const char* name, int track, int position)
{
    QString text = label(name, track);
    text.insert(text.size() - 1, QLatin1Char('_') + QString::number(position));
    return text;
}

QString transition_name(int code)
{
    switch (code) {
        case kind_code(TransitionKind::FadeBlack):
            return QStringLiteral("fadeblack");
        case kind_code(TransitionKind::WipeLeft):
            return QStringLiteral("wipeleft");
        default:
            return QStringLiteral("fade");
    }
}

// Effects, scaling, zoom and rotation all change the picture, and sources differ in size,
// pixel shape and rate; concat, xfade and overlay need all of these equal. So every
// clip ends fitted into the canvas: square pixels, aspect kept, centred on transparent
// padding (black where the picture has no alpha), at the graph's one frame rate.
QString canvas_fit(int canvas_w, int canvas_h)
{
    const QString size = QString::number(canvas_w) + u':' + QString::number(canvas_h);
    return QStringLiteral("scale=iw*sar:ih,setsar=1,scale=") + size +
           QStringLiteral(":force_original_aspect_ratio=decrease,pad=") + size +
           QStringLiteral(":-1:-1:color=black@0,setsar=1,fps=") + QString::number(kGraphFps);
}

double clip_length_s(const ProjectClip& clip)
{
    return std::max(clip.t_out - clip.t_in, 0.0);
}

// Every clip occupies exactly its length on the timeline, whatever its source holds:
// the picture is trimmed to it and its last frame held when the source ends early.
QString video_chain(const ProjectClip& clip, double offset_s, const QString& fit)
{
    const Effects& effects = clip.effects;
    const QString length = fixed(clip_length_s(clip), 3);
    QStringList filters;
    if (effects.scale_h > 0)
        filters << QStringLiteral("scale=-2:") + QString::number(effects.scale_h);
    for (const QString& filter :
         {ken_burns_filter(effects, clip.t_out - clip.t_in), eq_filter(effects),
          lut3d_filter(effects), transform_filter(clip.transform)}) {
        if (!filter.isEmpty())
            filters << filter;
    }
    filters << fit;
    filters << QStringLiteral("tpad=stop_mode=clone:stop_duration=") + length;
    filters << QStringLiteral("trim=duration=") + length;
    // One time base for every clip: xfade refuses inputs whose time bases differ, and
    // a concat output (microseconds) is often the first input of a later xfade.
    filters << QStringLiteral("settb=AVTB");
    filters << QStringLiteral("setpts=PTS-STARTPTS+") + fixed(offset_s, 3) + QStringLiteral("/TB");
    return filters.join(u',');
}

// The sound of a clip, padded with silence or cut to the clip's length; `has_sound`
// false makes it all silence.
QString audio_chain(const ProjectClip& clip, double offset_s, bool has_sound)
{
    const QString length = fixed(clip_length_s(clip), 3);
    QString chain;
    if (!has_sound)
        chain = QStringLiteral("atrim=duration=") + length + u',';
    else if (clip.mute_audio || clip.volume_pct <= 0)
        chain = QStringLiteral("volume=0,");
    else if (clip.volume_pct != 100)
        chain = QStringLiteral("volume=") + fixed(clip.volume_pct / 100.0, 3) + u',';
    if (has_sound)
        chain += QStringLiteral("apad=whole_dur=") + length + QStringLiteral(",atrim=duration=") +
                 length + u',';
    chain += QStringLiteral("asetpts=PTS-STARTPTS+") + fixed(offset_s, 3) + QStringLiteral("/TB");
    // amix mixes samples as they come, whatever their timestamps, and nothing else fills
    // the time before a late sound: pad it with silence from 0 s, or it plays too early.
    if (offset_s > 0)
        chain += QStringLiteral(",aresample=async=1:first_pts=0");
    return chain;
}

struct TrackOutput {
    QString video;
    QString audio;
    double length_s = 0;  // of the joined clips
    double start_s = 0;   // on the timeline
};

// Appends the joins of one video track's clips (sorted by start) and returns its outputs.
TrackOutput join_track(const std::vector<ProjectClip>& clips, const std::vector<int>& order,
                       int track, QStringList& statements)
{
    const QString video_out = label("tv", track);
    const QString audio_out = label("ta", track);
    const int first = order.front();
    if (order.size() == 1) {
        statements << label("pv", first) + QStringLiteral("copy") + video_out;
        statements << label("pa", first) + QStringLiteral("anull") + audio_out;
        return {video_out, audio_out, clip_length_s(clips[first])};
    }
    QString video = label("pv", first);
    QString audio = label("pa", first);
    double joined_s = clip_length_s(clips[first]);
    const int last = static_cast<int>(order.size()) - 1;
    for (int k = 1; k <= last; ++k) {
        const ProjectClip& next = clips[order[k]];
        const double duration_s = clip_length_s(next);
        const QString next_video = video + label("pv", order[k]);
        const QString next_audio = audio + label("pa", order[k]);
        const QString v_out = k == last ? video_out : join_label("tcv", track, k);
        const QString a_out = k == last ? audio_out : join_label("tca", track, k);
        // A transition longer than either clip leaves xfade waiting for frames that never
        // come: it takes at most what both clips can give.
        const double fade_s =
            std::min({next.transition_dur, clip_length_s(clips[order[k - 1]]), duration_s});
        if (next.transition_in == kind_code(TransitionKind::None) || !(fade_s >= 0.001)) {
            statements << next_video + QStringLiteral("concat=n=2:v=1:a=0") + v_out;
            statements << next_audio + QStringLiteral("concat=n=2:v=0:a=1") + a_out;
            joined_s += duration_s;
        } else {
            statements << next_video + QStringLiteral("xfade=transition=") +
                              transition_name(next.transition_in) + QStringLiteral(":duration=") +
                              fixed(fade_s, 3) + QStringLiteral(":offset=") +
                              fixed(std::max(joined_s - fade_s, 0.0), 3) + v_out;
            statements << next_audio + QStringLiteral("acrossfade=d=") + fixed(fade_s, 3) + a_out;
            joined_s += duration_s - fade_s;
        }
        video = v_out;
        audio = a_out;
    }
    return {video_out, audio_out, joined_s};
}

}  // namespace

FilterGraph make_filter_graph(const std::vector<ProjectClip>& clips,
                              const std::vector<Track>& tracks, int canvas_w, int canvas_h,
                              GraphInputs input_labels, const SourceInfo& sources)
{
    FilterGraph graph;
    if (clips.empty() || tracks.empty())
        return graph;

    const int track_count = static_cast<int>(tracks.size());
    std::vector<std::vector<int>> per_track(tracks.size());
    std::vector<int> text_clips;
    for (int c = 0; c < static_cast<int>(clips.size()); ++c) {
        const ProjectClip& clip = clips[c];
        if (clip.kind == kind_code(ClipKind::Text))
            text_clips.push_back(c);
        else if (clip.track_idx >= 0 && clip.track_idx < track_count)
            per_track[clip.track_idx].push_back(c);
    }

    // Clips on audio tracks are never rendered: a clip's sound comes from its own file.
    std::vector<int> input_order;
    for (int j = 0; j < track_count; ++j) {
        auto& order = per_track[j];
        if (tracks[j].kind != kind_code(TrackKind::Video)) {
            order.clear();
            continue;
        }
        std::stable_sort(order.begin(), order.end(), [&clips](int a, int b) {
            return clips[a].timeline_start < clips[b].timeline_start;
        });
        input_order.insert(input_order.end(), order.begin(), order.end());
    }
    if (input_order.empty())
        return graph;

    // Only the first clip of a track is placed by its start: the joins put every later
    // clip after the one before it, and concat would add the later clip's own start
    // again as a gap.
    std::vector<double> offset_s(clips.size(), 0.0);
    int video_tracks = 0;
    int base_clip = -1;  // first clip of the lowest video track
    for (const auto& order : per_track) {
        if (order.empty())
            continue;
        offset_s[order.front()] = clips[order.front()].timeline_start;
        if (video_tracks++ == 0)
            base_clip = order.front();
    }
    // overlay ends with its main input, so with several video tracks the lowest one
    // becomes the background of the whole timeline: its picture starts at 0 and is
    // padded with black before its start and after its end (see the stacking below).
    std::vector<double> video_offset_s = offset_s;
    if (video_tracks > 1)
        video_offset_s[base_clip] = 0.0;

    const QString fit = canvas_fit(canvas_w, canvas_h);
    QStringList statements;
    statements.reserve(static_cast<int>(input_order.size()) * 4 + 8);
    graph.inputs.reserve(static_cast<int>(input_order.size()) * 6);
    int mpv_video_tracks = 0;  // of the files before the current input
    int mpv_audio_tracks = 0;
    for (int n = 0; n < static_cast<int>(input_order.size()); ++n) {
        const int c = input_order[n];
        const ProjectClip& clip = clips[c];
        graph.inputs << QStringLiteral("-ss") << fixed(clip.t_in, 3) << QStringLiteral("-to")
                     << fixed(clip.t_out, 3) << QStringLiteral("-i")
                     << paths::to_qstring(clip.source);
        media::MediaInfo streams;
        streams.video_tracks = 1;
        streams.audio_tracks = 1;
        if (const auto known = sources.find(clip.source); known != sources.end())
            streams = known->second;
        const bool has_sound = streams.audio_tracks > 0;
        QString video_in;
        QString audio_in;
        if (input_labels == GraphInputs::Mpv) {
            const QString span = QStringLiteral("trim=start=") + fixed(clip.t_in, 3) +
                                 QStringLiteral(":end=") + fixed(clip.t_out, 3);
            video_in =
                label("vid", mpv_video_tracks + 1) + span + QStringLiteral(",setpts=PTS-STARTPTS,");
            if (has_sound)
                audio_in = label("aid", mpv_audio_tracks + 1) + u'a' + span +
                           QStringLiteral(",asetpts=PTS-STARTPTS,");
            mpv_video_tracks += streams.video_tracks;
            mpv_audio_tracks += streams.audio_tracks;
        } else {
            const QString input = QLatin1Char('[') + QString::number(n);
            video_in = input + QStringLiteral(":v:0]");
            if (has_sound)
                audio_in = input + QStringLiteral(":a:0]");
        }
        // A source without sound still gives its clip a sound: silence of its length.
        if (!has_sound)
            audio_in = QStringLiteral("anullsrc=r=48000:cl=stereo,");
        statements << video_in + video_chain(clip, video_offset_s[c], fit) + label("pv", c);
        statements << audio_in + audio_chain(clip, offset_s[c], has_sound) + label("pa", c);
    }

    std::vector<TrackOutput> outputs;
    for (int j = 0; j < track_count; ++j) {
        if (per_track[j].empty())
            continue;
        outputs.push_back(join_track(clips, per_track[j], j, statements));
        outputs.back().start_s = std::max(offset_s[per_track[j].front()], 0.0);
        graph.length_s = std::max(graph.length_s, outputs.back().start_s + outputs.back().length_s);
    }

    QString video = outputs.front().video;
    if (outputs.size() > 1) {
        double end_s = 0.0;
        for (const TrackOutput& output : outputs)
            end_s = std::max(end_s, output.start_s + output.length_s);
        const double before_s = outputs.front().start_s;
        const double after_s = std::max(end_s - before_s - outputs.front().length_s, 0.0);
        if (fixed(before_s, 3) != fixed(0.0, 3) || fixed(after_s, 3) != fixed(0.0, 3)) {
            const QString base = QStringLiteral("[vbase]");
            statements << video + QStringLiteral("tpad=start_duration=") + fixed(before_s, 3) +
                              QStringLiteral(":stop_duration=") + fixed(after_s, 3) + base;
            video = base;
        }
    }
    for (int k = 1; k < static_cast<int>(outputs.size()); ++k) {
        const QString stacked = label("ov", k);
        statements << video + outputs[k].video + QStringLiteral("overlay=eof_action=pass") +
                          stacked;
        video = stacked;
    }

    QString audio = outputs.front().audio;
    if (outputs.size() > 1) {
        QString mix_inputs;
        for (const TrackOutput& output : outputs)
            mix_inputs += output.audio;
        audio = QStringLiteral("[aoutmix]");
        statements << mix_inputs + QStringLiteral("amix=inputs=") +
                          QString::number(outputs.size()) + QStringLiteral(":duration=longest") +
                          audio;
    }

    if (!text_clips.empty()) {
        QStringList texts;
        for (int c : text_clips)
            texts << drawtext_filter(clips[c]);
        statements << video + texts.join(u',') + QStringLiteral("[vtxt]");
        video = QStringLiteral("[vtxt]");
    }

    // These gains act on the whole mix, one after another, not on their own track.
    for (int j = 0; j < track_count; ++j) {
        const Track& track = tracks[j];
        if (track.kind != kind_code(TrackKind::Audio))
            continue;
        if (!track.muted && track.volume_pct == 100)
            continue;
        const double gain = track.muted ? 0.0 : track.volume_pct / 100.0;
        const QString gained = label("atg", j);
        statements << audio + QStringLiteral("volume=") + fixed(gain, 3) + gained;
        audio = gained;
    }

    statements << video + QStringLiteral("null[vo]");
    statements << audio + QStringLiteral("anull[ao]");

    graph.filter_complex = statements.join(u';');
    graph.video_out = QStringLiteral("[vo]");
    graph.audio_out = QStringLiteral("[ao]");
    return graph;
}

QStringList make_render_command(const QString& ffmpeg, const FilterGraph& graph, int canvas_w,
                                int canvas_h, const std::filesystem::path& output)
{
    if (ffmpeg.isEmpty() || graph.filter_complex.isEmpty())
        return {};
    QStringList command{ffmpeg, QStringLiteral("-y"), QStringLiteral("-progress"),
                        QStringLiteral("pipe:1"), QStringLiteral("-nostats")};
    // Paths from a project file go to ffmpeg as local files only: "file:" keeps a name
    // such as "https://..." or "concat:..." from being read as another protocol.
    for (int i = 0; i < graph.inputs.size(); ++i) {
        const bool is_file = i > 0 && graph.inputs.at(i - 1) == QLatin1String("-i");
        command << (is_file ? QStringLiteral("file:") + graph.inputs.at(i) : graph.inputs.at(i));
    }
    command << QStringLiteral("-filter_complex") << graph.filter_complex;
    command << QStringLiteral("-map") << graph.video_out << QStringLiteral("-map")
            << graph.audio_out;
    command << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-crf")
            << QStringLiteral("18") << QStringLiteral("-preset") << QStringLiteral("veryfast");
    // Without it a cross-fade or an opacity below 1 gives yuv444p, which few players show.
    command << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    command << QStringLiteral("-c:a") << QStringLiteral("aac");
    command << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    command << QStringLiteral("-s") << QString::number(canvas_w) + u'x' + QString::number(canvas_h);
    command << QStringLiteral("file:") + paths::to_qstring(output);
    return command;
}

}  // namespace vexo::editor
