#!/usr/bin/env python3
"""End-to-end run of the plugin inside the real OBS Studio under Xvfb.

Installs the Qt 5 build of the plugin and the test driver module into a
throw-away HOME, starts OBS Studio with a prepared profile and scene collection
and a running replay buffer, saves replays (OBS Studio's own save and the three
hotkeys) and checks the files, queue.json and OBS Studio's log.
Fails, never skips, when OBS Studio, Xvfb or another tool is missing.
"""

import argparse
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOOLS = ["obs", "Xvfb", "openbox", "xdotool", "ffmpeg", "ffprobe", "gdb", "localedef"]
LAST_VERSION_29 = 486539266  # (29 << 24) | (0 << 16) | 2


class Failure(Exception):
    pass


class ObsCrashedOnExit(Failure):
    """OBS Studio died by a signal after its exit event, before unloading modules."""


# The video and audio sections every test profile shares: small, so software
# rendering keeps up.
VIDEO_AND_AUDIO_INI = """[Video]
BaseCX=640
BaseCY=360
OutputCX=640
OutputCY=360
FPSType=0
FPSCommon=30
[Audio]
SampleRate=48000
ChannelSetup=Stereo
"""


def check(condition, message):
    if not condition:
        raise Failure(message)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
        pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as f:
        while not number.endswith(b"\n"):
            ch = f.read(1)
            if not ch:
                break
            number += ch
    check(number.strip(), "Xvfb did not report a display")
    return proc, ":" + number.decode().strip()


def stop(proc, sig=signal.SIGTERM, timeout=10):
    if proc and proc.poll() is None:
        proc.send_signal(sig)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def mp4_boxes(path):
    boxes = []
    with open(path, "rb") as f:
        while True:
            header = f.read(8)
            if len(header) < 8:
                break
            size = int.from_bytes(header[:4], "big")
            boxes.append(header[4:8].decode("latin-1"))
            skip = size - 8
            if size == 1:
                size = int.from_bytes(f.read(8), "big")
                skip = size - 16
            elif size == 0:
                break
            if skip < 0:
                break
            f.seek(skip, os.SEEK_CUR)
    return boxes


def probe(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type",
         "-of", "json", path], capture_output=True, text=True)
    check(out.returncode == 0, f"ffprobe cannot read {path}: {out.stderr.strip()}")
    info = json.loads(out.stdout)
    types = [s.get("codec_type") for s in info.get("streams", [])]
    duration = float(info.get("format", {}).get("duration", 0))
    check("video" in types and duration > 1, f"{path} does not play: {types}, {duration} s")


class Env:
    """The throw-away HOME with its X server, shared by the runs."""

    def __init__(self, args, root):
        self.args = args
        self.root = root
        self.home = os.path.join(root, "home")
        self.config = os.path.join(self.home, ".config")
        self.recordings = os.path.join(root, "recordings")
        self.links = os.path.join(root, "links")
        self.appdata = os.path.join(root, "appdata")
        self.runtime = os.path.join(root, "runtime")
        self.commands = os.path.join(root, "commands.txt")
        self.game = os.path.join(root, "games", "Foo", "foo_game")
        for d in (self.recordings, self.appdata, self.links, os.path.dirname(self.game)):
            os.makedirs(d, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        shutil.copy(args.window, self.game)
        self.clip = os.path.join(root, "source.mp4")
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-c:v", "libx264", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-shortest", self.clip], check=True)
        self.install()
        self.xvfb, self.display = start_xvfb()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.x_env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None

    def x_env(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, HOME=self.home, XDG_CONFIG_HOME=self.config,
                   XDG_RUNTIME_DIR=self.runtime, LIBGL_ALWAYS_SOFTWARE="1",
                   LOCALAPPDATA=self.appdata, VEXO_E2E_COMMANDS=self.commands)
        for name in ("WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        return env

    def install(self):
        plugins = os.path.join(self.config, "obs-studio", "plugins")
        for name, so in (("vexo-clips-plugin", self.args.plugin),
                         ("vexo-e2e-driver", self.args.driver)):
            check(os.path.isfile(so), f"missing module {so} (build the Qt 5 tree first)")
            dest = os.path.join(plugins, name, "bin", "64bit")
            os.makedirs(dest, exist_ok=True)
            shutil.copy(so, os.path.join(dest, name + ".so"))
        shutil.copytree(self.args.data, os.path.join(plugins, "vexo-clips-plugin", "data"),
                        dirs_exist_ok=True)
        obs = os.path.join(self.config, "obs-studio")
        write(os.path.join(obs, "global.ini"), f"""[General]
FirstRun=true
LastVersion={LAST_VERSION_29}
ConfirmOnExit=false
EnableAutoUpdates=false
InfoIncrement=-1

[Basic]
Profile=P
ProfileDir=P
SceneCollection=C
SceneCollectionFile=C
""")
        write(os.path.join(obs, "basic", "scenes", "C.json"), json.dumps({
            "name": "C", "current_scene": "Scene", "current_program_scene": "Scene",
            "scene_order": [{"name": "Scene"}],
            "sources": [
                {"id": "color_source_v3", "versioned_id": "color_source_v3", "name": "Color",
                 "settings": {"color": 4278222976, "width": 640, "height": 360}},
                {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
                 "settings": {"local_file": self.clip, "looping": True, "is_local_file": True}},
                {"id": "scene", "versioned_id": "scene", "name": "Scene",
                 "settings": {"id_counter": 2, "items": [
                     {"name": "Color", "id": 1, "visible": True},
                     {"name": "Clip", "id": 2, "visible": True}]}}],
            "transitions": [], "current_transition": "Fade", "transition_duration": 300}))

    def profile(self, rec_format, length_s, muxer="", name="P", hotkeys=None):
        """`hotkeys`: the [Hotkeys] entries, as OBS Studio's hotkey settings write them."""
        # Short buffers keep the files small. A key frame every second, so a
        # saved replay is never cut down to a fraction of a second.
        keys = "".join(f"{key}={value}\n" for key, value in (hotkeys or {}).items())
        write(os.path.join(self.config, "obs-studio", "basic", "profiles", name, "basic.ini"),
              f"""[General]
Name={name}
[Output]
Mode=Simple
[SimpleOutput]
FilePath={self.recordings}
RecFormat={rec_format}
RecFormat2={rec_format}
RecQuality=Stream
StreamEncoder=x264
VBitrate=1000
ABitrate=128
RecRB=true
RecRBTime={length_s}
RecRBSize=512
RecRBPrefix=Replay
MuxerCustom={muxer}
UseAdvanced=true
x264Settings=keyint=30
[AdvOut]
RecRBTime=600
{VIDEO_AND_AUDIO_INI}[Hotkeys]
{keys}""")

    def settings(self, values):
        path = os.path.join(self.config, "obs-studio", "plugin_config", "vexo-clips-plugin",
                            "vexo-clips-settings.json")
        write(path, json.dumps(values))

    def show_game_window(self):
        if self.window is None:
            self.window = subprocess.Popen([self.game], env=self.x_env())
        env = self.x_env()
        wid = subprocess.run(["xdotool", "search", "--sync", "--name", "vexo-e2e-window"],
                             env=env, capture_output=True, text=True, timeout=20).stdout.split()
        check(wid, "the test window did not appear")
        subprocess.run(["xdotool", "windowactivate", "--sync", wid[0]], env=env, timeout=20)

    def activate(self, pid):
        """Brings a window of process `pid` to the front."""
        env = self.x_env()
        wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             env=env, capture_output=True, text=True, timeout=20).stdout.split()
        check(wid, f"no window of process {pid}")
        subprocess.run(["xdotool", "windowactivate", "--sync", wid[0]], env=env, timeout=20)

    def close(self):
        stop(self.window)
        stop(self.wm)
        stop(self.xvfb)


