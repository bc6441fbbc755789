#!/usr/bin/env python3
"""Reads and edits what Ardour saved of Korvane Assistant in a session, and checks it.

Ardour keeps a VST3 plugin's state as a base64 chunk in the session file (the plugin's own text states and
parameter values inside the framework's key/value record) and an LV2 plugin's states in a state.ttl file
under the session's plugins folder, with the parameter values in the session file. Subcommands:

  idea PATH                      write the idea that the musician brings in as a Standard MIDI File
  set SESSION KEY=VALUE...       replace plugin states in a saved session, as if the plugin had saved them
  check-no-source SESSION        nothing imported yet, and no empty source stored
  check-imported SESSION IDEA SETTINGS
  check-restored SESSION IDEA SETTINGS LOCKS
  same SESSION_A SESSION_B       everything the plugin saved in A is in B

Only the standard library is used. A failed check prints FAIL lines and exits with status 1.
"""

import base64
import os
import re
import struct
import sys
import urllib.parse
import xml.etree.ElementTree as ElementTree

import parameter_table

# The input parameters' symbols, in index order.
SYMBOLS = [p.symbol for p in parameter_table.parameters() if not p.output]
# Every parameter's symbol, by its index.
ALL_SYMBOLS = [p.symbol for p in parameter_table.parameters()]
STATE_KEYS = ["source", "notes", "locks", "generate", "export", "action", "info", "view"]
PLUGIN_URI = "urn:korvane:assistant"
# The framework names host-readable states after the plugin and the others under its own prefix.
LV2_STATE_URIS = {key: (PLUGIN_URI + "#" + key if key in ("source", "info", "view") else "urn:distrho:" + key)
                  for key in STATE_KEYS}
SESSION_NAME = "korvane"

# The idea: A minor at 90 BPM, in beats (start, length, pitch, velocity), on channel 1.
IDEA_TEMPO = 90
IDEA_NOTES = [(0, 1, 69, 90), (1, 0.5, 72, 80), (1.5, 0.5, 76, 85), (2, 1, 74, 95), (3, 0.5, 72, 70),
              (3.5, 0.5, 71, 75), (4, 2, 69, 100), (6, 1, 64, 60)]


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, message):
        if not ok:
            self.count += 1
            print("FAIL", message)
        return ok

    def exit(self):
        sys.exit(1 if self.count else 0)


# ---- the idea as a Standard MIDI File ----

def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(data)


def write_idea(path):
    division = 480
    events = []
    for start, length, pitch, velocity in IDEA_NOTES:
        events.append((round(start * division), 1, bytes([0x90, pitch, velocity])))
        events.append((round((start + length) * division), 0, bytes([0x80, pitch, 0])))
    events.sort(key=lambda event: (event[0], event[1]))
    track = variable_length(0) + b"\xff\x51\x03" + (60000000 // IDEA_TEMPO).to_bytes(3, "big")
    track += variable_length(0) + b"\xff\x58\x04\x04\x02\x18\x08"
    now = 0
    for tick, _, data in events:
        track += variable_length(tick - now) + data
        now = tick
    track += variable_length(0) + b"\xff\x2f\x00"
    with open(path, "wb") as file:
        file.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        file.write(b"MTrk" + struct.pack(">I", len(track)) + track)


# ---- the framework's VST3 state inside Ardour's chunk ----

def split_vst3_chunk(chunk):
    """Ardour's chunk is a VST3 preset: header, data, then a list of (id, offset, size) entries."""
    if chunk[:4] != b"VST3":
        raise ValueError("not a VST3 preset chunk")
    list_offset = struct.unpack("<q", chunk[40:48])[0]
    if chunk[list_offset:list_offset + 4] != b"List":
        raise ValueError("VST3 chunk without its list")
    count = struct.unpack("<i", chunk[list_offset + 4:list_offset + 8])[0]
    entries = []
    for index in range(count):
        at = list_offset + 8 + index * 20
        entries.append((chunk[at:at + 4], *struct.unpack("<qq", chunk[at + 4:at + 20])))
    return entries


def component_state(chunk):
    for chunk_id, offset, size in split_vst3_chunk(chunk):
        if chunk_id == b"Comp":
            return chunk[offset:offset + size]
    raise ValueError("VST3 chunk without component state")


def parse_framework_state(data):
    """Program, states and parameters from the framework's NUL-separated key/value record."""
    fields = data.rstrip(b"\x00").rstrip(b"\xfe").rstrip(b"\x00").split(b"\x00")
    record = {"program": None, "states": {}, "params": {}}
    section = None
    index = 0
    while index < len(fields):
        field = fields[index].decode("utf-8")
        if field == "__dpf_program__":
            record["program"] = int(fields[index + 1])
            index += 2
        elif field in ("__dpf_state_begin__", "__dpf_parameters_begin__"):
            section = "states" if field == "__dpf_state_begin__" else "params"
            index += 1
        elif field in ("__dpf_state_end__", "__dpf_parameters_end__"):
            section = None
            index += 1
        elif section is not None:
            value = fields[index + 1].decode("utf-8")
            record[section][field] = value if section == "states" else float(value)
            index += 2
        else:
            raise ValueError("unexpected field %r in the plugin's state" % field)
    return record


def format_framework_state(record):
    fields = []
    if record["program"] is not None:
        fields += ["__dpf_program__", str(record["program"])]
    fields.append("__dpf_state_begin__")
    for key in sorted(record["states"]):
        fields += [key, record["states"][key]]
    fields += ["__dpf_state_end__", "__dpf_parameters_begin__"]
    for symbol, value in record["params"].items():
        fields += [symbol, ("%d" % value) if value == int(value) else repr(value)]
    fields.append("__dpf_parameters_end__")
    return b"\x00".join(field.encode("utf-8") for field in fields) + b"\x00\xfe\x00"


def build_vst3_chunk(old_chunk, component):
    """The same preset with a new component state; the other entries keep their bytes."""
    parts = []
    for chunk_id, offset, size in split_vst3_chunk(old_chunk):
        parts.append((chunk_id, component if chunk_id == b"Comp" else old_chunk[offset:offset + size]))
    body = bytearray(old_chunk[:48])
    entries = []
    for chunk_id, data in parts:
        entries.append((chunk_id, len(body), len(data)))
        body += data
    list_offset = len(body)
    body += b"List" + struct.pack("<i", len(entries))
    for chunk_id, offset, size in entries:
        body += chunk_id + struct.pack("<qq", offset, size)
    body[40:48] = struct.pack("<q", list_offset)
    return bytes(body)


# ---- LV2 state files ----

TURTLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "'": "'"}


