"""The station's page in the engine's bubblewrap sandbox, and the start without it where bwrap
cannot run: the web process's namespaces and what it can see, observed from outside through /proc."""
import os
import stat
import subprocess
import unittest

from harness import NOBODY, DesktopCase, descendants, wait_for
from test_engine import tone_wav

# The station's player: a looping tone, started without a gesture.
PLAYER_SCRIPT = """
var audio = document.createElement('audio');
audio.loop = true;
audio.src = '/media/tone.wav';
document.body.appendChild(audio);
audio.play();
"""
# Stand-ins for bwrap in the trial run (a test build only): one refused as under a restriction of
# user namespaces, one that never answers.
REFUSED = "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n"
SILENT = "#!/bin/sh\nexec sleep 600\n"
SECRET = "private-notes.txt"


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def parent_of(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    return int(text[text.rindex(")") + 2:].split()[1])


def command_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


class Sandbox(DesktopCase):
    panel = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.desktop.station.files["/media/tone.wav"] = ("audio/wav", tone_wav(seconds=120))

    def setUp(self):
        self.desktop.station.clear()
        self.desktop.station.player_script = PLAYER_SCRIPT
        self.addCleanup(setattr, self.desktop.station, "player_script", "")

    def web_process(self, app):
        """The engine's web process once the player page has loaded in it."""
        try:
            self.desktop.station.wait_player_loaded(40)
        except AssertionError as e:
            raise AssertionError(f"{e}; the program wrote: {app.stderr_text()}") from None
        [pid] = wait_for(lambda: [p for p, name in descendants(app.pid).items() if name == "WebKitWebProces"], 20,
                         what="the web process")
        return pid

    def wait_playing(self, env):
        """The player's sound as the desktop learns of it: the program's MPRIS player on the session bus
        of env says Playing."""
        def status():
            result = subprocess.run(["playerctl", "-p", "radiozelmora", "status"], env=env,
                                    capture_output=True, text=True, timeout=20)
            return result.stdout.strip() == "Playing"
        wait_for(status, 30, interval=0.2, what="the player to play")

    def place_secret(self, home):
        path = os.path.join(home, SECRET)
        with open(path, "w") as f:
            f.write("not for the page")
        return path

    def test_the_page_runs_in_its_own_namespaces_and_sees_no_home_folder(self):
        d = self.desktop
        # As users run it, and as root (which the tests are, and for whom bwrap makes no user
        # namespace: it has the rights to make the others without one).
        for user in (NOBODY, None):
            with self.subTest(user=user):
                d.station.clear()
                env = d.user_env(user) if user is not None else d.env
                home = env["HOME"]
                secret = self.place_secret(home)
                app = self.launch(user=user)
                web = self.web_process(app)
                self.assertEqual(command_name(parent_of(web)), "bwrap")
                for kind in ("mnt", "pid", "net"):
                    self.assertNotEqual(namespace(web, kind), namespace(app.pid, kind), kind)
                if user is not None:
                    self.assertNotEqual(namespace(web, "user"), namespace(app.pid, "user"))
                    self.assertEqual(os.stat(f"/proc/{web}").st_uid, user)
                # The web process's own view of the file system, against the program's.
                self.assertTrue(os.path.exists(f"/proc/{app.pid}/root{secret}"))
                self.assertFalse(os.path.exists(f"/proc/{web}/root{secret}"))
                self.wait_playing(env)
                for needle in ("Gtk-", "Gdk-", "GLib-", "CRITICAL", "sandbox"):
                    self.assertNotIn(needle, app.stderr_text())
                app.kill()

    def test_without_a_usable_sandbox_one_warning_and_the_player_plays(self):
        d = self.desktop
        cases = (
            # (stand-in for bwrap or None, the environment, what the warning names or None)
            ("refused", {}, "bwrap failed (exit status 1): bwrap: setting up uid map: Permission denied"),
            ("silent", {}, "bwrap gave no answer within 2000 ms"),
            ("missing", {}, "cannot run " + os.path.join(d.tmp, "missing")),
            (None, {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}, None),
        )
        for stand_in, env, reason in cases:
            with self.subTest(stand_in=stand_in, env=env):
                d.station.clear()
                env = dict(env)
                if stand_in:
                    path = os.path.join(d.tmp, stand_in)
                    if stand_in != "missing":
                        with open(path, "w") as f:
                            f.write(REFUSED if stand_in == "refused" else SILENT)
                        os.chmod(path, stat.S_IRWXU)
                    env["ZELMORA_TEST_SANDBOX_PROBE"] = path
                app = self.launch(env=env)
                web = self.web_process(app)
                self.assertNotEqual(command_name(parent_of(web)), "bwrap")
                self.assertEqual(namespace(web, "mnt"), namespace(app.pid, "mnt"))
                self.wait_playing(d.env)
                warnings = [line for line in app.stderr_text().splitlines() if "sandbox" in line]
                if reason is None:
                    self.assertEqual(warnings, [])
                else:
                    self.assertEqual(len(warnings), 1, warnings)
                    self.assertIn("WARNING", warnings[0])
                    self.assertIn(reason, warnings[0])
                # No probe left running behind the program.
                self.assertNotIn("sleep", descendants(app.pid).values())
                app.kill()


if __name__ == "__main__":
    unittest.main()