def allow_core_dumps():
    """In the child before exec: a crash leaves a core file, whose stack tells
    OBS Studio's own crashes from ours."""
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


class ObsRun:
    def __init__(self, env, name, extra_env=None, prefix=()):
        self.env = env
        self.name = name
        write(env.commands, "")
        self.sent = 0
        logs = os.path.join(env.config, "obs-studio", "logs")
        self.known_logs = set(os.listdir(logs)) if os.path.isdir(logs) else set()
        self.logs = logs
        self.output = open(os.path.join(env.root, f"obs-{name}.out"), "w")
        # VEXO_E2E_DEBUGGER="gdb -batch -ex run -ex bt --args" runs OBS Studio under a debugger.
        prefix = os.environ.get("VEXO_E2E_DEBUGGER", "").split() + list(prefix)
        obs_env = env.x_env()
        obs_env.update(extra_env or {})
        # Standard input on the null device, as from a desktop launcher.
        self.proc = subprocess.Popen(
            prefix + ["obs", "--multi", "--profile", "P", "--collection", "C", "--startreplaybuffer",
             "--disable-updater"], env=obs_env, cwd=env.root, stdin=subprocess.DEVNULL,
            stdout=self.output, stderr=subprocess.STDOUT, preexec_fn=allow_core_dumps)

    def log(self):
        if not os.path.isdir(self.logs):
            return ""
        new = sorted(set(os.listdir(self.logs)) - self.known_logs)
        if not new:
            return ""
        with open(os.path.join(self.logs, new[-1]), encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for(self, pattern, count=1, timeout=25):
        deadline = time.time() + timeout
        while time.time() < deadline:
            found = re.findall(pattern, self.log(), re.M)
            if len(found) >= count:
                return found
            check(self.proc.poll() is None,
                  f"OBS Studio ended early (exit {self.proc.returncode}) waiting for {pattern}")
            time.sleep(0.2)
        raise Failure(f"[{self.name}] timed out waiting for {count} x {pattern}")

    def command(self, text):
        with open(self.env.commands, "a") as f:
            f.write(text + "\n")
        self.sent += 1
        self.wait_for(r"\[vexo-e2e\] ran \d+: ", self.sent)

    def ask(self, text, pattern):
        """Runs a command; returns what `pattern` finds in the log lines it added."""
        before = len(self.log())
        self.command(text)
        return re.findall(pattern, self.log()[before:], re.M)

    def save(self, text):
        """Runs a save command; returns the path the plugin queued."""
        before = len(re.findall(r"\[vexo-clips-plugin\] enqueued: (.*)$", self.log(), re.M))
        self.command(text)
        found = self.wait_for(r"\[vexo-clips-plugin\] enqueued: (.*)$", before + 1)
        return found[before].strip()

    def stop(self):
        # OBS Studio 29 shuts down inside its SIGINT handler: the companion
        # raises the signal on the user-interface thread between two events, so
        # it never interrupts a paint. Ask again, a few times, if it is missed.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                        "windowunmap", "--sync", "%@"], env=self.env.x_env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
        code = None
        for attempt in range(4):
            with open(self.env.commands, "a") as f:
                f.write("quit\n")
            try:
                code = self.proc.wait(10)
                break
            except subprocess.TimeoutExpired:
                print(f"[{self.name}] quit {attempt + 1} left OBS Studio running", file=sys.stderr)
        if code is None:
            self.proc.kill()
            raise Failure(f"[{self.name}] OBS Studio did not stop on SIGINT")
        self.output.close()
        text = self.log()
        check("[vexo-clips-plugin] stopping replay buffer on exit" in text,
              "no 'stopping replay buffer on exit' line")
        if code < 0 and "[vexo-clips-plugin] unloading" not in text:
            raise ObsCrashedOnExit(f"[{self.name}] OBS Studio died by signal {-code} while "
                                   "shutting down, before unloading modules")
        check("[vexo-clips-plugin] unloading" in text, f"no unload line (exit {code})")
        check(code == 0, f"OBS Studio exited with {code}")

    def kill(self):
        stop(self.proc, signal.SIGKILL)


def same_file(a, b):
    sa, sb = os.stat(a), os.stat(b)
    return (sa.st_dev, sa.st_ino) == (sb.st_dev, sb.st_ino)


def run_named_by_programs_and_scene(env):
    """mkv, subfolders, numbering, hard links; OBS Studio's save and the three hotkeys."""
    env.profile("mkv", 20)
    env.settings({"clips_naming_mode": 1, "clips_filename_template": "%NAME %Y-%m-%d",
                  "clips_save_to_folder": True, "faststart_remux": True,
                  "clips_create_links": True, "clips_links_folder_path": env.links,
                  "auto_update": False})
    run = ObsRun(env, "programs")
    try:
        run.wait_for(r"\[vexo-clips-plugin\] loading v1\.0\.1")
        run.wait_for(r"\[vexo-e2e\] ready")
        run.command("list vexo_clips.")
        hotkeys = dict(re.findall(r"\[vexo-e2e\] hotkey (\S+) = (.*)$", run.log(), re.M))
        check(hotkeys == {
            "vexo_clips.save_force_active_app": "Save replay → name from active app",
            "vexo_clips.save_force_most_recorded": "Save replay → name from most-recorded app",
            "vexo_clips.save_force_scene": "Save replay → name from scene"},
            f"registered hotkeys: {hotkeys}")
        # 20 samples are kept: the game fills most of them, then OBS Studio's
        # own window comes to the front for the first two saves.
        env.show_game_window()
        time.sleep(7)
        date = time.strftime("%Y-%m-%d")
        game_dir = os.path.join(env.recordings, "foo_game")
        expected = [
            ("front obs", None),
            ("save", os.path.join(game_dir, f"foo_game {date}.mkv")),
            ("hotkey vexo_clips.save_force_active_app",
             os.path.join(env.recordings, "obs", f"obs {date}.mkv")),
            ("front game", None),
            ("hotkey vexo_clips.save_force_scene",
             os.path.join(env.recordings, "Scene", f"Scene {date}.mkv")),
            ("hotkey vexo_clips.save_force_most_recorded",
             os.path.join(game_dir, f"foo_game {date} (1).mkv")),
        ]
        queued = []
        for command, path in expected:
            if command == "front obs":
                env.activate(run.proc.pid)
                time.sleep(1)
                continue
            if command == "front game":
                env.show_game_window()
                continue
            got = run.save(command)
            check(got == path, f"{command}: queued {got}, expected {path}")
            queued.append(got)
        run.stop()
    except BaseException:
        run.kill()
        raise
    for path in queued:
        probe(path)
        link = os.path.join(env.links, os.path.basename(path))
        check(os.path.exists(link) and same_file(link, path), f"no hard link for {path}")
    leftovers = [f for f in os.listdir(env.recordings) if f.startswith("Replay")]
    check(not leftovers, f"replays left unnamed: {leftovers}")
    return queued


def run_alias_and_faststart(env):
    """mp4 re-muxed for fast start, named after the game's folder alias."""
    env.profile("mp4", 5)
    env.settings({"clips_naming_mode": 0, "clips_save_to_folder": True, "faststart_remux": True,
                  "auto_update": False,
                  "aliases_list": [{"value": os.path.dirname(os.path.dirname(env.game))
                                    + " > My Games", "selected": False}]})
    run = ObsRun(env, "alias")
    try:
        run.wait_for(r"\[vexo-e2e\] ready")
        env.show_game_window()
        time.sleep(4)  # let the buffer fill
        got = run.save("save")
        run.stop()
    except BaseException:
        run.kill()
        raise
    pattern = re.escape(os.path.join(env.recordings, "My Games", "My Games ")) + \
        r"\d\d\.\d\d \d\d-\d\d-\d\d\.mp4"
    check(re.fullmatch(pattern, got), f"alias clip queued as {got}")
    boxes = mp4_boxes(got)
    check("moov" in boxes and "mdat" in boxes and boxes.index("moov") < boxes.index("mdat"),
          f"{got} is not fast-start: boxes {boxes}")
    probe(got)
    return [got]


SLOW_FFMPEG_S = 4


def run_slow_faststart(env):
    """A fragmented mp4 replay takes the ffmpeg road to fast start, through a stand-in
    ffmpeg that waits a few seconds first: OBS Studio's user-interface thread keeps
    answering meanwhile, and the clip still arrives named, fast-start and queued."""
    env.profile("mp4", 5, muxer="movflags=frag_keyframe+empty_moov")
    env.settings({"clips_naming_mode": 2, "clips_filename_template": "%NAME slow",
                  "clips_save_to_folder": True, "faststart_remux": True, "auto_update": False})
    bin_dir = os.path.join(env.root, "slow-ffmpeg")
    calls = os.path.join(env.root, "slow-ffmpeg-calls.txt")
    write(os.path.join(bin_dir, "ffmpeg"), f"""#!/bin/sh
echo "$*" >> '{calls}'
sleep {SLOW_FFMPEG_S}
exec '{shutil.which("ffmpeg")}' "$@"
""")
    os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
    if os.path.exists(calls):
        os.remove(calls)
    run = ObsRun(env, "slow-faststart",
                 extra_env={"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")})
    try:
        run.wait_for(r"\[vexo-e2e\] ready")
        time.sleep(4)  # let the buffer fill
        run.command("ui-clock start")
        got = run.save("save")
        gap = run.ask("ui-clock report", r"\[vexo-e2e\] ui clock: longest gap (\d+) ms")
        # Quit while a second clip's fast start still waits: unload lets it finish.
        time.sleep(2)
        run.command("save")
        deadline = time.time() + 25
        while time.time() < deadline and open(calls).read().count("+faststart") < 2:
            time.sleep(0.1)
        run.stop()
    except BaseException:
        run.kill()
        raise
    check(open(calls).read().count("+faststart") == 2,
          "the replays did not take the ffmpeg road to fast start")
    at_exit = os.path.join(env.recordings, "Scene", "Scene slow (1).mp4")
    check(f"[vexo-clips-plugin] enqueued: {at_exit}" in run.log()
          and queued_paths(env)[-1] == at_exit,
          f"the replay saved before quitting was not queued: {queued_paths(env)}")
    boxes = mp4_boxes(at_exit)
    check(boxes.index("moov") < boxes.index("mdat") and "moof" not in boxes,
          f"{at_exit} is not fast-start: boxes {boxes}")
    check(gap, "no report from the user-interface clock")
    longest = int(gap[0])
    print(f"e2e: longest user-interface gap while a fast start waited {SLOW_FFMPEG_S} s "
          f"for ffmpeg: {longest} ms")
    check(longest < SLOW_FFMPEG_S * 1000 / 2,
          f"OBS Studio's user-interface thread stopped answering for {longest} ms "
          "while the clip was processed")
    check(got == os.path.join(env.recordings, "Scene", "Scene slow.mp4"), f"queued as {got}")
    boxes = mp4_boxes(got)
    check("moov" in boxes and "mdat" in boxes and boxes.index("moov") < boxes.index("mdat")
          and "moof" not in boxes, f"{got} is not fast-start: boxes {boxes}")
    probe(got)
    return [got, at_exit]


