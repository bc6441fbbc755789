#!/usr/bin/env python3
"""Checks what Ardour recorded from Korvane Assistant's MIDI output against what `korvane generate` writes.

  notes-text PATH
      the idea of session_state.py in the plugin's notes text format, as a saved "notes" state holds it
  compare KORVANE IDEA RECORDED WORK_DIR
      RECORDED is what follow_session.lua's record step wrote: the generation settings, the tempo, the rolls and
      the recorded notes. `korvane generate` writes the proposals for the same idea and settings into WORK_DIR;
      every roll must hold the notes of 1-cercana.mid at the song positions the follow rule names: a note at
      phrase beat b sounds at every song beat s with s modulo L = b, L being the phrase's length rounded up to
      whole 4/4 bars. The file keeps times at 960 ticks per beat (25 frames here), the plugin plays the phrase's
      own times: positions are taken from the phrase that `korvane generate --print` shows, which must be the
      file's notes at the file's resolution.
  release-session SESSION
      turns a session saved by this build into what the release before MIDI out saves, as observed with that
      release in Ardour 7.3: no "Salida MIDI" and "Seguir DAW" controls, values or automation lists, and an output
      map that has no MIDI output
  same-audio BEFORE AFTER
      the two renders (a "render" line of paths in each file) hold the same samples.

Ardour keeps recorded MIDI at 1920 ticks per beat (12.5 frames at 120 BPM and 48 kHz) and turns a frame into the
tick at or before it in some places and the nearest tick in others. A position is "within one frame" when the
recorded tick is one of the ticks around the frames one either side of the expected frame. Only the standard library is used. A failed check prints FAIL and exits with 1.
"""

import base64
import math
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import parameter_table
import session_state

TICKS_PER_BEAT = 1920
BEATS_PER_BAR = 4


def notes_text():
    lines = ["%g 4 4 %d" % (session_state.IDEA_TEMPO, len(session_state.IDEA_NOTES))]
    for index, (start, length, pitch, velocity) in enumerate(session_state.IDEA_NOTES):
        lines.append("%g %g %d %d 0 %d 0" % (start, length, pitch, velocity, index))
    return "\n".join(lines) + "\n"


# ---- Standard MIDI Files, as far as the export writes them ----

def read_variable(data, at):
    value = 0
    while True:
        byte = data[at]
        at += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, at


def printed_phrase(output, title):
    """(start beat, length in beats, channel, pitch, velocity) of the phrase `korvane generate --print` shows
    under a tab's title, in start order."""
    lines = output.split("\n")
    at = lines.index(title) + 1
    count = int(lines[at].split()[3])
    notes = []
    for line in lines[at + 1:at + 1 + count]:
        start, length, pitch, velocity, channel = line.split()[:5]
        notes.append((float(start), float(length), int(channel), int(pitch), int(velocity)))
    return sorted(notes)


def midi_notes(path):
    """(start beat, length in beats, channel, pitch, velocity) of every note, in start order, and the file's
    ticks per beat."""
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"MThd", path
    division = struct.unpack(">H", data[12:14])[0]
    at = 8 + struct.unpack(">I", data[4:8])[0]
    notes = []
    while at < len(data):
        kind, size = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        track, at = data[at + 8:at + 8 + size], at + 8 + size
        if kind != b"MTrk":
            continue
        position, cursor, status, sounding = 0, 0, 0, {}
        while cursor < len(track):
            delta, cursor = read_variable(track, cursor)
            position += delta
            if track[cursor] & 0x80:
                status = track[cursor]
                cursor += 1
            if status == 0xFF:
                cursor += 1
                length, cursor = read_variable(track, cursor)
                cursor += length
            elif status in (0xF0, 0xF7):
                length, cursor = read_variable(track, cursor)
                cursor += length
            else:
                kind_bits, channel = status & 0xF0, status & 0x0F
                size = 1 if kind_bits in (0xC0, 0xD0) else 2
                values = track[cursor:cursor + size]
                cursor += size
                if kind_bits == 0x90 and values[1] > 0:
                    sounding.setdefault((channel, values[0]), []).append((position, values[1]))
                elif kind_bits in (0x80, 0x90):
                    start, velocity = sounding[(channel, values[0])].pop(0)
                    notes.append((start / division, (position - start) / division, channel, values[0], velocity))
    return sorted(notes), division


# ---- the recording ----

def read_recording(path):
    recording = {"params": {}, "rolls": [], "takes": {}}
    with open(path) as file:
        for line in file:
            fields = line.split()
            if fields[0] == "param":
                recording["params"][int(fields[1])] = float(fields[2])
            elif fields[0] == "tempo":
                recording["tempo"] = float(fields[1])
            elif fields[0] == "rate":
                recording["rate"] = int(fields[1])
            elif fields[0] == "roll":
                recording["rolls"].append((int(fields[1]), float(fields[2]), float(fields[3])))
            elif fields[0] == "take":
                roll, start, length, channel, pitch, velocity = map(int, fields[1:])
                recording["takes"].setdefault(roll, []).append((start, length, channel, pitch, velocity))
    return recording


