-- The plugin playing its proposal inside an Ardour song: its MIDI output recorded on a second MIDI track while
-- Ardour's transport rolls. One step per process (reopening a session in the same Lua process crashes Ardour 7.3).
-- Run by ardour7-lua:
--   follow_session.lua create <session-dir> <vst3|lv2>
--       new session (120 BPM, 4/4): a MIDI track played by the plugin with "Salida MIDI", "Seguir DAW",
--       "Repetir" on, some swing and the first proposal shown, and a MIDI track "Toma" fed by the plugin track's MIDI output;
--       saves.
--   follow_session.lua record <session-dir> <vst3|lv2> <out-file> <beats> <start beat> <beats>...
--       reopens (the idea arrives through the saved "notes" state), waits for the proposals, then records one take
--       per pair of arguments: the transport rolls from <start beat> for <beats> beats. Writes the generation
--       settings ("param" lines) and every recorded note ("take" lines, song positions in ticks) to <out-file>.
--   follow_session.lua old-create <session-dir> <vst3|lv2> <expectation-file>
--       with a release that predates MIDI out: a MIDI track played by the plugin, a clip rendered through it;
--       writes the parameter values and the render's paths ("param", "render" lines); saves.
--   follow_session.lua old-reopen <session-dir> <vst3|lv2> <expectation-file> <out-file>
--       reopens that session with this build: the plugin's parameters as saved, both new switches off, the
--       track's outputs as saved; renders the clip again ("render" line); with "Salida MIDI" on, records what the
--       plugin track's MIDI output gives before and after resetting the plugin's pins ("outputs", "notes" lines).
-- Everything goes to stderr; a line starting with "FAIL" names a failed check, and the exit status is 1.

local phase, sessionDir, format = arg[1], arg[2], arg[3]
local sessionName = "korvane" -- the name session_state.py looks for
local pluginType = format == "lv2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3