BINDING = r"\[vexo-e2e\] binding (\S+) = (\S+) modifiers (\d+)$"
SHIFT = 1 << 1  # libobs's INTERACT_SHIFT_KEY


def run_hotkeys_from_profile(env):
    """The keys the profile's [Hotkeys] section gives the plugin's hotkeys are bound after
    start, and a key press saves a replay named by that hotkey's rule. A switch to another
    profile binds that profile's keys instead; a missing or unreadable entry leaves its
    hotkey unbound."""
    env.profile("mkv", 5, hotkeys={
        "vexo_clips.save_force_scene": '{"bindings":[{"key":"OBS_KEY_F9"}]}'})
    env.profile("mkv", 5, name="Q", hotkeys={
        "vexo_clips.save_force_active_app": '{"bindings":[{"shift":true,"key":"OBS_KEY_F10"}]}',
        "vexo_clips.save_force_most_recorded": '{"bindings":[{"key":'})
    env.settings({"clips_naming_mode": 0, "clips_filename_template": "%NAME keyed",
                  "clips_save_to_folder": True, "faststart_remux": False, "auto_update": False})
    run = ObsRun(env, "hotkeys")
    try:
        run.wait_for(r"\[vexo-e2e\] ready")
        bound = run.ask("bindings vexo_clips.", BINDING)
        check(bound == [("vexo_clips.save_force_scene", "OBS_KEY_F9", "0")],
              f"bound after start: {bound}")
        time.sleep(4)  # let the buffer fill
        got = run.save("press OBS_KEY_F9")
        expected = os.path.join(env.recordings, "Scene", "Scene keyed.mkv")
        check(got == expected, f"F9 queued {got}, expected {expected}")

        # OBS Studio switches profiles only while its outputs are off.
        run.command("replay-stop")
        run.wait_for(r"\[vexo-e2e\] replay buffer stopped")
        run.command("profile Q")
        bound = run.ask("bindings vexo_clips.", BINDING)
        check(bound == [("vexo_clips.save_force_active_app", "OBS_KEY_F10", str(SHIFT))],
              f"bound after switching to profile Q: {bound}")
        ready = len(run.wait_for(r"\[vexo-e2e\] ready"))
        run.command("replay-start")
        run.wait_for(r"\[vexo-e2e\] ready", ready + 1)
        run.stop()
    except BaseException:
        run.kill()
        raise
    probe(got)
    return [got]


