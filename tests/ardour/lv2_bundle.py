#!/usr/bin/env python3
"""Validates the LV2 bundle of Korvane Assistant with Debian's LV2 tools.

  lv2_bundle.py BUNDLE WORK_DIR

lv2_validate (lv2-dev) checks every Turtle file of the bundle against the LV2 schemas; sordi (sordi)
turns them into triples that are checked against the plugin's declaration: an instrument with two audio
outputs, MIDI input, the 24 parameters in order, its states, its editor and its programs as presets that set
the intention alone; lv2ls and lv2info (lilv-utils) must find and describe it from its bundle alone.
The binaries the manifest names must load with every symbol resolved and export the entry points a host looks
for in them (the editor's too, or hosts fall back to generic controls), and the bundle may hold nothing else.
"""

import os
import re
import shutil
import subprocess
import sys

import parameter_table

PLUGIN = "urn:korvane:assistant"
LV2 = "http://lv2plug.in/ns/lv2core#"
ATOM = "http://lv2plug.in/ns/ext/atom#"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
PSET = "http://lv2plug.in/ns/ext/presets#"
UI = "http://lv2plug.in/ns/extensions/ui#"
PATCH = "http://lv2plug.in/ns/ext/patch#"

# symbol, name, minimum, maximum, default, integer, toggled, output
PARAMETERS = [(p.symbol, p.name, p.minimum, p.maximum, p.default, p.integer, p.toggled, p.output)
              for p in parameter_table.parameters()]
PROGRAMS = ["Sencilla", "Ritmica", "Suave", "Tensa"]

# The framework declares extensions of its own and of other hosts whose vocabularies are not part of the LV2
# schemas that Debian installs; lv2_validate reports them as undefined. Nothing else may be reported.
FOREIGN_VOCABULARIES = ("http://moddevices.com/ns/mod#", "http://kxstudio.sf.net/ns/lv2ext/")

failures = 0


def check(ok, message):
    global failures
    if not ok:
        failures += 1
        print("FAIL", message)
    return ok


def run(command, env=None):
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    return result.returncode, result.stdout + result.stderr


def validate(files):
    # It exits with 1 whenever it reports something, so only the reports count.
    _, output = run(["lv2_validate"] + files)
    reports = re.split(r"\n(?=(?:error|warning): )", output)
    count = 0
    for report in reports:
        if not report.startswith(("error: ", "warning: ")):
            continue
        count += 1
        check(any(vocabulary in report for vocabulary in FOREIGN_VOCABULARIES), "lv2_validate: " + report.strip())
    summary = re.search(r"Found (\d+) errors", output)
    check(summary is None or int(summary.group(1)) <= count, "lv2_validate found errors it did not print")
    check("Failed to" not in output and "failed to" not in output, "lv2_validate could not read the bundle:\n" +
          output)


TERM = r'(<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:\^\^<[^>]*>|@\S+)?)'
TRIPLE = re.compile(r"^%s %s %s \.$" % (TERM, TERM, TERM))


def term_value(term):
    if term.startswith("<"):
        return term[1:-1]
    if term.startswith('"'):
        literal = term[1:term.rindex('"')]
        return literal.encode("utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")
    return term


def triples(path):
    code, output = run(["sordi", "-o", "ntriples", path, "file://" + path])
    check(code == 0, "sordi could not read %s" % path)
    graph = []
    prefix = os.path.basename(path) + ":"
    for line in output.splitlines():
        match = TRIPLE.match(line)
        if match:
            # Blank nodes are named per file.
            graph.append(tuple(prefix + term if term.startswith("_:") else term_value(term)
                               for term in match.groups()))
    return graph


def objects(graph, subject, predicate):
    return [o for s, p, o in graph if s == subject and p == predicate]


def number(text):
    return float(text)


