"""What pages in the main window may ask of the host through window.__shell_ipc.

The station's player page is remote: every command is refused. A page of the local origin (the
test build's probe page, reached by the station page navigating to it) gets its queries answered,
but nothing that changes a window, and its subframes get nothing at all.
"""
import json
import os
import unittest

from harness import DesktopCase, TITLE

GRANTED = {
    "app": "bundle_type identifier name nest_version register_listener remove_listener supports_multiple_windows "
           "version",
    "event": "emit emit_to listen unlisten",
    "image": "from_bytes from_path new rgba size",
    "menu": "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
            "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
            "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
    "path": "basename dirname extname is_absolute join normalize resolve resolve_directory",
    "resources": "close",
    "tray": "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
            "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
    "webview": "get_all_webviews internal_toggle_devtools webview_position webview_size",
    "window": "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
              "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
              "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
              "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier theme "
              "title",
}
GRANTED_KEYS = [f"plugin:{module}|{command}" for module, commands in GRANTED.items() for command in commands.split()]
AUTOSTART_KEYS = ["plugin:autostart|enable", "plugin:autostart|disable", "plugin:autostart|is_enabled"]

# All at once, so that each answer must find its own request. Then a request message forged by the
# page itself, claiming to come from the main frame of a local page.
STATION_SCRIPT = """
(async () => {
  const keys = %s;
  const answers = await Promise.all(keys.map((key) => window.__shell_ipc(key).then(
      (value) => ({key, ok: true, value}),
      (error) => ({key, ok: false, error}))));
  const forged = new Promise((resolve) => window.addEventListener('message', (event) => {
    if (event.data && event.data.nest_ipc === 'reply' && event.data.id === 'forged') resolve(event.data);
  }));
  window.postMessage({nest_ipc: 'request', id: 'forged', key: 'plugin:app|name', from_main_frame: true,
                      location: 'nest://localhost/index.html'}, '*');
  await fetch('/results', {method: 'POST', body: JSON.stringify({answers, forged: await forged})});
})();
"""

PROBE_KEYS = ["plugin:window|is_visible", "plugin:window|hide", "plugin:window|title", "plugin:app|name",
              "plugin:app|version", "plugin:autostart|enable", "plugin:menu|new"]
TO_PROBE_SCRIPT = """
location.href = 'nest://localhost/probe.html?frame=1&report=' + encodeURIComponent(location.origin + '/probe') +
                '&keys=' + encodeURIComponent(%s);
"""


def refusal(key):
    return "Command " + key + " not allowed by ACL"


class Access(DesktopCase):
    panel = True

    def setUp(self):
        self.desktop.station.clear()
        self.addCleanup(setattr, self.desktop.station, "player_script", "")

    def autostart_entries(self):
        found = []
        for base in ("config", "etc-xdg"):
            folder = os.path.join(self.desktop.tmp, base, "autostart")
            if os.path.isdir(folder):
                found += [os.path.join(folder, name) for name in os.listdir(folder)]
        return found

    def posted_json(self, path, timeout=60):
        return json.loads(self.desktop.station.wait_request(path, timeout)[0]["body"])

    def test_station_page_is_refused_every_command(self):
        self.assertEqual(len(GRANTED_KEYS), 92)
        keys = GRANTED_KEYS + AUTOSTART_KEYS
        self.desktop.station.player_script = STATION_SCRIPT % json.dumps(keys)
        before = self.autostart_entries()
        self.launch()

        results = self.posted_json("/results")
        answers = {a["key"]: a for a in results["answers"]}
        self.assertEqual(sorted(answers), sorted(keys))
        for key in keys:
            self.assertEqual(answers[key], {"key": key, "ok": False, "error": refusal(key)})
        self.assertEqual(results["forged"]["ok"], False)
        self.assertEqual(results["forged"]["error"], refusal("plugin:app|name"))
        self.assertEqual(self.autostart_entries(), before)
        self.assertEqual(before, [])

    def test_local_page_gets_queries_and_its_subframe_nothing(self):
        self.desktop.station.player_script = TO_PROBE_SCRIPT % json.dumps(",".join(PROBE_KEYS))
        for args, visible in (((), True), (("--hidden",), False)):
            with self.subTest(args=args):
                self.desktop.station.clear()
                app = self.launch(*args)
                top = self.posted_json("/probe/top")
                sub = self.posted_json("/probe/subframe")
                app.kill()

                self.assertTrue(top["location"].startswith("nest://localhost/probe.html"))
                self.assertEqual(top["entry"], {"type": "function", "writable": False, "configurable": False})
                self.assertTrue(top["still_original"])
                self.assertFalse(top["handler_reachable"])
                answers = {a["key"]: a for a in top["answers"]}
                self.assertEqual(answers["plugin:window|is_visible"], {"key": "plugin:window|is_visible", "ok": True,
                                                                       "value": visible})
                self.assertEqual(answers["plugin:window|title"]["value"], TITLE)
                self.assertEqual(answers["plugin:app|name"]["value"], "Radio Zelmora")
                self.assertEqual(answers["plugin:app|version"]["value"], "1.0.1")
                for key in ("plugin:window|hide", "plugin:autostart|enable"):
                    self.assertEqual(answers[key], {"key": key, "ok": False, "error": refusal(key)})
                self.assertEqual(answers["plugin:menu|new"]["error"],
                                 "Command plugin:menu|new is not supported by this shell")

                self.assertEqual(sub["role"], "subframe")
                self.assertTrue(sub["location"].startswith("nest://localhost/probe.html"))
                self.assertEqual(sub["answers"], [{"key": k, "ok": False, "error": refusal(k)} for k in PROBE_KEYS])
                # A hand-made request is honoured from the main frame, so the subframe's refusal below
                # shows that the frame's own word on where it sits counts for nothing.
                self.assertEqual(top["forged"]["value"], "Radio Zelmora")
                self.assertEqual(sub["forged"]["ok"], False)
                self.assertEqual(sub["forged"]["error"], refusal("plugin:app|name"))
                self.assertEqual(self.autostart_entries(), [])


if __name__ == "__main__":
    unittest.main()
