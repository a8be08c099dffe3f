"""Start with computer from the tray menu: the autostart entry in the temporary XDG directories,
and the menu's mark following it. How entries are read and written is the linux ring's."""
import fcntl
import os
import shutil
import struct
import unittest

from gi.repository import GLib

from harness import DesktopCase, EXE, wait_for
from tray_host import AUTOSTART, TrayHost

ENTRY = "Radio Zelmora.desktop"
FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_IMMUTABLE_FL = 0x80086601, 0x40086602, 0x10


def set_immutable(directory, on):
    """A directory nobody may add to or remove from, root included."""
    fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY)
    try:
        flags = struct.unpack("l", fcntl.ioctl(fd, FS_IOC_GETFLAGS, struct.pack("l", 0)))[0]
        flags = flags | FS_IMMUTABLE_FL if on else flags & ~FS_IMMUTABLE_FL
        fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("l", flags))
    finally:
        os.close(fd)


class StartWithComputer(DesktopCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.machine_wide = os.path.join(cls.desktop.env["XDG_CONFIG_DIRS"], "autostart")
        cls.per_user = os.path.join(cls.desktop.env["XDG_CONFIG_HOME"], "autostart")

    def setUp(self):
        for directory in (self.machine_wide, self.per_user):
            os.makedirs(directory, exist_ok=True)
            for name in os.listdir(directory):
                os.remove(os.path.join(directory, name))
        self.host = TrayHost(self.desktop)
        self.addCleanup(self.host.close)
        self.host.start_watcher()

    def start(self, env=None):
        self.app = self.launch("--hidden", env=env)
        return self.host.wait_item(self.app)

    def choose(self, service, mark):
        self.host.click(service, AUTOSTART)
        wait_for(lambda: self.host.mark(service) == mark, 10, what=f"the mark to become {mark}")

    def assert_entry(self, directory, hidden=False):
        """The entry starts this very program hidden, or is switched off; its other keys are the
        linux ring's."""
        self.assertEqual(os.listdir(directory), [ENTRY])  # no temporary file beside it
        keys = GLib.KeyFile()
        keys.load_from_file(os.path.join(directory, ENTRY), GLib.KeyFileFlags.NONE)
        _, argv = GLib.shell_parse_argv(keys.get_string("Desktop Entry", "Exec"))
        self.assertEqual(argv, [os.path.realpath(EXE), "--hidden"])
        self.assertEqual("Hidden" in keys.get_keys("Desktop Entry")[0] and keys.get_boolean("Desktop Entry", "Hidden"),
                         hidden)

    def test_switching_on_and_off_writes_and_removes_the_machine_wide_entry(self):
        service = self.start()
        self.assertEqual(self.host.mark(service), 0)
        self.choose(service, 1)
        self.assert_entry(self.machine_wide)
        self.assertEqual(os.listdir(self.per_user), [])
        self.choose(service, 0)
        self.assertEqual(os.listdir(self.machine_wide), [])

    def test_plasma_defaults_folder_is_not_the_machine_wide_scope(self):
        # KDE Plasma lists it first, under $XDG_CONFIG_HOME, which is outside the home here; writing
        # there would only be a per-user entry under another name.
        kdedefaults = os.path.join(self.desktop.env["XDG_CONFIG_HOME"], "kdedefaults")
        os.makedirs(os.path.join(kdedefaults, "autostart"), exist_ok=True)
        self.addCleanup(shutil.rmtree, kdedefaults)
        service = self.start({"XDG_CONFIG_DIRS": f"{kdedefaults}:{self.desktop.env['XDG_CONFIG_DIRS']}"})
        self.choose(service, 1)
        self.assert_entry(self.machine_wide)
        self.assertEqual(os.listdir(os.path.join(kdedefaults, "autostart")), [])
        self.choose(service, 0)
        self.assertEqual(os.listdir(self.machine_wide), [])

    def test_both_scopes_read_only_leave_the_mark_unchecked_and_no_file(self):
        for directory in (self.machine_wide, self.per_user):
            set_immutable(directory, True)
            self.addCleanup(set_immutable, directory, False)
        service = self.start()
        self.host.click(service, AUTOSTART)  # answered once the choice has been handled
        self.assertEqual(self.host.mark(service), 0)
        self.assertTrue(self.app.alive())
        self.assertEqual(os.listdir(self.machine_wide), [])
        self.assertEqual(os.listdir(self.per_user), [])
        # Once writing is possible again the same item works, from a clean state.
        for directory in (self.machine_wide, self.per_user):
            set_immutable(directory, False)
        self.choose(service, 1)
        self.assert_entry(self.machine_wide)

    def test_mark_follows_an_administrators_entry_through_off_and_on(self):
        """An entry the user may not remove is switched off for them by their own, and on again."""
        administrators = "[Desktop Entry]\nType=Application\nName=Radio Zelmora\nExec=/opt/zelmora/RadioZelmora --hidden\n"
        with open(os.path.join(self.machine_wide, ENTRY), "w") as f:
            f.write(administrators)
        set_immutable(self.machine_wide, True)
        self.addCleanup(set_immutable, self.machine_wide, False)
        service = self.start()
        self.assertEqual(self.host.mark(service), 1)
        self.choose(service, 0)
        self.assert_entry(self.per_user, hidden=True)
        self.choose(service, 1)
        self.assert_entry(self.per_user)
        with open(os.path.join(self.machine_wide, ENTRY)) as f:
            self.assertEqual(f.read(), administrators)
        self.choose(service, 0)
        self.assert_entry(self.per_user, hidden=True)

    def test_mark_at_start_shows_an_existing_entry(self):
        # Which entry counts (scopes, switched off, malformed) is the linux ring's; here only that
        # the menu starts from it.
        with open(os.path.join(self.machine_wide, ENTRY), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Radio Zelmora\nExec=/elsewhere/RadioZelmora --hidden\n")
        self.assertEqual(self.host.mark(self.start()), 1)


if __name__ == "__main__":
    unittest.main()