def check_plugin(graph):
    types = objects(graph, PLUGIN, RDF_TYPE)
    check(LV2 + "InstrumentPlugin" in types, "not declared an instrument: %r" % types)
    binaries = objects(graph, PLUGIN, LV2 + "binary")
    check(len(binaries) == 1 and os.path.isfile(binaries[0].replace("file://", "")),
          "plugin binary %r missing" % binaries)
    check("http://lv2plug.in/ns/ext/state#interface" in objects(graph, PLUGIN, LV2 + "extensionData"),
          "no state interface")
    check(objects(graph, PLUGIN, PATCH + "writable") == [PLUGIN + "#source"], "the source state is not writable")
    check(objects(graph, PLUGIN + "#source", "http://www.w3.org/2000/01/rdf-schema#range") == [ATOM + "Path"],
          "the source state is not a file path")
    uis = objects(graph, PLUGIN, UI + "ui")
    check(len(uis) == 1 and UI + "X11UI" in objects(graph, uis[0] if uis else "", RDF_TYPE), "no X11 editor")

    ports = {}
    for port in objects(graph, PLUGIN, LV2 + "port"):
        index = int(objects(graph, port, LV2 + "index")[0])
        ports[index] = port
    check(sorted(ports) == list(range(len(ports))), "port indexes %r" % sorted(ports))
    kinds = [set(objects(graph, ports[i], RDF_TYPE)) for i in sorted(ports)]
    audio_out = [i for i, kind in enumerate(kinds) if {LV2 + "AudioPort", LV2 + "OutputPort"} <= kind]
    audio_in = [i for i, kind in enumerate(kinds) if {LV2 + "AudioPort", LV2 + "InputPort"} <= kind]
    check(len(audio_out) == 2 and not audio_in, "audio ports: %d out, %d in" % (len(audio_out), len(audio_in)))
    midi_in = [i for i, kind in enumerate(kinds) if {ATOM + "AtomPort", LV2 + "InputPort"} <= kind and
               "http://lv2plug.in/ns/ext/midi#MidiEvent" in objects(graph, ports[i], ATOM + "supports")]
    check(len(midi_in) == 1, "no MIDI input")

    controls = [ports[i] for i in sorted(ports) if LV2 + "ControlPort" in kinds[i]]
    check(len(controls) == len(PARAMETERS), "%d control ports" % len(controls))
    for port, (symbol, name, low, high, default, integer, toggled, output) in zip(controls, PARAMETERS):
        got_symbol = objects(graph, port, LV2 + "symbol")
        check(got_symbol == [symbol], "control %r instead of %s" % (got_symbol, symbol))
        check(objects(graph, port, LV2 + "name") == [name], "%s: name %r" % (symbol, objects(graph, port, LV2 + "name")))
        # Outputs have no default.
        keys = ("minimum", "maximum") if output else ("minimum", "maximum", "default")
        ranges = [[number(v) for v in objects(graph, port, LV2 + key)] for key in keys]
        check(ranges == [[low], [high], [default]][:len(keys)], "%s: range %r" % (symbol, ranges))
        properties = objects(graph, port, LV2 + "portProperty")
        check((LV2 + "integer" in properties) == integer, "%s: integer %r" % (symbol, properties))
        check((LV2 + "toggled" in properties) == toggled, "%s: toggled %r" % (symbol, properties))
        direction = LV2 + ("OutputPort" if output else "InputPort")
        check(direction in objects(graph, port, RDF_TYPE), "%s: not an %s" % (symbol, direction))


# Loads a binary as a host does, in a child process so that a crash in it is a failure and not the checker's end.
LOAD = """
import ctypes, os, sys
library = ctypes.CDLL(sys.argv[1], mode=os.RTLD_NOW)  # every symbol resolved at once, not when first called
for symbol in sys.argv[2:]:
    getattr(library, symbol)
"""