local failures = 0
local function say(...)
    local parts = {}
    for i = 1, select("#", ...) do
        parts[#parts + 1] = tostring(select(i, ...))
    end
    io.stderr:write(table.concat(parts, " ") .. "\n")
end
local function check(ok, ...)
    if not ok then
        failures = failures + 1
        say("FAIL", ...)
    end
    return ok
end
local function finish()
    close_session()
    say(phase .. ":", failures == 0 and "ok" or (failures .. " failed"))
    os.exit(failures == 0 and 0 or 1)
end

-- Parameter indexes as the host counts them (every control port, in the plugin's order).
local SWING, SOUND, LEVEL, VARIATION, PLAY, LOOP, BYPASS = 4, 11, 12, 13, 14, 15, 17
local STATUS = 19
local MIDIOUT, FOLLOW = 22, 23
local GENERATION_SETTINGS = 11 -- key .. tempo, the settings `korvane generate` takes
local OLD_INPUTS = 18 -- the release before MIDI out: 18 inputs, then 4 outputs

local function pluginInsert()
    for route in Session:get_tracks():iter() do
        local processor = route:nth_plugin(0)
        if not processor:isnil() and processor:name() == "Korvane Assistant" then
            return route, processor:to_insert()
        end
    end
    return nil, nil
end

local function trackNamed(name)
    local route = Session:route_by_name(name)
    return not route:isnil() and route or nil
end

local function get(insert, which)
    local value = ARDOUR.LuaAPI.get_plugin_insert_param(insert, which, false)
    return value
end
local function set(insert, which, value)
    check(ARDOUR.LuaAPI.set_plugin_insert_param(insert, which, value), "could not set parameter", which)
end
local function near(a, b)
    return math.abs(a - b) <= 1e-4 + 1e-5 * math.abs(b)
end

local function settle()
    ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
    ARDOUR.LuaAPI.usleep(100000)
    ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end

local function waitForStatus(insert, wanted, seconds)
    local status
    local deadline = ARDOUR.LuaAPI.monotonic_time() + seconds * 1000000
    while ARDOUR.LuaAPI.monotonic_time() < deadline do
        ARDOUR.LuaAPI.wait_for_process_callback(2, 1000)
        status = get(insert, STATUS)
        if status == wanted then
            settle()
            return true
        end
        ARDOUR.LuaAPI.usleep(50000)
    end
    return check(false, "plugin status stayed", status, "waiting for", wanted)
end

local function newMidiTrack(name, outputs)
    local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), outputs, true,
                                          ARDOUR.PluginInfo(), nil, nil, 1, name,
                                          ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    return tracks:front()
end

local function addPlugin(route)
    local processor = ARDOUR.LuaAPI.new_plugin(Session, "Korvane Assistant", pluginType, "")
    if not check(not processor:isnil(), "Korvane Assistant (" .. format .. ") is not known to Ardour") then
        finish()
    end
    check(route:add_processor_by_index(processor, 0, nil, true) == 0, "could not add the plugin to the track")
    return processor:to_insert()
end

-- "audio N midi M" of a channel count.
local function counted(channels)
    return string.format("audio %d midi %d", channels:n_audio(), channels:n_midi())
end

local function midiOutputMapped(insert)
    local to = insert:output_map(0):get(ARDOUR.DataType("midi"), 0)
    return to < 0xFFFFFFFF and ("its MIDI output feeds the track's MIDI output " .. to)
        or "its MIDI output is not connected"
end

local function create()
    if not check(create_session(sessionDir, sessionName, 48000) ~= nil, "could not create the session") then
        os.exit(1)
    end
    local route = newMidiTrack("Korvane", ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2))
    local insert = addPlugin(route)
    -- Only the plugin's own notes: nothing reaches its input to pass through.
    route:input():disconnect_all(nil)
    -- A track's outputs follow its instrument's: the plugin's MIDI output becomes a port of the track.
    check(route:n_outputs():n_midi() == 1, "the plugin track has", counted(route:n_outputs()), "outputs")
    check(insert:output_map(0):get(ARDOUR.DataType("midi"), 0) == 0, "the new plugin:", midiOutputMapped(insert))
    local take = newMidiTrack("Toma", ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1))
    take:input():disconnect_all(nil)
    if route:n_outputs():n_midi() == 1 then
        check(take:input():connect(take:input():midi(0), route:output():midi(0):name(), nil) == 0,
              "could not feed the plugin's MIDI output to the recording track")
    end
    set(insert, SOUND, 2)
    set(insert, LEVEL, -24)
    -- Swing moves some notes off the beat grid, between the ticks Ardour records at.
    set(insert, SWING, 40)
    set(insert, VARIATION, 1)
    set(insert, LOOP, 1)
    set(insert, MIDIOUT, 1)
    set(insert, FOLLOW, 1)
    settle()
    Session:save_state("", false, false, false, false, false)
    finish()
end

local function stopTransport()
    Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
    local deadline = ARDOUR.LuaAPI.monotonic_time() + 5000000
    while Session:transport_rolling() and ARDOUR.LuaAPI.monotonic_time() < deadline do
        ARDOUR.LuaAPI.usleep(20000)
    end
    -- The take is written by the butler after the stop.
    ARDOUR.LuaAPI.usleep(500000)
    settle()
end

-- Rolls with recording on from a song position for a number of beats; returns the take's region.
local function recordTake(take, samplesPerBeat, startBeat, beats, silenceExpected)
    local before = {}
    for region in take:playlist():region_list():iter() do
        before[region:name()] = true
    end
    local start = math.floor(startBeat * samplesPerBeat + 0.5)
    Session:request_locate(start, false, ARDOUR.LocateTransportDisposition.MustStop,
                           ARDOUR.TransportRequestSource.TRS_UI)
    settle()
    check(Session:transport_sample() == start, "the transport is at", Session:transport_sample(), "not", start)
    Session:maybe_enable_record(false)
    Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
    local stopAt = start + math.floor(beats * samplesPerBeat + 0.5)
    local deadline = ARDOUR.LuaAPI.monotonic_time() + (beats * samplesPerBeat / 48000 + 20) * 1000000
    while Session:transport_sample() < stopAt and ARDOUR.LuaAPI.monotonic_time() < deadline do
        ARDOUR.LuaAPI.usleep(10000)
    end
    stopTransport()
    Session:disable_record(false, false)
    for region in take:playlist():region_list():iter() do
        if not before[region:name()] then
            return region
        end
    end
    check(silenceExpected, "no take recorded from beat", startBeat)
    return nil
