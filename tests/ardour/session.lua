-- What a musician does with Korvane Assistant in Ardour, one step per process (reopening a session in the same
-- Lua process crashes Ardour 7.3). Run by ardour7-lua:
--   session.lua create  <session-dir> <vst3|lv2> <expectation-file>
--       new session with a MIDI track played by the plugin; checks that the plugin's parameters are reachable;
--       plays a clip through the plugin and renders it, then renders it again with "Silenciar" on; saves.
--   session.lua edit    <session-dir> <vst3|lv2> <settings-file>
--       reopens after an import: changes key, scale and every setting, picks a program; saves, and writes the
--       chosen values ("index value" lines) to the settings file.
--   session.lua resave  <session-dir> <vst3|lv2>
--       reopens, waits until the plugin has rebuilt its proposals, saves again.
--   session.lua record  <session-dir> <vst3|lv2>
--       reopens, records the clip through "Grabar MIDI" until the plugin holds the recorded idea, saves.
-- Everything goes to stderr; a line starting with "FAIL" names a failed check, and the exit status is 1.

local phase, sessionDir, format, outputFile = arg[1], arg[2], arg[3], arg[4]
local sessionName = "korvane"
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

-- The parameters as the plugin declares them, from the table that run_session.sh names; the outputs sit
-- between the first inputs and the appended ones.
local parameterNames = {}
local isOutput = {}
do
    local file = assert(io.open(assert(os.getenv("KORVANE_PARAMETER_TABLE")), "r"))
    for line in file:lines() do
        if line ~= "" and line:sub(1, 1) ~= "#" then
            local fields = {}
            for field in (line .. "\t"):gmatch("([^\t]*)\t") do
                fields[#fields + 1] = field
            end
            parameterNames[#parameterNames + 1] = fields[2]
            isOutput[#parameterNames] = (fields[7] or ""):find("o") ~= nil
        end
    end
    file:close()
end
-- Positions among the plugin's controls (the Lua API counts control ports only, inputs first).
local KEY, SCALE, STYLE, TEMPO, SOUND, LEVEL, VARIATION, BYPASS = 0, 1, 7, 10, 11, 12, 13, 17
local RECORD, STATUS, DIRTY = 16, 19, 20

local function pluginInsert()
    for route in Session:get_tracks():iter() do
        local processor = route:nth_plugin(0)
        if not processor:isnil() and processor:name() == "Korvane Assistant" then
            return route:to_track(), processor:to_insert()
        end
    end
    return nil, nil
end

local function get(insert, which)
    -- The call also returns its by-reference argument; keep the value only.
    local value = ARDOUR.LuaAPI.get_plugin_insert_param(insert, which, false)
    return value
end
-- Values pass through the host's normalised range and single-precision floats.
local function near(a, b)
    return math.abs(a - b) <= 1e-4 + 1e-5 * math.abs(b)
end
local function set(insert, which, value)
    check(ARDOUR.LuaAPI.set_plugin_insert_param(insert, which, value), "could not set", parameterNames[which + 1])
end

-- Parameter changes and results reach the host only while the engine runs.
local function settle()
    ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
    ARDOUR.LuaAPI.usleep(100000)
    ARDOUR.LuaAPI.wait_for_process_callback(8, 2000)
end

-- Waits until the plugin's "Estado" output shows one of the wanted codes (its job worker runs on its own).
local function waitForStatus(insert, wanted, seconds)
    local status
    local deadline = ARDOUR.LuaAPI.monotonic_time() + seconds * 1000000
    while ARDOUR.LuaAPI.monotonic_time() < deadline do
        ARDOUR.LuaAPI.wait_for_process_callback(2, 1000)
        status = get(insert, STATUS)
        for _, code in ipairs(wanted) do
            if status == code then
                settle()
                return status
            end
        end
        ARDOUR.LuaAPI.usleep(50000)
    end
    check(false, "plugin status stayed", status, "waiting for", table.concat(wanted, " or "))
    return status
end

-- With Ardour's default preferences (at most 512 automatable parameters per plugin) every input parameter
-- must be automatable and every output visible, by name and in the plugin's order, and nothing else shown.
local function checkParametersReachable(insert)
    local plugin = insert:plugin(0)
    local automatable = {}
    for parameter in insert:to_automatable():all_automatable_params():iter() do
        if parameter:type() == ARDOUR.AutomationType.PluginAutomation then
            automatable[parameter:id()] = true
        end
    end
    local controls, positions = {}, {}
    for port = 0, plugin:parameter_count() - 1 do
        if plugin:parameter_is_control(port) then
            controls[#controls + 1] = port
            positions[plugin:parameter_label(port)] = positions[plugin:parameter_label(port)] or #controls
        end
    end
    check(#controls == #parameterNames, "the host shows", #controls, "controls instead of", #parameterNames)
    for index, name in ipairs(parameterNames) do
        local position = positions[name]
        if check(position ~= nil, name, "is not shown") then
            local port = controls[position]
            check(position == index, name, "is control", position - 1, "instead of", index - 1)
            if not isOutput[index] then
                check(plugin:parameter_is_input(port) and automatable[port], name, "is not an automatable input")
            else
                check(plugin:parameter_is_output(port), name, "is not an output")
            end
        end
    end
end

-- A clip at the session's 120 BPM, in beats: start, length, velocity, pitches; a release time when a
-- controller (123 all notes off, 120 all sound off) cuts the note short. Gaps let each release die out.
local clip = {
    {start = 1.0, length = 1.0, velocity = 100, pitches = {57}},
    {start = 3.5, length = 0.5, velocity = 64, pitches = {64}},
    {start = 5.5, length = 1.5, velocity = 120, pitches = {72}},
    {start = 8.5, length = 1.0, velocity = 90, pitches = {60, 67}},
    {start = 11.0, length = 4.0, velocity = 100, pitches = {69}, controller = 123, cut = 1.0},
    {start = 16.0, length = 4.0, velocity = 100, pitches = {62}, controller = 120, cut = 1.5},
}
local clipBeats = 22

local function createRegion(track, rate, samplesPerBeat)
    -- Lua cannot create a MIDI region directly; bouncing an empty range of the MIDI track gives an empty one.
    local region = track:bounce_range(0, clipBeats * samplesPerBeat, ARDOUR.InterThreadInfo(),
                                      ARDOUR.LuaAPI.nil_proc(), false, "idea")
    if not check(not region:isnil(), "no MIDI region from an empty bounce") then
        return nil
    end
    track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
    local model = region:to_midiregion():model()
    local command = model:new_note_diff_command("clip")
    for _, note in ipairs(clip) do
        for _, pitch in ipairs(note.pitches) do
            command:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(0, math.floor(note.start * 1920 + 0.5)),
                                                  Temporal.Beats(0, math.floor(note.length * 1920 + 0.5)),
                                                  pitch, note.velocity))
        end
    end
    model:apply_command(Session, command)
    for _, note in ipairs(clip) do
        if note.controller then
            local control = model:automation_control(
                Evoral.Parameter(ARDOUR.AutomationType.MidiCCAutomation, 0, note.controller), true)
            control:alist():add(Temporal.timepos_t(math.floor((note.start + note.cut) * samplesPerBeat)), 0,
                                false, false)
        end
    end
    return region
end

local function render(track, samples, name)
    local region = track:bounce_range(0, samples, ARDOUR.InterThreadInfo(), track:main_outs(), false, name)
    if not check(not region:isnil(), "rendering", name, "gave no region") then
        return
    end
    local paths = {}
    for source in region:master_sources():iter() do
        paths[#paths + 1] = source:to_filesource():path()
    end
    check(#paths == 2, "rendering", name, "gave", #paths, "channels")
    return paths
end

local function writeExpectations(rate, samplesPerBeat, notesPaths, silentPaths)
    local file = io.open(outputFile, "w")
    file:write(string.format("rate %d\nlevel -6\n", rate))
    for _, note in ipairs(clip) do
        local release = note.start + (note.cut or note.length)
        file:write(string.format("note %d %d %d %s\n", math.floor(note.start * samplesPerBeat + 0.5),
                                 math.floor(release * samplesPerBeat + 0.5), note.velocity,
                                 table.concat(note.pitches, " ")))
    end
    file:write(string.format("notes %s %s\n", notesPaths[1], notesPaths[2]))
    file:write(string.format("silent %s %s\n", silentPaths[1], silentPaths[2]))
    file:close()
end

local function create()
    if not check(create_session(sessionDir, sessionName, 48000) ~= nil, "could not create the session") then
        os.exit(1)
    end
    local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                          ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true,
                                          ARDOUR.PluginInfo(), nil, nil, 1, "Korvane",
                                          ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local route = tracks:front()
    local processor = ARDOUR.LuaAPI.new_plugin(Session, "Korvane Assistant", pluginType, "")
    if not check(not processor:isnil(), "Korvane Assistant (" .. format .. ") is not known to Ardour") then
        finish()
    end
    check(route:add_processor_by_index(processor, 0, nil, true) == 0, "could not add the plugin to the track")
    local track, insert = pluginInsert()
    check(insert ~= nil and insert:is_instrument(), "the plugin is not the track's instrument")
    checkParametersReachable(insert)

    -- "Seno suave" makes each note a pure sine, easy to measure.
    set(insert, SOUND, 2)
    set(insert, LEVEL, -6)
    local rate = Session:nominal_sample_rate()
    local samplesPerBeat = rate / 2
    local region = createRegion(track, rate, samplesPerBeat)
    -- The track reads the edited region through a cache that Ardour refills in the background.
    settle()
    ARDOUR.LuaAPI.usleep(400000)
    settle()
    check(near(get(insert, SOUND), 2) and near(get(insert, LEVEL), -6), "sound and level did not reach the plugin")
    if region == nil then
        finish()
    end
    local length = clipBeats * samplesPerBeat
    local notesPaths = render(track, length, "notes")
    set(insert, BYPASS, 1)
    settle()
    local silentPaths = render(track, length, "silenced")
    set(insert, BYPASS, 0)
    settle()
    if notesPaths and silentPaths then
        writeExpectations(rate, samplesPerBeat, notesPaths, silentPaths)
    end
    Session:save_state("", false, false, false, false, false)
    finish()
end

-- Values a musician picks after the import; the key and scale differ from what the plugin suggested.
local function edit()
    load_session(sessionDir, sessionName)
    local _, insert = pluginInsert()
    if not check(insert ~= nil, "the plugin is gone from the reopened session") then
        finish()
    end
    -- The imported idea is in, with key, scale and tempo suggested (1), and proposals built for it by the
    -- generate request that every restore raises (3).
    waitForStatus(insert, {1, 3}, 20)
    local suggestedKey, suggestedScale = get(insert, KEY), get(insert, SCALE)
    say("suggested key", suggestedKey, "scale", suggestedScale, "tempo", get(insert, TEMPO))
    local key = suggestedKey == 3 and 8 or 3
    local settings = {
        [KEY] = key, [SCALE] = suggestedScale == 2 and 3 or 2, [2] = 55, [3] = 35, [4] = 20, [5] = 120, [6] = 65,
        [8] = 1, [9] = 4321, [TEMPO] = 108, [SOUND] = 1, [LEVEL] = -9, [VARIATION] = 2, [15] = 0,
    }
    for which, value in pairs(settings) do
        set(insert, which, value)
    end
    settle()
    -- A program sets the intention and nothing else.
    local plugin = insert:plugin(0)
    local preset = plugin:preset_by_label("Suave")
    if check(preset ~= nil and preset.valid, "no program named Suave") then
        check(plugin:load_preset(preset), "could not load the program Suave")
    end
    settle()
    settings[STYLE] = 2
    settings[14], settings[16], settings[BYPASS] = 0, 0, 0
    local file = io.open(outputFile, "w")
    for which = 0, #parameterNames - 1 do
        if not isOutput[which + 1] then
            -- Settings the test leaves alone keep their defaults, 0 for the appended switches.
            local value = settings[which] or 0
            check(near(get(insert, which), value), parameterNames[which + 1], "is", get(insert, which),
                  "instead of", value)
            file:write(string.format("%d %.9g\n", which, value))
        end
    end
    file:close()
    Session:save_state("", false, false, false, false, false)
    finish()
end

-- After a restore the plugin rebuilds its proposals from the restored notes, locks and settings: they are
-- ready (3) and match the settings (nothing pending).
local function resave()
    load_session(sessionDir, sessionName)
    local _, insert = pluginInsert()
    if not check(insert ~= nil, "the plugin is gone from the reopened session") then
        finish()
    end
    waitForStatus(insert, {3}, 20)
    check(get(insert, DIRTY) == 0, "settings still pending after the proposals were rebuilt")
    Session:save_state("", false, false, false, false, false)
    finish()
end

-- The idea that a recording leaves changes what the session saves without any call of the host's; only the
-- plugin can tell Ardour (checked by run_session.sh).
local function record()
    load_session(sessionDir, sessionName)
    local track, insert = pluginInsert()
    if not check(insert ~= nil, "the plugin is gone from the reopened session") then
        finish()
    end
    waitForStatus(insert, {3}, 20)
    set(insert, RECORD, 1)
    settle()
    render(track, clipBeats * Session:nominal_sample_rate() / 2, "recorded")
    set(insert, RECORD, 0)
    waitForStatus(insert, {1}, 20)
    say("recorded idea, key", get(insert, KEY), "tempo", get(insert, TEMPO))
    Session:save_state("", false, false, false, false, false)
    finish()
end

AudioEngine:set_backend("None (Dummy)", "", "")
if phase == "create" then
    create()
elseif phase == "edit" then
    edit()
elseif phase == "resave" then
    resave()
elseif phase == "record" then
    record()
else
    say("FAIL unknown phase", phase)
    os.exit(2)
end