def write_advanced_two_track_profile(env, length_s):
    """Advanced output mode: mp4 replays with audio tracks 1 and 2, the stream encoder's
    video with a key frame every second."""
    profile = os.path.join(env.config, "obs-studio", "basic", "profiles", "P")
    write(os.path.join(profile, "basic.ini"), f"""[General]
Name=P
[Output]
Mode=Advanced
[SimpleOutput]
RecRBPrefix=Replay
[AdvOut]
RecType=Standard
Encoder=obs_x264
RecEncoder=none
RecFilePath={env.recordings}
RecFormat=mp4
RecFormat2=mp4
RecTracks=3
TrackIndex=1
Track1Bitrate=128
Track2Bitrate=96
RecRB=true
RecRBTime={length_s}
RecRBSize=512
{VIDEO_AND_AUDIO_INI}""")
    write(os.path.join(profile, "streamEncoder.json"),
          json.dumps({"rate_control": "CBR", "bitrate": 1000, "keyint_sec": 1}))


def run_advanced_two_audio_tracks(env):
    """Advanced output mode, two audio tracks: the fast-start re-mux keeps both."""
    write_advanced_two_track_profile(env, 5)
    scenes = os.path.join(env.config, "obs-studio", "basic", "scenes", "C.json")
    with open(scenes, encoding="utf-8") as f:
        collection = json.load(f)
    for source in collection["sources"]:
        if source["name"] == "Clip":
            source["mixers"] = 3  # the clip's sound goes to tracks 1 and 2
    write(scenes, json.dumps(collection))
    env.settings({"clips_naming_mode": 2, "clips_save_to_folder": True, "faststart_remux": True,
                  "auto_update": False})
    run = ObsRun(env, "two-tracks")
    try:
        run.wait_for(r"\[vexo-e2e\] ready")
        time.sleep(4)  # let the buffer fill
        got = run.save("save")
        run.stop()
    except BaseException:
        run.kill()
        raise
    check(got.startswith(os.path.join(env.recordings, "Scene", "Scene ")) and got.endswith(".mp4"),
          f"two-track clip queued as {got}")
    boxes = mp4_boxes(got)
    check("moov" in boxes and "mdat" in boxes and boxes.index("moov") < boxes.index("mdat"),
          f"{got} is not fast-start: boxes {boxes}")
    probe(got)
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                          "-of", "csv=p=0", got], capture_output=True, text=True)
    types = out.stdout.split()
    check(types.count("audio") == 2 and types.count("video") == 1,
          f"{got} holds streams {types}, expected one video and two audio tracks")
    return [got]