def korvane_options(params):
    symbols = [p.symbol for p in parameter_table.parameters()]
    options = []
    for index in sorted(params):
        options += ["--" + symbols[index], "%.9g" % params[index]]
    return options


def expected_roll(proposal, loop_beats, start, beats):
    """The proposal's notes a roll from song beat `start` for `beats` beats plays: (song beat, note) pairs."""
    notes = []
    first = math.floor(start / loop_beats) - 1
    for cycle in range(first, first + int(beats / loop_beats) + 3):
        for note in proposal:
            position = note[0] + cycle * loop_beats
            if start <= position < start + beats:
                notes.append((position, note))
    return sorted(notes, key=lambda pair: (pair[0], pair[1][3]))


def compare(korvane, idea, recorded_path, work):
    failures = session_state.Failures()
    recording = read_recording(recorded_path)
    failures.check(recording.get("tempo") == 120, "the session's tempo is %s, not 120" % recording.get("tempo"))
    out = os.path.join(work, "expected")
    command = [korvane, "generate", idea, "-o", out, "--print"] + korvane_options(recording["params"])
    result = subprocess.run(command, capture_output=True, text=True)
    if not failures.check(result.returncode == 0, "korvane generate: %s%s" % (result.stdout, result.stderr)):
        failures.exit()
    # The plugin plays the phrase's own times; the file holds them rounded to its ticks, so the positions come
    # from the printed phrase, checked against the file at the file's resolution.
    proposal = printed_phrase(result.stdout, "1 / CERCANA")
    written, division = midi_notes(os.path.join(out, "1-cercana.mid"))
    failures.check(len(written) == len(proposal), "1-cercana.mid holds %d notes, the printed phrase %d" %
                   (len(written), len(proposal)))
    for exact, rounded in zip(proposal, written):
        same = exact[2:] == rounded[2:] and all(abs(a - b) <= 0.5 / division for a, b in zip(exact[:2], rounded[:2]))
        failures.check(same, "1-cercana.mid has %s where the phrase has %s" % (rounded, exact))
    end = max(start + length for start, length, _, _, _ in proposal)
    loop_beats = math.ceil(end / BEATS_PER_BAR - 1e-9) * BEATS_PER_BAR
    frames_per_beat = recording["rate"] * 60 / recording["tempo"]
    frames_per_tick = frames_per_beat / TICKS_PER_BEAT

    def within_one_frame(tick, beat):
        frame = beat * frames_per_beat
        return math.floor((frame - 1) / frames_per_tick) <= tick <= math.ceil((frame + 1) / frames_per_tick)

    print("proposal 1 / CERCANA: %d notes, last ending at beat %g, L = %g beats" % (len(proposal), end,
                                                                                    loop_beats))
    for roll, start, beats in recording["rolls"]:
        expected = expected_roll(proposal, loop_beats, start, beats)
        # The take ends when the transport stops, a little after the wanted beats.
        taken = [note for note in recording["takes"].get(roll, []) if note[0] < (start + beats) * TICKS_PER_BEAT]
        print("roll %d from beat %g for %g beats: %d notes recorded, %d expected" % (roll, start, beats,
                                                                                     len(taken), len(expected)))
        failures.check(len(taken) == len(expected), "roll %d: %d notes recorded instead of %d" %
                       (roll, len(taken), len(expected)))
        worst_start = worst_end = 0.0
        print("  song beat  pitch vel ch | recorded frame  expected frame  diff | end diff")
        for (position, note), got in zip(expected, sorted(taken, key=lambda n: (n[0], n[3]))):
            want_frame = position * frames_per_beat
            got_frame = got[0] * frames_per_tick
            start_diff = got_frame - want_frame
            end_diff = 0.0
            ends_inside = position + note[1] <= start + beats
            if ends_inside:
                end_diff = (got[0] + got[1]) * frames_per_tick - (position + note[1]) * frames_per_beat
            worst_start = max(worst_start, abs(start_diff))
            worst_end = max(worst_end, abs(end_diff))
            print("  %9.4f  %5d %3d %2d | %14.1f  %14.1f  %+5.1f | %+5.1f%s" %
                  (position, note[3], note[4], note[2] + 1, got_frame, want_frame, start_diff, end_diff,
                   "" if ends_inside else " (cut by the stop)"))
            same_note = (got[2], got[3], got[4]) == (note[2], note[3], note[4])
            failures.check(same_note, "roll %d beat %g: recorded channel %d pitch %d velocity %d instead of "
                           "channel %d pitch %d velocity %d" % ((roll, position) + got[2:] + note[2:]))
            failures.check(within_one_frame(got[0], position), "roll %d beat %g pitch %d: starts %+.1f frames off"
                           % (roll, position, note[3], start_diff))
            failures.check(not ends_inside or within_one_frame(got[0] + got[1], position + note[1]),
                           "roll %d beat %g pitch %d: ends %+.1f frames off" % (roll, position, note[3], end_diff))
        print("roll %d: largest difference %.1f frames at the starts, %.1f at the ends (one tick is %.1f frames)" %
              (roll, worst_start, worst_end, frames_per_tick))
    failures.exit()


