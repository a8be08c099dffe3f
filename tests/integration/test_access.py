"""What pages in the main window may ask of the host through window.__shell_ipc.

The station's player page is remote: every command is refused. A page of the local origin (the
test build's probe page, reached by the station page navigating to it) gets its queries answered,
but nothing that changes a window, and its subframes get nothing at all.
"""
import json
import os
import re
import unittest

from harness import DesktopCase, TITLE

# A sample across the table: queries the local page is granted, commands that change a window or
# the autostart entry, and granted ones the shell does not implement. The unit ring walks the whole
# table.
SAMPLE_KEYS = ["plugin:window|is_visible", "plugin:window|hide", "plugin:window|title", "plugin:app|name",
               "plugin:app|version", "plugin:path|join", "plugin:tray|set_tooltip", "plugin:autostart|enable",
               "plugin:autostart|is_enabled", "plugin:menu|new"]


def project_version():
    """CMake's PROJECT_VERSION: from the test's environment, or the project() line outside CTest."""
    if os.environ.get("ZELMORA_VERSION"):
        return os.environ["ZELMORA_VERSION"]
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
        match = re.search(r"^project\([^)]*\bVERSION\s+([0-9.]+)", f.read(), re.MULTILINE)
    return match.group(1)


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
        keys = SAMPLE_KEYS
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
        self.desktop.station.player_script = TO_PROBE_SCRIPT % json.dumps(",".join(SAMPLE_KEYS))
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
                self.assertEqual(answers["plugin:app|version"]["value"], project_version())
                for key in ("plugin:window|hide", "plugin:autostart|enable", "plugin:autostart|is_enabled"):
                    self.assertEqual(answers[key], {"key": key, "ok": False, "error": refusal(key)})
                # Granted by the table, but nothing in this shell carries them out.
                for key in ("plugin:menu|new", "plugin:path|join", "plugin:tray|set_tooltip"):
                    self.assertEqual(answers[key]["error"], f"Command {key} is not supported by this shell")

                self.assertEqual(sub["role"], "subframe")
                self.assertTrue(sub["location"].startswith("nest://localhost/probe.html"))
                self.assertEqual(sub["answers"], [{"key": k, "ok": False, "error": refusal(k)} for k in SAMPLE_KEYS])
                # A hand-made request is honoured from the main frame, so the subframe's refusal below
                # shows that the frame's own word on where it sits counts for nothing.
                self.assertEqual(top["forged"]["value"], "Radio Zelmora")
                self.assertEqual(sub["forged"]["ok"], False)
                self.assertEqual(sub["forged"]["error"], refusal("plugin:app|name"))
                self.assertEqual(self.autostart_entries(), [])


if __name__ == "__main__":
    unittest.main()