def screenshot(env, title, name):
    """Saves the window with this title in the throw-away folder, and in
    $VEXO_E2E_SCREENSHOTS when that is set (the README's pictures come from there)."""
    wid = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env.x_env(),
                         capture_output=True, text=True, timeout=20).stdout.split()
    check(wid, f"no window {title!r} to take a picture of")
    path = os.path.join(env.root, name)
    subprocess.run(["import", "-window", wid[-1], path], env=env.x_env(), check=True, timeout=30)
    if os.environ.get("VEXO_E2E_SCREENSHOTS"):
        shutil.copy(path, os.path.join(os.environ["VEXO_E2E_SCREENSHOTS"], name))


def log_time(line):
    """Seconds since midnight of an OBS Studio log line ("HH:MM:SS.mmm: ...")."""
    h, m, rest = line[:12].split(":")
    return int(h) * 3600 + int(m) * 60 + float(rest)


def run_settings_dialog(env):
    """Tools menu entry, settings dialog, process picker, and the update check without network."""
    # The runs before this one had auto_update off: no check, so no line about one.
    logs = os.path.join(env.config, "obs-studio", "logs")
    for name in os.listdir(logs) if os.path.isdir(logs) else []:
        with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        check("update check failed" not in text and "up to date (" not in text,
              f"{name}: an update check ran with auto_update off")
    env.profile("mkv", 5)
    env.settings({"clips_naming_mode": 1, "clips_filename_template": "%NAME %m.%d",
                  "clips_save_to_folder": True, "faststart_remux": False, "auto_update": True})
    # A loopback-only network namespace: the update check has no network at all.
    run = ObsRun(env, "settings", prefix=["unshare", "--net"])
    mounted, unsaved = False, None
    try:
        loading = run.wait_for(r"^(.*)\[vexo-clips-plugin\] loading v1\.0\.1$")[0]
        run.wait_for(r"\[vexo-e2e\] ready")
        env.show_game_window()
        failed = run.wait_for(r"^(.*)\[vexo-clips-plugin\] update check failed: (.+)$")[0]
        delay = log_time(failed[0]) - log_time(loading)
        # Qt may fire a coarse 3000 ms timer up to 5 % early.
        check(2.8 <= delay <= 8, f"update check failed {delay:.2f} s after load, expected about 3 s")
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "update available"],
                                 env=env.x_env(), capture_output=True, text=True).stdout.split()
        check(not windows, "a window opened after the failed update check")

        run.command("settings baseline")
        plain = run.wait_for(r"\[vexo-e2e\] plain dialog shown after (\d+) ms")[0]
        run.command("settings open")
        menu = run.wait_for(r"\[vexo-e2e\] settings entry in (\S+)$")[0]
        check(menu == "menuTools", f"the settings entry is in {menu}, not in the Tools menu")
        shown = run.wait_for(r"\[vexo-e2e\] settings dialog shown after (\d+) ms, (\d+) programs")
        built = run.wait_for(r"\[vexo-e2e\] settings entry returned after (\d+) ms")
        tabs = run.ask("settings tabs", r"\[vexo-e2e\] tab (.+) room (-?\d+) needs (\d+)$")
        check(len(tabs) == 5 and all(int(room) >= int(needs) for _, room, needs in tabs),
              f"settings tabs cut off their labels (label, room, needs): {tabs}")
        screenshot(env, "Vexo Clips Settings", "settings_dialog.png")
        run.command("settings processes")
        listed = dict(re.findall(r"\[vexo-e2e\] process (\S+) = (.*)$", run.log(), re.M))
        check(listed.get("foo_game") == env.game, f"the picker lists {listed}")

        # A second click opens a second dialog beside the first.
        run.command("settings open")
        shown = run.wait_for(r"\[vexo-e2e\] settings dialog shown after (\d+) ms, (\d+) programs", 2)
        built = run.wait_for(r"\[vexo-e2e\] settings entry returned after (\d+) ms", 2)
        run.command("settings count")
        count = run.wait_for(r"\[vexo-e2e\] settings dialogs open: (\d+)")[0]
        check(count == "2", f"{count} settings dialogs open after two clicks")
        for (ms, programs), ms_built, which in zip(shown, built, ("first", "second")):
            print(f"e2e: {which} settings dialog shown {ms} ms after the Tools entry (built and "
                  f"shown in {ms_built} ms, {programs} programs listed); an empty dialog of its "
                  f"size: {plain} ms")

        run.command("settings set template_edit Clip %NAME %Y")
        run.command("settings check naming_scene_radio")
        run.command("settings ok")
        run.command("settings cancel")  # the first dialog writes nothing
        path = os.path.join(env.config, "obs-studio", "plugin_config", "vexo-clips-plugin",
                            "vexo-clips-settings.json")
        with open(path, encoding="utf-8") as f:
            stored = json.load(f)
        check(stored.get("clips_filename_template") == "Clip %NAME %Y"
              and stored.get("clips_naming_mode") == 2, f"settings file holds {stored}")
        time.sleep(2)  # let the buffer fill
        got = run.save("save")
        expected = os.path.join(env.recordings, "Scene", "Clip Scene " + time.strftime("%Y") + ".mkv")
        check(got == expected, f"queued {got}, expected {expected}")
        mounted = mount_read_only(os.path.dirname(path))
        if mounted:
            unsaved = settings_not_saved(env, run, path, stored)
        else:
            print("e2e: skipped the failed settings save (a read-only bind mount needs root)")
        run.stop()
    except BaseException:
        run.kill()
        raise
    finally:
        if mounted:
            subprocess.run(["umount", os.path.dirname(path)], check=False)
    if unsaved:
        # The save at unload fails as well, and says so.
        check(len(unsaved.findall(run.log())) == 2, "no warning for the failed save at unload")
    probe(got)
    return [got]