# ---- a session of the release before MIDI out ----

NEW_NAMES = ("Salida MIDI", "Seguir DAW")
NEW_SYMBOLS = ("midiout", "follow")
RELEASE_INPUTS = 18


def make_release_session(directory):
    path = os.path.join(directory, session_state.SESSION_NAME + ".ardour")
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("\n")
    processor = session_state.plugin_node(ElementTree.fromstring("\n".join(lines)))
    numbers = [c.get("parameter") for c in processor.findall("Controllable") if c.get("name") in NEW_NAMES]
    first = next(i for i, line in enumerate(lines)
                 if "<Processor " in line and 'name="Korvane Assistant"' in line)
    last = next(i for i in range(first, len(lines)) if "</Processor>" in lines[i])
    kept, vst3_ports, output_map = [], 0, False
    for index, line in enumerate(lines):
        inside = first < index < last
        output_map = (output_map or "<OutputMap-0>" in line) and "</OutputMap-0>" not in line
        if inside and (any('automation-id="parameter-%s"' % n in line for n in numbers) or
                       any('<Controllable name="%s"' % name in line for name in NEW_NAMES) or
                       any('<Port symbol="%s"' % symbol in line for symbol in NEW_SYMBOLS) or
                       (output_map and '<Channelmap type="midi"' in line)):
            continue
        if inside and re.match(r'\s*<Port id="\d+" value=', line):
            vst3_ports += 1  # the host's record of a VST3 plugin's inputs, in the plugin's order
            if vst3_ports > RELEASE_INPUTS:
                continue
        if inside and line.strip().startswith("<chunk>"):
            chunk = base64.b64decode(line.strip()[len("<chunk>"):-len("</chunk>")])
            record = session_state.parse_framework_state(session_state.component_state(chunk))
            for symbol in NEW_SYMBOLS:
                record["params"].pop(symbol, None)
            chunk = session_state.build_vst3_chunk(chunk, session_state.format_framework_state(record))
            line = line[:line.index("<chunk>")] + "<chunk>" + base64.b64encode(chunk).decode("ascii") + "</chunk>"
        kept.append(line)
    with open(path, "w", encoding="utf-8") as file:
        file.write("\n".join(kept))
    print("release session: removed %d lines of the plugin's MIDI output and switches" % (len(lines) - len(kept)))


# ---- renders ----

def wav_samples(path):
    with open(path, "rb") as file:
        data = file.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at, fmt = 12, None
    while at < len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if kind == b"fmt ":
            fmt = body
        elif kind == b"data":
            code, _, _, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
            if code == 0xFFFE:  # extensible: the sample format is the first field of its sub-format
                code = struct.unpack("<H", fmt[24:26])[0]
            if bits == 32 and code == 3:
                return struct.unpack("<%df" % (len(body) // 4), body)
            if bits == 16:
                return [v / 32768 for v in struct.unpack("<%dh" % (len(body) // 2), body)]
            if bits == 24:
                return [int.from_bytes(body[i:i + 3], "little", signed=True) / 8388608
                        for i in range(0, len(body) - 2, 3)]
            if bits == 32:
                return [v / 2147483648 for v in struct.unpack("<%di" % (len(body) // 4), body)]
            raise ValueError("%s: %d-bit samples of format %d" % (path, bits, code))
        at += 8 + size + (size & 1)
    raise ValueError("%s: no data" % path)


def render_paths(path):
    with open(path) as file:
        for line in file:
            if line.startswith("render "):
                return line.split()[1:]
    return []


def same_audio(before_path, after_path):
    failures = session_state.Failures()
    before, after = render_paths(before_path), render_paths(after_path)
    failures.check(len(before) == 2 and len(after) == 2, "renders: %s and %s" % (before, after))
    for first, second in zip(before, after):
        a, b = wav_samples(first), wav_samples(second)
        peak = max((abs(v) for v in a), default=0)
        difference = max((abs(x - y) for x, y in zip(a, b)), default=0)
        print("render %s: %d samples, peak %.4f; reopened: %d samples, largest difference %.3g" %
              (os.path.basename(first), len(a), peak, len(b), difference))
        failures.check(peak > 0.01, "the render before is silent")
        failures.check(len(a) == len(b) and difference <= 1e-6, "the reopened session sounds different")
    failures.exit()


def main(argv):
    if len(argv) == 3 and argv[1] == "notes-text":
        with open(argv[2], "w") as file:
            file.write(notes_text())
    elif len(argv) == 6 and argv[1] == "compare":
        compare(*argv[2:])
    elif len(argv) == 3 and argv[1] == "release-session":
        make_release_session(argv[2])
    elif len(argv) == 4 and argv[1] == "same-audio":
        same_audio(argv[2], argv[3])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
