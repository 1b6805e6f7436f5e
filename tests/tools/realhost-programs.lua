-- Headless Ardour session: instantiate the LXVST plug-in named $PLUG and print its parameter count
-- and its factory programs, which Ardour lists as presets ("INDEX - NAME").
assert(create_session(os.getenv("SESS"), "programs", 48000), "create_session failed")
Session:new_audio_track(2, 2, nil, 1, "t", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local proc = ARDOUR.LuaAPI.new_plugin(Session, os.getenv("PLUG"), ARDOUR.PluginType.LXVST, "")
assert(not proc:isnil(), "new_plugin failed: " .. os.getenv("PLUG"))
local plug = proc:to_insert():plugin(0)
print("plugin: " .. plug:name() .. " params: " .. plug:parameter_count())
for p in plug:get_info():get_presets(false):iter() do
  print("program: " .. p.label)
end
io.stdout:flush()
-- Leave without tearing the session down, as the shared render script does.
os.exit(0, false)