def mount_read_only(folder):
    """Mounts `folder` over itself read-only (root only); whether that worked."""
    if subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode:
        return False
    if subprocess.run(["mount", "-o", "remount,bind,ro", folder, folder],
                      capture_output=True).returncode:
        subprocess.run(["umount", folder], check=False)
        return False
    return True


def settings_not_saved(env, run, path, stored):
    """OK with the settings folder read-only: once the dialog has closed, a box says where and
    why, and the log says so too. The warning's pattern."""
    warning = re.compile(r"\[vexo-clips-plugin\] could not save the settings to " +
                         re.escape(path) + r": Read-only file system$", re.M)
    run.command("settings open")
    run.wait_for(r"\[vexo-e2e\] settings dialog shown after (\d+) ms", 3)
    run.command("settings check popup_success_check")
    run.command("settings ok")
    run.wait_for(warning.pattern)
    deadline = time.time() + 20
    while not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Settings not saved"],
                             env=env.x_env(), capture_output=True, text=True).stdout.split():
        check(time.time() < deadline, "no box after a failed settings save")
        time.sleep(0.2)
    screenshot(env, "Settings not saved", "settings_not_saved.png")
    run.command("settings count")  # the two dialogs before this one counted 2
    count = run.wait_for(r"\[vexo-e2e\] settings dialogs open: (\d+)", 2)[1]
    check(count == "0", f"{count} settings dialogs still open behind the box")
    box = poll_until(run, "message-box", r"\[vexo-e2e\] (?:no )?message box(?: (.*))?$",
                     lambda found: any(found))
    expected = (f"Settings not saved: The settings could not be saved to {path} |  | "
                "Reason: Read-only file system |  | They stay in effect until OBS Studio quits.")
    box = [text for text in box if text]
    check(box == [expected], f"the box reads {box!r}, expected {expected!r}")
    with open(path, encoding="utf-8") as f:
        check(json.load(f) == stored, "the read-only settings file changed")
    return warning


def german_locale(env):
    """Environment for a run under de_DE.UTF-8 (a comma as decimal separator),
    with the locale built into the throw-away folder."""
    folder = os.path.join(env.root, "locales")
    target = os.path.join(folder, "de_DE.UTF-8")
    if not os.path.isdir(target):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", target],
                       capture_output=True)
    check(os.path.isdir(target), "localedef could not build de_DE.UTF-8")
    return {"LOCPATH": folder, "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8"}



def forget_dock_layout(env):
    """OBS Studio then starts as on a first start, without a saved dock layout."""
    path = os.path.join(env.config, "obs-studio", "global.ini")
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    write(path, "".join(line for line in lines if not line.startswith("DockState=")))


def queued_paths(env):
    with open(os.path.join(env.appdata, "vexo_clips", "queue.json"), encoding="utf-8") as f:
        return [c["path"] for c in json.load(f)["clips"]]


