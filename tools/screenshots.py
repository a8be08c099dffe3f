"""Takes the README's pictures of the real program on the integration tests' desktop (Xvfb, openbox,
a private session bus, temporary XDG folders and the loopback station): the main window with the
player page, and the tray menu open on an XEmbed tray (trayer).

The player page is the loopback station's stand-in dressed as a player, not the station's site.
Run by scripts/screenshots.sh, which builds the program with the station on loopback; by hand:
  ZELMORA_EXE=build-test/RadioZelmora STATION_ORIGIN=http://127.0.0.1:47613 \
      /usr/bin/python3 tools/screenshots.py docs/images
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

from harness import TITLE, Desktop, wait_for  # noqa: E402
from tray_host import popup_menus  # noqa: E402

RED = (0xE5, 0x25, 0x2A)

# Run by the player page's own script: the stand-in's bare page becomes a plausible player. The
# station's Play button (#playBtn, which the tray's Play / Pause presses) is kept and restyled.
PLAYER_SCRIPT = r"""
document.head.insertAdjacentHTML('beforeend', `<style>
body{margin:0;height:100vh;display:flex;flex-direction:column;font-family:"DejaVu Sans",sans-serif;
     color:#F2EEE9;background:radial-gradient(circle at 50% 35%,#2a1012 0,#0b0b0d 60%)}
header{display:flex;align-items:center;gap:14px;padding:18px 32px;border-bottom:1px solid #26221f}
header img{width:44px;height:44px} header b{font-size:20px;letter-spacing:.04em} header b span{color:#E5252A}
nav{margin-left:auto;display:flex;gap:26px;color:#A9A29B;font-size:15px}
main{flex:1;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:18px}
.live{background:#E5252A;color:#fff;font-size:13px;font-weight:bold;padding:4px 12px;letter-spacing:.12em}
h1{margin:0;font-size:38px} .host{color:#A9A29B;font-size:18px;margin:0}
.fa{direction:rtl;color:#A9A29B;font-size:17px;margin:0}
#playBtn{width:96px;height:96px;border-radius:50%;border:0;background:#E5252A;color:#fff;font-size:38px;
         margin:14px 0;box-shadow:0 0 0 10px rgba(229,37,42,.18)}
.bars{display:flex;gap:5px;align-items:flex-end;height:36px}
.bars i{width:6px;background:#E5252A;opacity:.8}
footer{display:flex;justify-content:center;gap:48px;padding:22px;border-top:1px solid #26221f;color:#A9A29B}
footer b{display:block;color:#F2EEE9;font-weight:normal}
</style>`);
document.body.removeAttribute('style');
const play = document.getElementById('playBtn');
play.textContent = '\u275a\u275a';
document.body.insertAdjacentHTML('afterbegin', `
<header><img src="/logo.png" alt=""><b>RADIO <span>ZELMORA</span></b>
  <nav><span>Live</span><span>Schedule</span><span>Podcasts</span><span>About</span></nav></header>
<main><span class="live">ON AIR</span><h1>Evening Tunes</h1><p class="host">with Dara Azad</p>
  <p class="fa" lang="fa">\u0622\u0647\u0646\u06af\u200c\u0647\u0627\u06cc \u0634\u0627\u0645\u06af\u0627\u0647\u06cc</p>
  <div id="slot"></div><div class="bars"></div></main>
<footer><span>21:00<b>Night Shift</b></span><span>23:00<b>News at Eleven</b></span>
  <span>23:15<b>Late Jazz</b></span></footer>`);
document.getElementById('slot').replaceWith(play);
document.querySelector('.bars').innerHTML =
    [14, 26, 34, 20, 30, 12, 24, 36, 18, 28, 10, 22].map(h => `<i style="height:${h}px"></i>`).join('');
"""


def tray_icon(desktop, panel):
    """The root position of the program's icon inside the XEmbed tray, once it is there."""
    for line in desktop.x(["xwininfo", "-tree", "-id", str(panel)], check=False).splitlines():
        if TITLE in line:
            x, y = line.split()[-1].lstrip("+").split("+")
            return int(x), int(y)
    return None


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    desktop = Desktop(screen="1600x1000x24")
    try:
        station = desktop.station
        with open(os.path.join(ROOT, "ui", "logo.png"), "rb") as logo:
            station.files["/logo.png"] = ("image/png", logo.read())
        station.player_script = PLAYER_SCRIPT
        desktop.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                       "--SetDockType", "true", "--expand", "false"])
        panel = wait_for(lambda: desktop.search_windows("panel"), 10, what="the XEmbed tray")[0]

        app = desktop.launch()
        window = app.wait_window()
        station.wait_player_loaded()
        shot = os.path.join(desktop.tmp, "window.png")

        def painted():
            desktop.screenshot(shot, window)
            return desktop.colour_count(shot, RED, "120x120+580+422") > 4000  # the Play button
        wait_for(painted, 30, interval=0.5, what="the player page to paint")
        # With the window manager's frame, so that the title shows.
        desktop.x(["import", "-silent", "-frame", "-window", str(window), "-strip", os.path.join(out_dir, "window.png")])

        x, y = wait_for(lambda: tray_icon(desktop, panel), 20, what="the icon in the XEmbed tray")
        desktop.x(["xdotool", "mousemove", str(x + 8), str(y + 8), "click", "3"])
        [popup] = wait_for(lambda: popup_menus(desktop, app.pid), 10, what="the tray menu")
        # The screen's top right: the window's title, the tray and the menu over the window.
        wx, _, ww, _ = desktop.geometry(window)
        _, py, _, ph = desktop.geometry(popup)
        screen_w, _ = desktop.screen_size()
        left = max(0, wx + ww // 2 - 240)
        crop = f"{screen_w - left}x{py + ph + 90}+{left}+0"
        desktop.x(["import", "-silent", "-window", "root", "-crop", crop, "+repage", "-strip",
                   os.path.join(out_dir, "tray-menu.png")])
        app.kill()
    finally:
        desktop.close()


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "images"))