def turtle_string(text, at):
    """Reads a string literal starting at text[at]; returns its value and the index after it."""
    quote = '"""' if text.startswith('"""', at) else '"'
    at += len(quote)
    value = []
    while not text.startswith(quote, at):
        if text[at] == "\\":
            value.append(TURTLE_ESCAPES[text[at + 1]])
            at += 2
        else:
            value.append(text[at])
            at += 1
    return "".join(value), at + len(quote)


def lv2_state_entries(text):
    """(key uri, value, start, end) of every state property; a path property's value is its IRI."""
    entries = []
    for match in re.finditer(r"<([^>]*)>\s+", text):
        uri = match.group(1)
        if uri not in LV2_STATE_URIS.values():
            continue
        at = match.end()
        if text[at] == "<":
            end = text.index(">", at) + 1
            value = text[at + 1:end - 1]
        else:
            value, end = turtle_string(text, at)
        entries.append((uri, value, at, end))
    return entries


def turtle_literal(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


# ---- a saved session ----

def plugin_node(root):
    for processor in root.iter("Processor"):
        if processor.get("name") == "Korvane Assistant":
            return processor
    raise ValueError("Korvane Assistant is not in the session")


class SavedSession:
    def __init__(self, directory):
        self.directory = directory
        self.path = os.path.join(directory, SESSION_NAME + ".ardour")
        with open(self.path, encoding="utf-8") as file:
            self.text = file.read()
        processor = plugin_node(ElementTree.fromstring(self.text))
        self.format = processor.get("type")
        # The host's own record of the parameter values, by the plugin's order.
        self.host = {}
        if self.format == "vst3":
            node = processor.find("vst3")
            ports = sorted((int(port.get("id")), float(port.get("value"))) for port in node.findall("Port"))
            self.host = {SYMBOLS[index]: value for index, (_, value) in enumerate(ports)}
            self.chunk_text = node.find("chunk").text.strip()
            record = parse_framework_state(component_state(base64.b64decode(self.chunk_text)))
            self.states = record["states"]
            self.params = record["params"]
            self.program = record["program"]
        else:
            node = processor.find("lv2")
            self.host = {port.get("symbol"): float(port.get("value")) for port in node.findall("Port")}
            self.state_path = os.path.join(directory, "plugins", processor.get("id"), node.get("state-dir"),
                                           "state.ttl")
            with open(self.state_path, encoding="utf-8") as file:
                self.state_text = file.read()
            uris = {uri: key for key, uri in LV2_STATE_URIS.items()}
            self.states = {uris[uri]: value for uri, value, _, _ in lv2_state_entries(self.state_text)}
            # A file outside the session is saved as a file URI.
            if self.states.get("source", "").startswith("file://"):
                self.states["source"] = urllib.parse.unquote(self.states["source"][len("file://"):])
            # An LV2 plugin's parameters are its control ports, which the host saves.
            self.params = dict(self.host)
            self.program = None

    def set_states(self, changes):
        if self.format == "vst3":
            chunk = base64.b64decode(self.chunk_text)
            record = parse_framework_state(component_state(chunk))
            record["states"].update(changes)
            new_chunk = build_vst3_chunk(chunk, format_framework_state(record))
            text = self.text.replace(self.chunk_text, base64.b64encode(new_chunk).decode("ascii"))
            with open(self.path, "w", encoding="utf-8") as file:
                file.write(text)
        else:
            def literal(key, value):
                return "<file://" + urllib.parse.quote(value) + ">" if key == "source" else turtle_literal(value)

            text = self.state_text
            present = set()
            for uri, _, start, end in reversed(lv2_state_entries(text)):
                key = next(key for key, known in LV2_STATE_URIS.items() if known == uri)
                present.add(key)
                if key in changes:
                    text = text[:start] + literal(key, changes[key]) + text[end:]
            # A state the plugin left out (an empty path is not saved) is added at the start of the node.
            node = text.index("state:state [") + len("state:state [")
            for key in sorted(set(changes) - present):
                text = text[:node] + "\n\t\t<%s> %s ;" % (LV2_STATE_URIS[key], literal(key, changes[key])) + text[node:]
            with open(self.state_path, "w", encoding="utf-8") as file:
                file.write(text)


# ---- notes texts ----

def parse_notes(text):
    """Header and note lines of a notes text; the text must be exactly that many lines."""
    lines = text.split("\n")
    header = lines[0].split(" ")
    count = int(header[3])
    if len(lines) < count + 2 or lines[count + 1] != "":
        raise ValueError("notes text with %d lines for %d notes" % (len(lines), count))
    return header, lines[1:count + 1]


def note_fields(line):
    start, length, pitch, velocity, channel, note_id, chord = line.split(" ")
    return float(start), float(length), int(pitch), int(velocity), int(channel), int(note_id), int(chord)


def check_idea_notes(failures, text):
    """The notes text holds the idea: tempo, 4/4, and every note with its time, pitch and velocity."""
    try:
        header, lines = parse_notes(text)
    except (ValueError, IndexError) as error:
        failures.check(False, "notes state is not a notes text (%s): %r" % (error, text))
        return
    # The file stores microseconds per quarter note, so the tempo comes back as 60e6 / 666666.
    tempo = 60e6 / (60000000 // IDEA_TEMPO)
    failures.check(abs(float(header[0]) - tempo) < 1e-6 and header[1:] == ["4", "4", str(len(IDEA_NOTES))],
                   "notes header %r instead of the idea's" % " ".join(header))
    notes = [note_fields(line) for line in lines]
    got = sorted((start, length, pitch, velocity, channel) for start, length, pitch, velocity, channel, _, _ in notes)
    want = sorted((float(start), float(length), pitch, velocity, 0) for start, length, pitch, velocity in IDEA_NOTES)
    failures.check(got == want, "notes %r instead of the idea %r" % (got, want))
    failures.check(sorted(note[5] for note in notes) == list(range(len(IDEA_NOTES))),
                   "note ids %r" % [note[5] for note in notes])


def read_settings(path):
    with open(path) as file:
        return {ALL_SYMBOLS[int(index)]: float(value) for index, value in (line.split() for line in file)}


def near(a, b):
    """Values pass through the host's normalised range and single-precision floats."""
    return abs(a - b) <= 1e-4 + 1e-5 * abs(b)


def check_settings(failures, session, settings):
    """Every input parameter, as the plugin saved it and as the host saved it."""
    for symbol, value in settings.items():
        for where, saved in (("plugin", session.params), ("host", session.host)):
            failures.check(symbol in saved and near(saved[symbol], value),
                           "%s saved by the %s is %r instead of %r" % (symbol, where, saved.get(symbol), value))


def info_fields(info):
    fields = info.split(" ", 9)
    return {"status": int(fields[0]), "dirty": int(fields[1]), "notes": int(fields[2]), "key": float(fields[4]),
            "scale": float(fields[5]), "tempo": float(fields[6]), "message": fields[9] if len(fields) > 9 else ""}


def check_source(failures, session, idea):
    source = session.states.get("source", "")
    failures.check(source == idea, "source state %r instead of %r" % (source, idea))


def check_no_source(session_dir):
    """Nothing imported yet: the source is empty. An empty LV2 path would come back as <>, the state file's
    own address, so it must not be stored at all."""
    failures = Failures()
    session = SavedSession(session_dir)
    failures.check(session.states.get("source", "") == "", "source state %r" % session.states.get("source"))
    if session.format == "lv2":
        failures.check(LV2_STATE_URIS["source"] not in session.state_text,
                       "an empty source is stored in the LV2 state, where it reads back as the state file")
    failures.exit()


def check_imported(session_dir, idea, settings_path):
    failures = Failures()
    session = SavedSession(session_dir)
    check_source(failures, session, idea)
    check_idea_notes(failures, session.states.get("notes", ""))
    settings = read_settings(settings_path)
    check_settings(failures, session, settings)
    info = info_fields(session.states["info"])
    failures.check(info["notes"] == len(IDEA_NOTES), "info counts %d notes" % info["notes"])
    failures.check(all(near(info[symbol], settings[symbol]) for symbol in ("key", "scale", "tempo")),
                   "the plugin holds key, scale and tempo %r" % ((info["key"], info["scale"], info["tempo"]),))
    failures.exit()


def check_restored(session_dir, idea, settings_path, locks):
    failures = Failures()
    session = SavedSession(session_dir)
    check_source(failures, session, idea)
    notes = session.states.get("notes", "")
    check_idea_notes(failures, notes)
    failures.check(session.states.get("locks") == locks, "locks state %r instead of %r" %
                   (session.states.get("locks"), locks))
    settings = read_settings(settings_path)
    check_settings(failures, session, settings)
    info = info_fields(session.states["info"])
    failures.check(info["status"] == 3 and info["dirty"] == 0, "the proposals were not rebuilt: info %r" %
                   session.states["info"])
    failures.check(all(near(info[symbol], settings[symbol]) for symbol in ("key", "scale", "tempo")),
                   "the plugin holds key, scale and tempo %r" % ((info["key"], info["scale"], info["tempo"]),))
    # The view: the idea, the locks, then the shown proposal, in which the locked notes are untouched.
    lock_ids = locks.split()
    view = session.states.get("view", "")
    head = notes + "LOCKS %d %s\nVIEW\n" % (len(lock_ids), locks)
    if failures.check(view.startswith(head), "view %r does not begin with the notes and the locks" % view):
        try:
            _, shown = parse_notes(view[len(head):])
        except (ValueError, IndexError) as error:
            failures.check(False, "the shown proposal is not a notes text (%s): %r" % (error, view[len(head):]))
            shown = []
        failures.check(len(shown) > 0, "no proposal shown")
        idea_lines = parse_notes(notes)[1] if notes else []
        for line in idea_lines:
            if line.split(" ")[5] in lock_ids:
                failures.check(line in shown, "locked note %r changed in the proposal %r" % (line, shown))
    failures.exit()


def compare(first_dir, second_dir):
    failures = Failures()
    first, second = SavedSession(first_dir), SavedSession(second_dir)
    for key in ("source", "notes", "locks", "view"):
        failures.check(first.states.get(key) == second.states.get(key),
                       "state %s changed from %r to %r" % (key, first.states.get(key), second.states.get(key)))
    # Which of the restore's two rebuilds (recover, generate) finishes last decides the message.
    first_info, second_info = (session.states.get("info", "").split(" ", 9)[:9] for session in (first, second))
    failures.check(first_info == second_info, "info changed from %r to %r" % (first_info, second_info))
    for name, a, b in (("plugin", first.params, second.params), ("host", first.host, second.host)):
        failures.check(a == b, "parameters saved by the %s changed from %r to %r" % (name, a, b))
    failures.check(first.program == second.program, "program changed")
    failures.exit()


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "idea" and len(argv) == 3:
        write_idea(argv[2])
    elif command == "set" and len(argv) >= 4:
        SavedSession(argv[2]).set_states(dict(change.split("=", 1) for change in argv[3:]))
    elif command == "check-no-source" and len(argv) == 3:
        check_no_source(argv[2])
    elif command == "check-imported" and len(argv) == 5:
        check_imported(argv[2], argv[3], argv[4])
    elif command == "check-restored" and len(argv) == 6:
        check_restored(argv[2], argv[3], argv[4], argv[5])
    elif command == "same" and len(argv) == 4:
        compare(argv[2], argv[3])
    else:
        print(__doc__)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