def decodes_cleanly(path):
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                         capture_output=True, text=True)
    check(out.returncode == 0 and not out.stderr.strip(),
          f"{path} does not decode cleanly: {out.stderr.strip()[:500]}")


def poll_until(run, command, pattern, accept, timeout=40):
    """Repeats `command` until what `pattern` finds in its log lines passes `accept`."""
    deadline = time.time() + timeout
    found = []
    while time.time() < deadline:
        found = run.ask(command, pattern)
        if accept(found):
            return found
        time.sleep(0.5)
    raise Failure(f"[{run.name}] {command}: still {found} after {timeout} s")


def render_stand_in(env):
    """A folder holding an ffmpeg whose renders never end (the pid of each is written to
    the returned file); every other call is the real ffmpeg's."""
    bin_dir = os.path.join(env.root, "render-ffmpeg")
    pids = os.path.join(env.root, "render-ffmpeg.pids")
    write(os.path.join(bin_dir, "ffmpeg"), f"""#!/bin/sh
case "$*" in *-filter_complex*) echo $$ >> '{pids}'; exec sleep 600;; esac
exec '{shutil.which("ffmpeg")}' "$@"
""")
    os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
    if os.path.exists(pids):
        os.remove(pids)
    return bin_dir, pids


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def run_pending_clips_dock(env):
    """The dock after two saves (first start, German locale), Skip, Open Trimmer,
    a save while the editor is open, closing the editor; then quitting while the
    editor renders."""
    env.profile("mp4", 5)
    env.settings({"clips_naming_mode": 2, "clips_save_to_folder": False,
                  "faststart_remux": True, "auto_update": False})
    queue = os.path.join(env.appdata, "vexo_clips", "queue.json")
    if os.path.exists(queue):
        os.remove(queue)
    forget_dock_layout(env)
    shots = os.path.join(env.root, "shots")
    os.makedirs(shots, exist_ok=True)
    bin_dir, render_pids = render_stand_in(env)
    renders = os.path.join(env.root, "renders")
    shutil.rmtree(renders, ignore_errors=True)
    os.makedirs(renders)
    target = os.path.join(renders, "render.mp4")
    layout = os.path.join(env.appdata, "vexo_clips", "editor_layout.bin")
    run = ObsRun(env, "dock", extra_env={
        **german_locale(env), "PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")})
    try:
        run.wait_for(r"\[vexo-e2e\] ready")
        time.sleep(4)  # let the buffer fill
        first = run.save("save")
        time.sleep(2)
        second = run.save("save")

        poll_until(run, "dock-state", r"\[vexo-e2e\] dock title: (.*)$",
                   lambda t: t == ["Vexo-Hub - Pending Clips: 2"])
        state = run.log()
        check(re.search(r"\[vexo-e2e\] dock visible: 1$", state, re.M),
              "the dock is hidden on a first start")
        check(re.search(r"\[vexo-e2e\] dock tiles: 2$", state, re.M), "not two tiles")
        check(re.search(r"\[vexo-e2e\] dock menu: Docks$", state, re.M),
              "no 'Vexo Trimmer' entry in the Docks menu")
        # Real pictures, not the "(no preview)" placeholder.
        dock_png = os.path.join(shots, "dock.png")
        poll_until(run, f"dock-grab {dock_png}", r"\[vexo-e2e\] tile \d colours: (\d+)$",
                   lambda c: len(c) == 2 and all(int(n) > 100 for n in c))
        if env.args.screenshot:
            shutil.copy(dock_png, env.args.screenshot)

        check(queued_paths(env) == [first, second], f"queue.json: {queued_paths(env)}")
        run.command("dock-click Skip")  # the first clip is the selected one
        check(queued_paths(env) == [second], f"after Skip queue.json holds {queued_paths(env)}")

        stdin = os.readlink(f"/proc/{run.proc.pid}/fd/0")
        run.command("dock-click Open Trimmer")
        editor_png = os.path.join(shots, "editor.png")
        poll_until(run, f"editor-grab {editor_png}", r"\[vexo-e2e\] editor: .* brightness (\d+)$",
                   lambda b: b and int(b[-1]) > 20)
        # The whole editor inside OBS Studio, under its theme, with a clip in the inspector.
        run.command("editor-select 0")
        time.sleep(1)
        screenshot(env, "Vexo Clips - ", "editor-in-obs.png")
        # A replay saved (and re-muxed) while the editor is open.
        time.sleep(2)
        third = run.save("save")
        check(os.readlink(f"/proc/{run.proc.pid}/fd/0") == stdin,
              f"OBS Studio's standard input changed from {stdin} while the editor was open")
        run.command("editor-close")
        poll_until(run, f"editor-grab {editor_png}", r"\[vexo-e2e\] editor: (none)$", bool)
        check(queued_paths(env) == [second, third],
              f"after closing the editor queue.json holds {queued_paths(env)}")

        # OBS Studio quits while the editor renders: OBS Studio 29 ends its event loop
        # without closing the editor, so the plugin must.
        check(os.path.exists(layout), "closing the editor saved no layout")
        os.remove(layout)
        run.command("dock-click Open Trimmer")
        poll_until(run, "editor-status", r"\[vexo-e2e\] editor status: (.*)$",
                   lambda s: s and s[-1].startswith("Imported"))
        run.command(f"editor-render {target}")
        poll_until(run, "editor-status", r"\[vexo-e2e\] editor status: (.*)$",
                   lambda s: s == ["Rendering project..."])
        deadline = time.time() + 20
        while time.time() < deadline and not (os.path.exists(render_pids)
                                              and open(render_pids).read().strip()):
            time.sleep(0.1)
        pids = [int(p) for p in open(render_pids).read().split()]
        temps = os.listdir(renders)
        check(len(pids) == 1 and alive(pids[0]) and len(temps) == 1
              and temps[0].startswith(".render.mp4."),
              f"the render did not start: ffmpeg {pids}, {renders} holds {temps}")
        run.stop()
    except BaseException:
        run.kill()
        raise
    finally:
        left_running = [p for p in (open(render_pids).read().split()
                                    if os.path.exists(render_pids) else []) if alive(int(p))]
        for pid in left_running:
            os.kill(int(pid), signal.SIGKILL)
    check(not left_running, f"the render's ffmpeg {left_running} outlived OBS Studio")
    check(not os.listdir(renders), f"left beside the render's target: {os.listdir(renders)}")
    check(os.path.exists(layout), "the editor's layout was not saved when OBS Studio quit")
    for path in (first, second, third):
        probe(path)
        decodes_cleanly(path)
    return [second, third]


