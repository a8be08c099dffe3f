"""Start-up: a fatal error reaches a user without a terminal through a dialog, and no argument but
--hidden changes anything, GTK's own options included."""
import os
import signal
import unittest

from harness import DesktopCase, wait_for


def unused_display():
    number = 99
    while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
        number += 1
    return f":{number}"


class Startup(DesktopCase):
    def stop(self, app):
        """Ends the program and returns what it wrote on standard error."""
        os.killpg(app.pid, signal.SIGKILL)
        app.proc.wait()
        text = app.stderr_text()
        app.kill()
        return text

    def test_fatal_error_is_shown_in_a_dialog_until_dismissed(self):
        d = self.desktop
        # The engine's profile folder cannot be created under a regular file.
        not_a_folder = os.path.join(d.tmp, "data-is-a-file")
        with open(not_a_folder, "w") as f:
            f.write("not a folder")
        app = self.launch(env={"XDG_DATA_HOME": not_a_folder})

        dialog = app.error_dialog()
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", d.xprop(dialog, "_NET_WM_WINDOW_TYPE"))
        self.assertIn("_NET_WM_STATE_MODAL", d.xprop(dialog, "_NET_WM_STATE"))
        # The failure came before the main window: no normal window of the program's.
        normal = [w for w in d.search_windows(".*", pid=app.pid)
                  if f"= {app.pid}" in d.xprop(w, "_NET_WM_PID")
                  and "_NET_WM_WINDOW_TYPE_NORMAL" in d.xprop(w, "_NET_WM_WINDOW_TYPE")]
        self.assertEqual(normal, [])
        shot = d.screenshot(os.path.join(d.tmp, "error-dialog.png"), dialog)
        # The message is there (no OCR here): two lines of dark text come to about 2000 dark
        # pixels, the button's "OK" alone to about 50.
        dark = float(d.x(["convert", shot, "-colorspace", "Gray", "-threshold", "50%", "-negate",
                          "-format", "%[fx:mean*w*h]", "info:"]))
        self.assertGreater(dark, 800)
        self.assertTrue(app.alive(), "the program must wait for the user")

        app.dismiss_error_dialog()
        self.assertEqual(app.exit_code(), 1)
        stderr = app.stderr_text()
        self.assertTrue(stderr.startswith("Failed to setup app: "), stderr)
        self.assertIn(not_a_folder, stderr.splitlines()[0])

    def test_gtk_options_change_nothing(self):
        d = self.desktop
        cases = [
            ["--display", unused_display()],
            ["--class", "Other", "--name", "other", "--gtk-module", "no-such-module", "--g-fatal-warnings"],
        ]
        for args in cases:
            with self.subTest(args=args):
                app = self.launch(*args)
                window = app.wait_window(60)
                self.assertEqual(d.xprop(window, "WM_CLASS").split("=", 1)[1].strip(),
                                 '"com.radiozelmora.desktop", "Com.radiozelmora.desktop"')
                self.assertTrue(app.alive())
                self.assertNotIn("no-such-module", self.stop(app))


if __name__ == "__main__":
    unittest.main()
