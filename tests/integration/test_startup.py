"""Start-up: a fatal error reaches a user without a terminal through a dialog, and no argument but
--hidden changes anything, GTK's own options included."""
import os
import signal
import unittest

from harness import DesktopCase

IDENTIFIER = "com.radiozelmora.desktop"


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

    def test_profile_or_cache_folder_that_cannot_be_made_is_fatal_in_a_dialog_until_dismissed(self):
        d = self.desktop
        # The engine's folders cannot be created below a regular file.
        blocker = os.path.join(d.tmp, "a-regular-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        for variable in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
            with self.subTest(variable=variable):
                app = self.launch(env={variable: os.path.join(blocker, "below")})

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
                # Warnings about what else could not be kept there may come first; the fatal
                # message is the last line.
                last = app.stderr_text().strip().splitlines()[-1]
                self.assertTrue(last.startswith("Failed to setup app: "), last)
                self.assertIn(os.path.join(blocker, "below", IDENTIFIER), last)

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
