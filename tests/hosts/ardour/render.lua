-- Tirel in headless Ardour 7 (Debian 12: ardour 1:7.3.0), as VST3 or LV2.
--
-- usage: ardour7-lua render.lua <workdir> <input.wav> <plug-in> <VST3|LV2> [peer]
--   input.wav: stereo, 48 kHz. A VST3 must already be in Ardour's scan cache (run.sh scans
--   it); LV2 plug-ins are found by URI in LV2_PATH. With "peer", only the steps that do not
--   depend on the plug-in's parameters run: another maker's equaliser goes through the same
--   session, bounce and reload, so that a fault it shows as well is the host's.
--
-- Writes into <workdir>: default.wav (bounced with the plug-in at its defaults), bell.wav
-- (with a +6 dB bell at 1 kHz), reloaded.wav (the same after the session was saved, closed
-- and loaded again), report.txt (key=value facts that run.sh checks) and session/.
--
-- Lua has no import (it lives in the GUI's editor): a bounce of silence makes a region of
-- the input's length and its two source files, which sox then overwrites with the input.

local WORK, INPUT, PLUGIN, PTYPE_NAME, ROLE = arg[1], arg[2], arg[3], arg[4], arg[5] or "tirel"
assert(WORK and INPUT and PLUGIN and PTYPE_NAME, "usage: render.lua <workdir> <input.wav> <plug-in> <VST3|LV2> [peer]")
local PTYPE = PTYPE_NAME == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local PEER = ROLE == "peer"

local RATE = 48000
local SDIR, SNAME = WORK .. "/session", "tirelcheck"

local report = {}
local function fact(k, v) report[#report + 1] = k .. "=" .. tostring(v); print("  " .. k .. " = " .. tostring(v)) end
local function q(s) return "'" .. s:gsub("'", "'\\''") .. "'" end
local function sh(cmd) print("+ " .. cmd); assert(os.execute(cmd), "command failed: " .. cmd) end
local function capture(cmd) local f = io.popen(cmd); local s = f:read("*a"); f:close(); return s end
local function readfile(path) local f = assert(io.open(path, "rb")); local s = f:read("a"); f:close(); return s end
local function writefile(path, s) local f = assert(io.open(path, "wb")); f:write(s); f:close() end
local function writereport()
	writefile(WORK .. "/report.txt", table.concat(report, "\n") .. "\n")
end

-- Base64, for the plug-in chunks that Ardour keeps in the session.
local B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function b64decode(s)
	s = s:gsub("[^%w%+/=]", "")
	local out, bits, n = {}, 0, 0
	for c in s:gmatch(".") do
		if c == "=" then break end
		bits = (bits << 6) | (B64:find(c, 1, true) - 1); n = n + 6
		if n >= 8 then n = n - 8; out[#out + 1] = string.char((bits >> n) & 0xff) end
	end
	return table.concat(out)
end
local function b64encode(s)
	local out = {}
	for i = 1, #s, 3 do
		local a, b, c = s:byte(i, i + 2)
		local v = (a << 16) | ((b or 0) << 8) | (c or 0)
		local chars = 2 + (b and 1 or 0) + (c and 1 or 0)
		for k = 1, 4 do
			out[#out + 1] = k <= chars and B64:sub(((v >> (6 * (4 - k))) & 63) + 1, ((v >> (6 * (4 - k))) & 63) + 1) or "="
		end
	end
	return table.concat(out)
end

-- The framework's own text form of binary data, which its LV2 client stores in the state: the
-- byte count, a dot, then six bits a character, least significant first, from its own table.
local JUCE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
local function juce64decode(s)
	local size, body = s:match("^(%d+)%.(.*)$")
	assert(size, "not the framework's base64")
	size = tonumber(size)
	local out, bits, n = {}, 0, 0
	for c in body:gmatch(".") do
		bits = bits | ((JUCE64:find(c, 1, true) - 1) << n); n = n + 6
		while n >= 8 and #out < size do out[#out + 1] = string.char(bits & 0xff); bits = bits >> 8; n = n - 8 end
	end
	return table.concat(out)
end
local function juce64encode(s)
	local out, bits, n = {}, 0, 0
	for i = 1, #s do
		bits = bits | (s:byte(i) << n); n = n + 8
		while n >= 6 do out[#out + 1] = JUCE64:sub((bits & 63) + 1, (bits & 63) + 1); bits = bits >> 6; n = n - 6 end
	end
	if n > 0 then out[#out + 1] = JUCE64:sub((bits & 63) + 1, (bits & 63) + 1) end
	return #s .. "." .. table.concat(out)
end

-- The plug-in's chunk ("VC2!", XML length, XML, a zero byte) at the start of `data`, with its
-- processing mode set; what follows the chunk (the VST3 wrapper's own data) is kept.
local function with_mode(data, mode)
	assert(data:sub(1, 4) == "VC2!", "not a Tirel chunk")
	local length = string.unpack("<I4", data, 5)
	local xml = data:sub(9, 8 + length)
	local rest = data:sub(9 + length + 1)
	xml = xml:gsub(' mode="[^"]*"', "")
	local n
	xml, n = xml:gsub("<STATE", '<STATE mode="' .. mode .. '"', 1)
	assert(n == 1, "no STATE element in the chunk")
	return "VC2!" .. string.pack("<I4", #xml) .. xml .. "\0" .. rest
end

-- A .vstpreset stream (what Ardour keeps base64-encoded in <vst3><chunk>): header, the
-- component's data, the controller's data, and a list of where each is.
local function vstpreset_with_mode(preset, mode)
	local listAt = string.unpack("<i8", preset, 41)
	assert(preset:sub(listAt + 1, listAt + 4) == "List", "no chunk list in the VST3 state")
	local count = string.unpack("<i4", preset, listAt + 5)
	local entries = {}
	for i = 0, count - 1 do
		local at = listAt + 9 + i * 20
		local id = preset:sub(at, at + 3)
		local offset, size = string.unpack("<i8<i8", preset, at + 4)
		entries[#entries + 1] = { id = id, data = preset:sub(offset + 1, offset + size) }
	end
	local body, list = {}, {}
	local offset = 48
	for _, e in ipairs(entries) do
		if e.id == "Comp" then e.data = with_mode(e.data, mode) end
		body[#body + 1] = e.data
		list[#list + 1] = e.id .. string.pack("<i8<i8", offset, #e.data)
		offset = offset + #e.data
	end
	return preset:sub(1, 40) .. string.pack("<i8", offset) .. table.concat(body)
		.. "List" .. string.pack("<i4", #entries) .. table.concat(list)
end

-- Puts Linear Phase into the saved session's plug-in state. VST3: the chunk in the session
-- file; LV2: the StateString property of the state Ardour saved in the session folder.
local function save_linear_phase()
	if PTYPE_NAME == "VST3" then
		local path = SDIR .. "/" .. SNAME .. ".ardour"
		local xml = readfile(path)
		local n
		xml, n = xml:gsub("<chunk>(.-)</chunk>", function(b) return "<chunk>" .. b64encode(vstpreset_with_mode(b64decode(b), 1)) .. "</chunk>" end, 1)
		assert(n == 1, "no <chunk> in the session file")
		writefile(path, xml)
	else
		local file = capture("ls -t $(grep -rl StateString " .. q(SDIR .. "/plugins") .. ") | head -1"):gsub("%s+$", "")
		assert(file ~= "", "no saved LV2 state in the session")
		local ttl = readfile(file)
		local n
		ttl, n = ttl:gsub('(StateString>%s*")([^"]*)(")', function(a, b, c) return a .. juce64encode(with_mode(juce64decode(b), 1)) .. c end, 1)
		assert(n == 1, "no StateString in " .. file)
		writefile(file, ttl)
	end
end

-- Index among the plug-in's controls, outputs included (what LuaAPI.set/get_processor_param
-- take: Plugin::nth_parameter counts an LV2's latency output too) and its range, by name.
local function find_control(plug, label)
	local n = 0
	for i = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(i) then
			if plug:parameter_label(i) == label then
				local _, d = plug:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
				return n, d[2].lower, d[2].upper
			end
			n = n + 1
		end
	end
	return nil
end

local function count_controls(plug)
	local n = 0
	for i = 0, plug:parameter_count() - 1 do
		if plug:parameter_is_control(i) and plug:parameter_is_input(i) then n = n + 1 end
	end
	return n
end

-- Sets a control by its value in the plug-in's units; Ardour gives a VST3 control 0..1.
local function set_control(proc, plug, label, value, lower, upper)
	local n, lo, hi = find_control(plug, label)
	assert(n, "no control " .. label)
	if hi == 1 and upper ~= 1 then value = (value - lower) / (upper - lower) end
	assert(ARDOUR.LuaAPI.set_processor_param(proc, n, value), "cannot set " .. label)
	return n
end

local function mono_sources(region)
	local files = {}
	local ar = region:to_audioregion()
	for c = 0, ar:n_channels() - 1 do files[#files + 1] = region:source(c):to_filesource():path() end
	return files
end

local function bounce(track, proc, nframes, name)
	local out = track:bounce_range(0, nframes, ARDOUR.InterThreadInfo(), proc, true, name)
	assert(not out:isnil(), "bounce " .. name .. " failed")
	local of = mono_sources(out)
	sh(string.format("sox -M %s %s %s", q(of[1]), q(of[2]), q(WORK .. "/" .. name .. ".wav")))
end

-- Each phase keeps its Ardour objects local and the session is closed only after they are
-- gone: with live Lua references to a closed session's objects a later close hung in 7.3.
local function close(step)
	collectgarbage()
	collectgarbage()
	fact("closing", step)
	writereport()
	close_session()
	fact("closed", step)
end

local function phase_create(nframes)
	assert(create_session(SDIR, SNAME, RATE), "create_session failed")
	local track = Session:new_audio_track(2, 2, nil, 1, "Signal", ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true):front()
	local ph = track:bounce_range(0, nframes, ARDOUR.InterThreadInfo(), track:main_outs(), false, "input")
	assert(not ph:isnil(), "placeholder bounce failed")
	-- no 64-sample declick fades at the region's ends
	ph:to_audioregion():set_fade_in_active(false)
	ph:to_audioregion():set_fade_out_active(false)
	track:playlist():add_region(ph, Temporal.timepos_t(0), 1, false)
	Session:save_state("", false, false, false, false, false)
	return mono_sources(ph)
end

local function phase_render(nframes)
	assert(load_session(SDIR, SNAME), "load_session failed")
	local track = Session:route_by_name("Signal"):to_track()
	local proc = ARDOUR.LuaAPI.new_plugin(Session, PLUGIN, PTYPE, "")
	assert(not proc:isnil(), PTYPE_NAME .. " '" .. PLUGIN .. "' not found")
	assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "add_processor_by_index failed")
	local pi = proc:to_insert()
	local plug = pi:plugin(0)
	fact("plugin_name", plug:name())
	fact("plugin_type", plug:get_info().type == PTYPE and PTYPE_NAME or plug:get_info().type)
	fact("input_controls", count_controls(plug))
	-- The sidechain bus: Ardour counts its channels among the plug-in's audio inputs.
	fact("audio_inputs", pi:natural_input_streams():n_audio())
	fact("latency_zero", pi:signal_latency())

	bounce(track, proc, nframes, "default")

	if not PEER then
		set_control(proc, plug, "Level Match", 0, 0, 1)
		set_control(proc, plug, "Band 1 On", 1, 0, 1)
		local gain = set_control(proc, plug, "Band 1 Gain", 6, -30, 30)
		ARDOUR.LuaAPI.wait_for_process_callback(4, 2000)
		fact("gain_control_after_set", ARDOUR.LuaAPI.get_processor_param(proc, gain, true))
		bounce(track, proc, nframes, "bell")
	end

	local ran = pi:get_stats(0, 0, 0, 0)
	fact("plugin_ran", ran)
	Session:save_state("", false, false, false, false, false)
end

local function phase_reload(nframes)
	assert(load_session(SDIR, SNAME), "re-load failed")
	local track = Session:route_by_name("Signal"):to_track()
	local proc = track:nth_plugin(0)
	fact("reloaded_plugin", proc:isnil() and "none" or proc:display_name())
	if not proc:isnil() then
		if not PEER then
			local gain = find_control(proc:to_insert():plugin(0), "Band 1 Gain")
			fact("gain_control_after_reload", ARDOUR.LuaAPI.get_processor_param(proc, gain, true))
		end
		bounce(track, proc, nframes, "reloaded")
	end
end

local function phase_linear()
	assert(load_session(SDIR, SNAME), "re-load with Linear Phase failed")
	local proc = Session:route_by_name("Signal"):to_track():nth_plugin(0)
	assert(not proc:isnil(), "plug-in missing after the Linear Phase reload")
	ARDOUR.LuaAPI.wait_for_process_callback(8, 4000)
	fact("latency_linear_phase", proc:to_insert():signal_latency())
end

local function main()
	local nframes = tonumber(capture("soxi -s " .. q(INPUT)))
	assert(nframes and nframes > 0, "cannot read " .. INPUT)
	fact("input_frames", nframes)
	assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")

	local srcs = phase_create(nframes)
	close("create")

	for c, f in ipairs(srcs) do
		sh(string.format("sox %s -e floating-point -b 32 %s remix %d", q(INPUT), q(f), c))
	end
	sh("rm -f " .. q(SDIR .. "/peaks") .. "/*.peak")

	phase_render(nframes)
	close("render")
	phase_reload(nframes)
	close("reload")

	if not PEER then
		save_linear_phase()
		phase_linear()
		close("linear")
	end

	fact("done", true)
	writereport()
	print("DONE")
end

local ok, err = xpcall(main, debug.traceback)
if not ok then
	print("LUA ERROR: " .. tostring(err))
	writereport()
	os.exit(1) -- luasession itself would exit 0 on a script error
end