end

-- "bars:ticks" of a Beats value as ticks (1920 per beat).
local function ticks(beats)
    local whole, part = beats:str():match("^(-?%d+):(%d+)$")
    return tonumber(whole) * 1920 + tonumber(part)
end

local function record()
    local outFile, rolls = arg[4], {}
    for i = 5, #arg, 2 do
        rolls[#rolls + 1] = {start = tonumber(arg[i]), beats = tonumber(arg[i + 1])}
    end
    load_session(sessionDir, sessionName)
    local route, insert = pluginInsert()
    local take = trackNamed("Toma")
    if not check(insert ~= nil and take ~= nil, "the tracks are gone from the reopened session") then
        finish()
    end
    -- The restored idea gets proposals from the generate request that every restore raises.
    waitForStatus(insert, 3, 20)
    local file = io.open(outFile, "w")
    for which = 0, GENERATION_SETTINGS - 1 do
        file:write(string.format("param %d %.9g\n", which, get(insert, which)))
    end
    check(get(insert, MIDIOUT) == 1 and get(insert, FOLLOW) == 1 and get(insert, LOOP) == 1 and
          get(insert, VARIATION) == 1, "the switches did not come back from the saved session")
    check(get(insert, PLAY) == 0, "the plugin plays before the transport rolls")
    local tempo = Temporal.TempoMap.read():tempo_at(Temporal.timepos_t(0))
    file:write(string.format("tempo %.9g %d/%d\n", tempo:note_types_per_minute(), 4, 4))
    local samplesPerBeat = Session:nominal_sample_rate() * 60 / tempo:note_types_per_minute()
    file:write(string.format("rate %d\n", Session:nominal_sample_rate()))

    take:to_track():rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    settle()
    for index, roll in ipairs(rolls) do
        local region = recordTake(take:to_track(), samplesPerBeat, roll.start, roll.beats)
        file:write(string.format("roll %d %.9g %.9g\n", index, roll.start, roll.beats))
        if region then
            local origin = ticks(region:position():beats())
            local model = region:to_midiregion():model()
            for note in ARDOUR.LuaAPI.note_list(model):iter() do
                file:write(string.format("take %d %d %d %d %d %d\n", index, origin + ticks(note:time()),
                                         ticks(note:length()), note:channel(), note:note(), note:velocity()))
            end
        end
    end
    file:close()
    take:to_track():rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
    Session:save_state("", false, false, false, false, false)
    finish()
end

-- A clip of the idea's kind, in beats, played through the plugin's guide sound.
local clip = {{0.5, 1.0, 60, 100}, {2.0, 0.5, 64, 80}, {3.0, 1.5, 67, 110}}
local clipBeats = 6

local function render(route, name)
    local region = route:to_track():bounce_range(0, clipBeats * 24000, ARDOUR.InterThreadInfo(),
                                                 route:main_outs(), false, name)
    if not check(not region:isnil(), "rendering", name, "gave no region") then
        return nil
    end
    local paths = {}
    for source in region:master_sources():iter() do
        paths[#paths + 1] = source:to_filesource():path()
    end
    return table.concat(paths, " ")
end

local function oldCreate()
    if not check(create_session(sessionDir, sessionName, 48000) ~= nil, "could not create the session") then
        os.exit(1)
    end
    local route = newMidiTrack("Korvane", ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2))
    local insert = addPlugin(route)
    local track = route:to_track()
    local region = track:bounce_range(0, clipBeats * 24000, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(),
                                      false, "clip")
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
    local model = region:to_midiregion():model()
    local command = model:new_note_diff_command("clip")
    for _, n in ipairs(clip) do
        command:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(0, math.floor(n[1] * 1920)),
                                              Temporal.Beats(0, math.floor(n[2] * 1920)), n[3], n[4]))
    end
    model:apply_command(Session, command)
    -- Settings a musician changed, so that "unchanged" means something.
    local values = {[2] = 55, [4] = 20, [SOUND] = 1, [LEVEL] = -9, [VARIATION] = 2, [LOOP] = 0}
    for which, value in pairs(values) do
        set(insert, which, value)
    end
    settle()
    ARDOUR.LuaAPI.usleep(400000)
    settle()
    local file = io.open(arg[4], "w")
    for which = 0, OLD_INPUTS - 1 do
        file:write(string.format("param %d %.9g\n", which, get(insert, which)))
    end
    file:write(string.format("outputs saved: track %s, plugin %s\n", counted(route:n_outputs()),
                             counted(insert:natural_output_streams())))
    file:write(string.format("render %s\n", render(route, "before") or ""))
    file:close()
    Session:save_state("", false, false, false, false, false)
    finish()