def check_binaries(bundle, manifest):
    entries = {}
    for subject, predicate, value in manifest:
        if predicate == LV2 + "binary":
            entries.setdefault(value, []).append("lv2_descriptor")
        elif predicate == UI + "binary":
            entries.setdefault(value, []).append("lv2ui_descriptor")
    check(any("lv2ui_descriptor" in symbols for symbols in entries.values()), "the manifest names no editor binary")
    for uri, symbols in sorted(entries.items()):
        path = uri.replace("file://", "")
        if not check(os.path.isfile(path), "%s named by the manifest is missing" % path):
            continue
        code, output = run([sys.executable, "-c", LOAD, path] + symbols)
        check(code == 0, "%s does not load with every symbol resolved or lacks %s:\n%s" %
              (os.path.basename(path), " and ".join(symbols), output.strip().splitlines()[-1:] or "crashed"))

    # A file nothing names is dead weight at best, and a stale half of an older build at worst.
    named = {os.path.realpath(value.replace("file://", "")) for _, predicate, value in manifest
             if predicate in (LV2 + "binary", UI + "binary", "http://www.w3.org/2000/01/rdf-schema#seeAlso")}
    named.add(os.path.realpath(os.path.join(bundle, "manifest.ttl")))
    unnamed = sorted(name for name in os.listdir(bundle) if os.path.realpath(os.path.join(bundle, name)) not in named)
    check(not unnamed, "the bundle holds files the manifest does not name: %r" % unnamed)


def check_presets(manifest, presets):
    names = {}
    for subject, predicate, value in manifest:
        if predicate == RDF_TYPE and value == PSET + "Preset":
            check(objects(manifest, subject, LV2 + "appliesTo") == [PLUGIN], "%s applies elsewhere" % subject)
            names[subject] = objects(manifest, subject, RDFS_LABEL)
    ordered = [names[uri] for uri in sorted(names)]
    check(ordered == [[name] for name in PROGRAMS], "presets %r" % ordered)
    # A program sets the intention alone; a preset holding anything else would undo the user's work.
    for index, uri in enumerate(sorted(names)):
        check(not objects(presets, uri, "http://lv2plug.in/ns/ext/state#state"), "%s holds states" % uri)
        ports = objects(presets, uri, LV2 + "port")
        values = [(objects(presets, port, LV2 + "symbol"), objects(presets, port, PSET + "value")) for port in ports]
        check(len(values) == 1 and values[0][0] == ["style"] and [number(v) for v in values[0][1]] == [index],
              "%s sets %r instead of the intention %d" % (uri, values, index))


def check_lilv(bundle, work):
    plugins = os.path.join(work, "lv2")
    shutil.rmtree(plugins, ignore_errors=True)
    os.makedirs(plugins)
    os.symlink(os.path.abspath(bundle), os.path.join(plugins, os.path.basename(bundle)))
    env = dict(os.environ, LV2_PATH=plugins + ":/usr/lib/lv2")
    code, output = run(["lv2ls"], env)
    check(code == 0 and PLUGIN in output.split(), "lv2ls does not list %s:\n%s" % (PLUGIN, output))
    code, output = run(["lv2info", PLUGIN], env)
    check(code == 0, "lv2info failed:\n" + output)
    check(re.search(r"Class:\s+Instrument", output) is not None, "lv2info does not show an instrument")
    presets = re.search(r"Presets:[ \t]*\n((?:[ \t]+\S.*\n)+)", output)
    listed = sorted(line.strip() for line in presets.group(1).splitlines()) if presets else []
    check(listed == sorted(PROGRAMS), "lv2info lists presets %r" % listed)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        sys.exit(2)
    bundle, work = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    os.makedirs(work, exist_ok=True)
    files = [os.path.join(bundle, name) for name in sorted(os.listdir(bundle)) if name.endswith(".ttl")]
    check(len(files) >= 3, "bundle has Turtle files %r" % files)
    validate(files)
    graph = []
    for path in files:
        graph += triples(path)
    check_plugin(graph)
    manifest = triples(os.path.join(bundle, "manifest.ttl"))
    check_binaries(bundle, manifest)
    check_presets(manifest, triples(os.path.join(bundle, "presets.ttl")))
    check_lilv(bundle, work)
    print("lv2 bundle ok" if failures == 0 else "lv2 bundle: %d failed" % failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main(sys.argv)