def host_only_crash(env, error):
    """True when the core file of OBS Studio's crash shows no frame of ours."""
    cores = [os.path.join(env.root, f) for f in os.listdir(env.root)
             if f == "core" or f.startswith("core.")]
    if not cores:
        print(f"{error}; no core file to tell whose crash it was", file=sys.stderr)
        return False
    core = max(cores, key=os.path.getmtime)
    stack = subprocess.run(["gdb", "-batch", "-ex", "thread apply all bt", shutil.which("obs"),
                            core], capture_output=True, text=True, timeout=300).stdout
    for path in cores:
        os.remove(path)
    ours = [line for line in stack.splitlines() if "vexo" in line.lower()]
    if ours:
        print(f"{error}; frames of ours in its stack:\n" + "\n".join(ours), file=sys.stderr)
        return False
    return True


def retried_on_exit_crash(env, run):
    """Runs `run` again, from the same state, when OBS Studio crashed in its own
    shut-down (before any module is unloaded) and the crash's stack holds no
    frame of ours. A fault of the plugin fails at once."""
    def entries():
        found = set()
        for folder in (env.recordings, env.links):
            for parent, dirs, files in os.walk(folder):
                found.update(os.path.join(parent, name) for name in dirs + files)
        return found

    queue = os.path.join(env.appdata, "vexo_clips", "queue.json")
    before = open(queue, "rb").read() if os.path.exists(queue) else None
    existing = entries()
    try:
        return run(env)
    except ObsCrashedOnExit as e:
        if not host_only_crash(env, e):
            raise
        print(f"{e}; OBS Studio's own crash, running it once more", file=sys.stderr)
    # Deepest first, so folders are empty when their turn comes.
    for path in sorted(entries() - existing, key=len, reverse=True):
        if os.path.isdir(path):
            os.rmdir(path)
        else:
            os.remove(path)
    if before is None:
        if os.path.exists(queue):
            os.remove(queue)
    else:
        with open(queue, "wb") as f:
            f.write(before)
    return run(env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--window", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the throw-away folder")
    parser.add_argument("--screenshot", help="save the dock's screenshot here (docs/)")
    parser.add_argument("--only-settings", action="store_true",
                        help="run only the settings dialog scenario (while working on it)")
    parser.add_argument("--only-dock", action="store_true",
                        help="run only the pending-clips dock scenario (while working on it)")
    parser.add_argument("--only-hotkeys", action="store_true",
                        help="run only the hotkeys-from-profile scenario (while working on it)")
    parser.add_argument("--only-slow-faststart", action="store_true",
                        help="run only the slowed fast-start scenario (while working on it)")
    args = parser.parse_args()

    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print(f"FAIL: missing {', '.join(missing)} (run scripts/setup.sh)", file=sys.stderr)
        return 1

    root = tempfile.mkdtemp(prefix="vexo-e2e-")
    env = None
    try:
        env = Env(args, root)
        if args.only_slow_faststart:
            retried_on_exit_crash(env, run_slow_faststart)
            print("e2e: all checks passed")
            return 0
        if args.only_hotkeys:
            retried_on_exit_crash(env, run_hotkeys_from_profile)
            print("e2e: all checks passed")
            return 0
        if args.only_settings:
            retried_on_exit_crash(env, run_settings_dialog)
            print("e2e: all checks passed")
            return 0
        if args.only_dock:
            retried_on_exit_crash(env, run_pending_clips_dock)
            print("e2e: all checks passed")
            return 0
        queued = retried_on_exit_crash(env, run_named_by_programs_and_scene)
        queued += retried_on_exit_crash(env, run_alias_and_faststart)
        queued += retried_on_exit_crash(env, run_slow_faststart)
        queued += retried_on_exit_crash(env, run_advanced_two_audio_tracks)
        queued += retried_on_exit_crash(env, run_settings_dialog)
        queued += retried_on_exit_crash(env, run_hotkeys_from_profile)
        with open(os.path.join(env.appdata, "vexo_clips", "queue.json"), encoding="utf-8") as f:
            in_queue = [c["path"] for c in json.load(f)["clips"]]
        check(in_queue == queued, f"queue.json holds {in_queue}, expected {queued}")
        retried_on_exit_crash(env, run_pending_clips_dock)
        print("e2e: all checks passed")
        return 0
    except Failure as e:
        print(f"FAIL: {e}\n(files kept in {root})", file=sys.stderr)
        args.keep = True
        return 1
    finally:
        if env:
            env.close()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