end

local function oldReopen()
    local expected = {}
    for line in io.lines(arg[4]) do
        local which, value = line:match("^param (%d+) (%S+)$")
        if which then
            expected[tonumber(which)] = tonumber(value)
        end
    end
    load_session(sessionDir, sessionName)
    local route, insert = pluginInsert()
    if not check(insert ~= nil, "the plugin is gone from the reopened session") then
        finish()
    end
    settle()
    for which = 0, OLD_INPUTS - 1 do
        check(near(get(insert, which), expected[which]), "parameter", which, "is", get(insert, which), "instead of",
              expected[which])
    end
    check(get(insert, MIDIOUT) == 0 and get(insert, FOLLOW) == 0, "the new switches are not off")
    check(insert:output_map(0):get(ARDOUR.DataType("midi"), 0) == 0xFFFFFFFF,
          "the reopened session's MIDI output is connected without a reset of the pins")
    local file = io.open(arg[5], "w")
    file:write(string.format("render %s\n", render(route, "after") or ""))
    file:write(string.format("outputs reopened: track %s, plugin %s, %s\n", counted(route:n_outputs()),
                             counted(insert:natural_output_streams()), midiOutputMapped(insert)))
    -- What the pin dialog's "Reset" does (PluginInsert::reset_map, which Lua cannot call): every output of the
    -- plugin to the output of the same type and number.
    local natural = insert:natural_output_streams()
    local mapping = ARDOUR.ChanMapping()
    for channel = 0, natural:n_audio() - 1 do
        mapping:set(ARDOUR.DataType("audio"), channel, channel)
    end
    for channel = 0, math.min(natural:n_midi(), route:n_outputs():n_midi()) - 1 do
        mapping:set(ARDOUR.DataType("midi"), channel, channel)
    end
    -- With "Salida MIDI" on, the clip's notes pass through the plugin: a track fed by the plugin track's MIDI
    -- output records them only once the pins are reset.
    local take = newMidiTrack("Toma", ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1))
    take:input():disconnect_all(nil)
    take:input():connect(take:input():midi(0), route:output():midi(0):name(), nil)
    set(insert, MIDIOUT, 1)
    take:to_track():rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
    settle()
    local function notesRecorded(silenceExpected)
        local region = recordTake(take:to_track(), 24000, 0, clipBeats, silenceExpected)
        local count = 0
        if region then
            for _ in ARDOUR.LuaAPI.note_list(region:to_midiregion():model()):iter() do
                count = count + 1
            end
        end
        return count
    end
    local before = notesRecorded(true)
    check(before == 0, before, "notes came out of the unconnected MIDI output")
    insert:set_output_map(0, mapping)
    settle()
    local after = notesRecorded(false)
    check(after == #clip, after, "notes came out of the MIDI output after the reset instead of", #clip)
    file:write(string.format("outputs after resetting the pins: %s\n", midiOutputMapped(insert)))
    file:write(string.format("notes recorded from the MIDI output with Salida MIDI on: %d before the reset, %d after\n",
                             before, after))
    file:close()
    finish()
end

AudioEngine:set_backend("None (Dummy)", "", "")
if phase == "create" then
    create()
elseif phase == "record" then
    record()
elseif phase == "old-create" then
    oldCreate()
elseif phase == "old-reopen" then
    oldReopen()
else
    say("FAIL unknown phase", phase)
    os.exit(2)
end
