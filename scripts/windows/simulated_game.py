#!/usr/bin/python3
"""A whole game of the installed Windows assistant under Wine, checked from the screen.

The assistant (lanzhou.exe, installed in a Wine prefix) runs against the Linux build's data
service, its League client double and the game's live client data double; the game is
game_stand_in.exe, a window titled like the game client that shows rendered augment screens
and moves the pointer. Each configuration (display scaling, game size, windowed or borderless,
one or two monitors) plays the same rounds:

  offer      an offer read: a tag above each card where it belongs, the best one gold, the
             offer in the strip
  pick       the pointer on a card, the cards vanish: that card recorded, "OCR 已自动确认"
  reroll     a card rerolled, read, then taken: the new card recorded
  no-pick    the pointer on no card: the tags gone within 3 s, nothing recorded
  hidden     the game window minimised, then hidden, with an offer standing: no tag anywhere
  black      black frames of the game in front: the pill says so; frames back: it clears
  phase      the phase leaves the game: the tags gone, the offer dropped

What the player sees is read from the screen (the stand-in counts screen pixels with GDI);
what the assistant recorded is read from its session trace (LANZHOU_TRACE=session). Prints one
PASS or FAIL line per round and configuration, the latencies, CPU and memory, and leaves the
strip's screenshots in the output folder. Exit status 1 when any round failed.
"""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from pathlib import Path

from PIL import Image

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
WINESERVER = "/usr/lib/wine/wineserver"
PLAYER = "岚舟玩家#CN1"
TAG_GOLD = (0xE6, 0xBE, 0x5D)
TAG_TEAL = (0x8F, 0xE8, 0xD5)
TAG_TOLERANCE = 28
TAG_HEIGHT, TAG_GAP = 30, 8  # the overlay's tag in device-independent pixels
PLACE_TOLERANCE = 8  # physical pixels


@dataclass
class Config:
    name: str
    scale: int  # percent
    width: int
    height: int
    windowed: bool
    two_monitors: bool = False

    @property
    def dpi(self):
        return self.scale * 96 // 100


CONFIGS = [
    Config("100% 1920x1080 borderless", 100, 1920, 1080, False),
    Config("100% 2560x1440 windowed", 100, 2560, 1440, True),
    Config("125% 1920x1080 windowed", 125, 1920, 1080, True),
    Config("125% 2560x1440 borderless", 125, 2560, 1440, False),
    Config("150% 1920x1080 borderless", 150, 1920, 1080, False),
    Config("150% 2560x1440 windowed", 150, 2560, 1440, True),
    Config("200% 1920x1080 windowed", 200, 1920, 1080, True),
    Config("200% 2560x1440 borderless", 200, 2560, 1440, False),
    Config("150% two monitors, the game on the second", 150, 2560, 1440, False, two_monitors=True),
]


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Piped:
    """A child process that answers one line per command on standard output."""

    def __init__(self, argv, env, log_path, answer_prefixes=("ok", "error", "ready")):
        self.log = open(log_path, "w", encoding="utf-8")
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, encoding="utf-8", bufsize=1)
        self.answers = queue.Queue()
        self.prefixes = answer_prefixes
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            line = line.rstrip("\r\n")
            self.lines.append(line)
            self.log.write(line + "\n")
            self.log.flush()
            if line.split(" ", 1)[0] in self.prefixes:
                self.answers.put(line)

    def wait_ready(self, timeout=60):
        return self.answers.get(timeout=timeout)

    def ask(self, command, timeout=60):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.answers.get(timeout=timeout)
        if answer.startswith("error"):
            raise RuntimeError(f"{command!r}: {answer}")
        return answer

    def close(self, timeout=20):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.log.close()


class Trace:
    """The assistant's session trace: one JSON object a line on its standard error."""

    def __init__(self, stream, log_path):
        self.events = []
        self.lock = threading.Lock()
        self.log = open(log_path, "w", encoding="utf-8")
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.log.write(line + "\n")
            self.log.flush()
            try:
                event = json.loads(line)
            except ValueError:
                continue
            with self.lock:
                self.events.append((time.monotonic(), event))

    def mark(self):
        with self.lock:
            return len(self.events)

    def last(self, kind):
        with self.lock:
            for _, event in reversed(self.events):
                if event.get("event") == kind:
                    return event
        return None

    def wait(self, predicate, timeout, since=0, kind=None):
        """The time and event of the first event after `since` that satisfies `predicate`."""
        deadline = time.monotonic() + timeout
        index = since
        while time.monotonic() < deadline:
            with self.lock:
                pending = self.events[index:]
                index = len(self.events)
            for at, event in pending:
                if (kind is None or event.get("event") == kind) and predicate(event):
                    return at, event
            time.sleep(0.05)
        return None


def process_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def unix_pid_of(name):
    """The Unix process Wine runs a Windows program in."""
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode("utf-8", "replace")
        except OSError:
            continue
        if command.replace("\\", "/").endswith("/" + name):
            return int(entry.name)
    return None


@dataclass
class Figures:
    offer_latency: list = field(default_factory=list)
    choice_latency: list = field(default_factory=list)
    cpu_fight: list = field(default_factory=list)
    cpu_offer: list = field(default_factory=list)
    rss_mib: list = field(default_factory=list)


class Game:
    """One configuration: the X display, the Wine prefix's scaling, the doubles, the assistant."""

    def __init__(self, args, config, display, figures):
        self.args, self.config, self.display, self.figures = args, config, display, figures
        self.out = args.out / re.sub(r"[^0-9A-Za-z]+", "-", config.name).strip("-")
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display, WINEPREFIX=str(args.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        self.results = []
        self.augment_names = args.augments
        self.seed = 0

    # ---- outcome ----------------------------------------------------------------------------
    def check(self, round_name, ok, detail):
        self.results.append((round_name, ok, detail))
        print(f"{'PASS' if ok else 'FAIL'}  [{self.config.name}] {round_name}: {detail}", flush=True)
        return ok

    # ---- set-up -----------------------------------------------------------------------------
    def wine(self, *argv, **kwargs):
        return subprocess.run([WINE, *argv], env=self.env, capture_output=True, timeout=120, **kwargs)

    def set_scaling(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True, timeout=60)
        for key in (r"HKCU\Control Panel\Desktop",
                    r"HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts"):
            self.wine("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(self.config.dpi), "/f")
        self.wine("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "UseXRandR", "/t", "REG_SZ", "/d",
                  "N" if self.config.two_monitors else "Y", "/f")
        subprocess.run([WINESERVER, "-w"], env=self.env, capture_output=True, timeout=60)

    def start(self):
        self.set_scaling()
        lockfile_dir = self.out / "league"
        self.league = Piped([str(self.args.linux / "bin/league_client_double"), str(lockfile_dir),
                             str(self.args.champion)], dict(os.environ), self.out / "league.log")
        self.league.wait_ready()
        env = dict(self.env, LANZHOU_TRACE="session", LCU_LOCKFILE=windows_path(lockfile_dir / "lockfile"),
                   LANZHOU_IMAGE_MIRROR=self.args.mirror)
        self.assistant = subprocess.Popen([WINE, str(self.args.install / "lanzhou.exe")], env=env,
                                          stdout=open(self.out / "assistant.out", "w"), stderr=subprocess.PIPE)
        self.trace = Trace(self.assistant.stderr, self.out / "trace.jsonl")
        docked = self.trace.wait(lambda e: e.get("active") and e.get("hero") == self.args.champion, 120,
                                 kind="session")
        self.check("start", docked is not None,
                   "the strip follows champion select" if docked else "no champion-select session in the trace")
        return docked is not None

    def start_game(self):
        c = self.config
        self.monitors = None
        self.pid = unix_pid_of("lanzhou.exe")
        # The game: on the second monitor when there are two, else at a place of its own.
        stand_in = [WINE, str(self.args.stand_in), "--client", f"{c.width}x{c.height}"]
        probe = Piped([WINE, str(self.args.stand_in), "--client", "800x450", "--at", "0,0", "--title", "probe"],
                      self.env, self.out / "probe.log")
        probe.wait_ready()
        monitors = probe.ask("monitors")[3:].split(";")
        probe.ask("quit")
        probe.close()
        self.monitors = [tuple(int(v) for v in m.split()) for m in monitors]
        if c.two_monitors and len(self.monitors) < 2:
            self.check("monitors", False, f"Wine sees {len(self.monitors)} monitor(s): {self.monitors}")
            return False
        base = self.monitors[1] if c.two_monitors else self.monitors[0]
        at = (base[0] + (base[2] - c.width) // 2, base[1] + max(0, (base[3] - c.height) // 2))
        if not c.two_monitors:
            at = (base[0] + base[2] - c.width - 40, base[1] + 60)  # right of the strip, below a title bar
        stand_in += ["--at", f"{at[0]},{at[1]}"] + (["--windowed"] if c.windowed else [])
        self.game = Piped(stand_in, self.env, self.out / "stand-in.log")
        self.game.wait_ready()
        self.area = tuple(int(v) for v in self.game.ask("client").split()[1:])
        self.show_scene()
        champion_alias = self.args.champion_alias
        self.league.ask(f"game {PLAYER} game_character_displayname_{champion_alias}")
        mark = self.trace.mark()
        self.league.ask("phase InProgress")
        confirmed = self.trace.wait(lambda e: e.get("phase") == "InProgress" and e.get("hero_confirmed"), 60, mark,
                                    kind="session")
        scanning = self.trace.wait(lambda e: e.get("text") == "OCR 扫描中", 60, mark, kind="recognition")
        return self.check("game", confirmed is not None and scanning is not None,
                          f"game window {self.area} ({'windowed' if c.windowed else 'borderless'}); "
                          + ("hero confirmed, OCR 扫描中" if confirmed and scanning else "the game was not followed"))

    def stop(self):
        for closer in (lambda: self.game.ask("quit", timeout=10), lambda: self.game.close(),
                       lambda: self.league.close()):
            try:
                closer()
            except Exception:  # a round failed half-way; tear down what is there
                pass
        if getattr(self, "assistant", None):
            self.assistant.send_signal(signal.SIGTERM)
            subprocess.run([WINE, "taskkill", "/f", "/im", "lanzhou.exe"], env=self.env, capture_output=True)
            try:
                self.assistant.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.assistant.kill()
        subprocess.run([WINESERVER, "-k"], env=self.env, capture_output=True)

    # ---- the screen -------------------------------------------------------------------------
    def picture(self, name, *argv):
        path = self.out / f"{name}.bmp"
        result = subprocess.run([str(self.args.linux / "bin/make_augment_screen"), argv[0], str(path),
                                 str(self.config.width), str(self.config.height), *argv[1:]],
                                capture_output=True, text=True, check=True)
        return path, result.stdout

    def show_scene(self):
        self.seed += 1
        path, _ = self.picture(f"scene-{self.seed}", "--scene", str(self.seed))
        self.shown = Image.open(path).convert("RGB")
        self.game.ask(f"show {windows_path(path)}")

    def show_offer(self, names):
        self.seed += 1
        path, cards = self.picture(f"offer-{self.seed}", "--offer", str(self.seed), *names)
        self.cards = [tuple(int(v) for v in line.split()) for line in cards.splitlines()]
        self.shown = Image.open(path).convert("RGB")
        answer = self.game.ask(f"show {windows_path(path)}")
        return time.monotonic(), answer

    def card_on_screen(self, slot):
        left, top, width, height = self.cards[slot]
        return self.area[0] + left, self.area[1] + top, width, height

    def tag_band(self, slot):
        """The band above a card where its tag stands: the card's width, 3 tag heights high."""
        left, top, width, _ = self.card_on_screen(slot)
        ratio = self.config.scale / 100
        band = int(3 * (TAG_HEIGHT + TAG_GAP) * ratio)
        # It ends half the gap above the card, so that a gold-rimmed card's own edge is not
        # taken for its tag.
        bottom = top - int(TAG_GAP * ratio / 2)
        return left, max(self.area[1], bottom - band), width, min(band, bottom - self.area[1])

    def baseline(self, band, colour):
        """Pixels of `colour` the picture the game shows has in a screen band (so not a tag's)."""
        left, top, width, height = band
        crop = self.shown.crop((left - self.area[0], top - self.area[1],
                                        left - self.area[0] + width, top - self.area[1] + height))
        return sum(1 for p in crop.getdata() if all(abs(p[i] - colour[i]) <= TAG_TOLERANCE for i in range(3)))

    def count(self, rect, colour):
        answer = self.game.ask("count {} {} {} {} {} {} {} {}".format(*rect, *colour, TAG_TOLERANCE))
        n, *box = (int(v) for v in answer.split()[1:])
        return n, box

    def tags_on_screen(self):
        """Per slot: (colour name, pixel count beyond the picture's own, bounding box) or None."""
        found = []
        for slot in range(3):
            band = self.tag_band(slot)
            best = None
            for name, colour in (("gold", TAG_GOLD), ("teal", TAG_TEAL)):
                n, box = self.count(band, colour)
                extra = n - self.baseline(band, colour)
                if extra > 40 and (best is None or extra > best[1]):
                    best = (name, extra, box)
            found.append(best)
        return found

    def tag_pixels_over_game(self):
        total = 0
        for colour in (TAG_GOLD, TAG_TEAL):
            for slot in range(3):
                band = self.tag_band(slot)
                n, _ = self.count(band, colour)
                total += max(0, n - self.baseline(band, colour))
        return total

    def wait_tags_gone(self, timeout=3.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.tag_pixels_over_game() == 0:
                return True
            time.sleep(0.2)
        return self.tag_pixels_over_game() == 0

    def placed(self, slot, box):
        left, top, width, _ = self.card_on_screen(slot)
        ratio = self.config.scale / 100
        centre = (box[0] + box[2]) / 2
        expected_bottom = top - TAG_GAP * ratio
        return (abs(centre - (left + width / 2)) <= PLACE_TOLERANCE and
                abs(box[3] - expected_bottom) <= PLACE_TOLERANCE), centre - (left + width / 2), box[3] - expected_bottom

    # ---- rounds -----------------------------------------------------------------------------
    def read_offer(self, round_name, cards):
        mark = self.trace.mark()
        shown_at, _ = self.show_offer([name for name, _ in cards])
        ids = [augment_id for _, augment_id in cards]
        offered = self.trace.wait(lambda e: e.get("offer") == ids and e.get("offer_visible"), 30, mark,
                                  kind="session")
        if not offered:
            last = self.trace.last("session")
            return self.check(round_name, False, f"offer {ids} not read (last session {last and last.get('offer')})")
        self.trace.wait(lambda e: e.get("visible"), 10, mark, kind="tags")
        # The tags on the screen, within 8 px of where they belong, the best one gold: as the
        # last tags the session sent say, once the screen shows them.
        deadline = time.monotonic() + 5
        on_screen_at = None
        while True:
            last = self.trace.last("tags") or {"tags": [{"best": False}] * 3}
            best = [tag["best"] for tag in last["tags"]]
            tags = self.tags_on_screen()
            if all(tags) and on_screen_at is None:
                on_screen_at = time.monotonic()
            agree = all(tags) and all((tag[0] == "gold") == wanted for tag, wanted in zip(tags, best))
            if agree or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        on_screen_at = on_screen_at or time.monotonic()
        problems = []
        for slot, tag in enumerate(tags):
            if tag is None:
                problems.append(f"no tag over card {slot + 1}")
                continue
            ok, dx, dy = self.placed(slot, tag[2])
            if not ok:
                problems.append(f"tag {slot + 1} off by ({dx:+.0f}, {dy:+.0f}) px")
            if (tag[0] == "gold") != best[slot]:
                problems.append(f"tag {slot + 1} {tag[0]}, best={best[slot]}")
        if not problems:
            self.figures.offer_latency.append(on_screen_at - shown_at)
        return self.check(round_name, not problems,
                          "; ".join(problems) or f"tags over the three cards, gold on slot {best.index(True) + 1}, "
                          f"offer in the strip ({on_screen_at - shown_at:.2f} s to the tags)")

    def take(self, round_name, slot, expected_id):
        left, top, width, height = self.card_on_screen(slot)
        self.game.ask(f"pointer {left + width // 2} {top + height // 2}")
        time.sleep(1.0)  # a reading sees the pointer there
        before = (self.trace.last("session") or {}).get("augments", [])
        mark = self.trace.mark()
        self.show_scene()
        vanished = time.monotonic()
        recorded = self.trace.wait(lambda e: len(e.get("augments", [])) > len(before), 20, mark, kind="session")
        confirmed = self.trace.wait(lambda e: e.get("text") == "OCR 已自动确认", 10, mark, kind="recognition")
        gone = self.wait_tags_gone()
        self.game.ask("pointer 5 5")
        if recorded:
            self.figures.choice_latency.append(recorded[0] - vanished)
        ok = recorded is not None and recorded[1]["augments"][-1] == expected_id and confirmed is not None and gone
        return self.check(round_name, ok,
                          f"recorded {recorded and recorded[1]['augments'][-1]} (expected {expected_id}), "
                          f"{'OCR 已自动确认' if confirmed else 'no confirmation'}, "
                          f"{'tags gone' if gone else 'tags left on the screen'}")

    def play(self):
        ids = self.args.augment_ids
        cards = list(zip(self.augment_names, ids))

        def offer(start):
            return [cards[(start + k * 7) % len(cards)] for k in range(3)]

        # CPU while a fight shows, before any offer.
        self.measure("cpu_fight")
        first = offer(0)
        if self.read_offer("offer", first):
            self.screenshot_strip("strip-offer")
            self.measure("cpu_offer")
            self.take("pick", 1, first[1][1])
        second = offer(1)
        if self.read_offer("reroll: first reading", second):
            rerolled = [second[0], cards[(40 + self.seed) % len(cards)], second[2]]
            if self.read_offer("reroll: the new card read", rerolled):
                self.take("reroll: the new card taken", 1, rerolled[1][1])
        third = offer(2)
        if self.read_offer("no-pick: offer", third):
            before = (self.trace.last("session") or {}).get("augments", [])
            self.game.ask("pointer 5 5")
            time.sleep(0.8)
            self.show_scene()
            gone = self.wait_tags_gone()
            time.sleep(1.0)
            after = (self.trace.last("session") or {}).get("augments", [])
            self.check("no-pick", gone and after == before,
                       f"{'tags gone within 3 s' if gone else 'tags left'}, {len(after) - len(before)} recorded")
        fourth = offer(3)
        if self.read_offer("hidden: offer", fourth):
            for hide, show in (("minimise", "restore"), ("hide", "unhide")):
                self.game.ask(hide)
                started = time.monotonic()
                # The window search is cached for 2 s and the overlay follows it every 0.75 s.
                gone = self.wait_tags_gone(6.0)
                took = time.monotonic() - started
                whole = self.whole_screen_tag_pixels()
                if not gone or whole:
                    subprocess.run(["import", "-window", "root", str(self.out / f"{hide}.png")], env=self.env,
                                   capture_output=True)
                if hide == "minimise":
                    # Without a window manager Wine leaves a minimised window's last picture, and
                    # whatever lay on it, on the X screen: the system's own list of windows says
                    # whether an overlay is still shown over the game.
                    shown = self.overlays_over_game(6.0)
                    self.check(hide, not shown,
                               f"no assistant window over the game ({len(shown)} shown: {shown}); "
                               f"the screen {'also clear' if gone and whole == 0 else 'keeps the last picture'}")
                else:
                    self.check(hide, gone and whole == 0,
                               f"{f'no tag over the game after {took:.1f} s' if gone else 'tags left over the game'}, "
                               f"{whole} tag pixels elsewhere")
                self.game.ask(show)
                self.game.ask("foreground")
                time.sleep(1.5)
        mark = self.trace.mark()
        self.game.ask("foreground")
        self.game.ask("black")
        told = self.trace.wait(lambda e: e.get("text") == "OCR 画面全黑", 15, mark, kind="recognition")
        mark = self.trace.mark()
        self.show_scene()
        cleared = self.trace.wait(lambda e: e.get("text") != "OCR 画面全黑", 10, mark, kind="recognition")
        self.check("black", told is not None and cleared is not None,
                   f"{'told: ' + told[1]['tooltip'] if told else 'not told'}; "
                   f"{'cleared' if cleared else 'not cleared'} when frames came back")
        fifth = offer(4)
        if self.read_offer("phase: offer", fifth):
            mark = self.trace.mark()
            self.league.ask("phase EndOfGame")
            dropped = self.trace.wait(lambda e: e.get("phase") != "InProgress" and not any(e.get("offer")), 15,
                                      mark, kind="session")
            gone = self.wait_tags_gone(5.0)
            self.check("phase", dropped is not None and gone,
                       f"{'offer dropped' if dropped else 'offer kept'}, {'tags gone' if gone else 'tags left'}")

    def overlays_over_game(self, timeout):
        """The assistant's visible windows that cover the game's client area, as the system has
        them, once none is left or `timeout` has passed."""
        deadline = time.monotonic() + timeout
        while True:
            answer = self.game.ask("windows 岚舟助手")[3:]
            rects = [tuple(int(v) for v in r.split()) for r in answer.split(";") if r.strip()]
            left, top, width, height = self.area
            over = [r for r in rects if r[0] <= left + width // 2 <= r[0] + r[2] and r[1] <= top + height // 2 <= r[1] + r[3]]
            if not over or time.monotonic() > deadline:
                return over
            time.sleep(0.25)

    def whole_screen_tag_pixels(self):
        """Tag pixels on every monitor, right of the strip (whose best card is framed in gold)."""
        strip = self.strip_rect()
        right_of_strip = strip[0] + strip[2] if strip else 0
        total = 0
        for left, top, width, height in self.monitors:
            if left <= right_of_strip < left + width:
                width, left = left + width - right_of_strip, right_of_strip
            for colour in (TAG_GOLD, TAG_TEAL):
                n, _ = self.count((left, top, width, height), colour)
                total += n
        return total

    def measure(self, which, seconds=None):
        seconds = seconds or self.args.measure
        if not seconds or not self.pid:
            return
        before = process_ticks(self.pid)
        time.sleep(seconds)
        share = (process_ticks(self.pid) - before) / os.sysconf("SC_CLK_TCK") / seconds
        getattr(self.figures, which).append(share)
        self.figures.rss_mib.append(resident_kib(self.pid) / 1024)

    def strip_rect(self):
        """The strip's window on the X display (x, y, width, height), or None: of the windows
        titled like it (the overlays over the game are too), the smallest."""
        geometry = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env, capture_output=True,
                                  text=True).stdout
        found = []
        for line in geometry.splitlines():
            if '"岚舟助手"' in line and " 1x1+" not in line:
                match = re.search(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
                if match:
                    w, h, x, y = (int(v) for v in match.groups())
                    found.append((w * h, x, (x, y, w, h)))
        return min(found)[2] if found else None

    def screenshot_strip(self, name="strip"):
        path = self.out / f"{name}.png"
        strip = self.strip_rect()
        if not strip:
            print("      strip not found for its screenshot", flush=True)
            return None
        x, y, w, h = strip
        subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", str(path)], env=self.env,
                       capture_output=True)
        print(f"      strip {w}x{h} at ({x}, {y}) at {self.config.scale}%: {path}", flush=True)
        return path


class Display:
    """A virtual X display: one large monitor, or two side by side.

    Two monitors are two RandR monitors on one screen (Xvfb's own Xinerama stacks its screens at
    one place): the primary 1920x1080 on the left, 2560x1440 to its right. Wine sees them through
    the server's Xinerama answer when its X11 driver is told not to use XRandR (set_scaling)."""

    def __init__(self, two_monitors):
        self.number = 90 + (1 if two_monitors else 0)
        size = "4480x1440x24" if two_monitors else "3000x1700x24"
        self.process = subprocess.Popen(["Xvfb", f":{self.number}", "-noreset", "-nolisten", "tcp",
                                         "-screen", "0", size],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if Path(f"/tmp/.X11-unix/X{self.number}").exists():
                break
            time.sleep(0.1)
        self.name = f":{self.number}"
        if two_monitors:
            env = dict(os.environ, DISPLAY=self.name)
            for argv in (["--setmonitor", "*LEFT", "1920/508x1080/286+0+0", "screen"],
                         ["--setmonitor", "RIGHT", "2560/677x1440/381+1920+0", "none"]):
                subprocess.run(["xrandr", *argv], env=env, capture_output=True, check=True)

    def close(self):
        self.process.terminate()
        self.process.wait()


def release_augments(release, count=40):
    """Augments the served release has statistics for, with the names the game shows."""
    import glob
    import gzip
    folder = glob.glob(str(release) + "/releases/*/augments")[0]
    observed = {row["augment_id"] for row in json.load(gzip.open(folder + "/index.json.gz"))["values_any"]}
    chosen = [(a["name"], a["id"]) for a in json.load(gzip.open(folder + "/catalog.json.gz"))["values"]
              if a["id"] in observed and "nameTRA" not in a]
    return chosen[3:3 + count]


def champion_alias(release, champion):
    import glob
    import gzip
    for path in glob.glob(str(release) + "/releases/*/champions/catalog.json.gz"):
        for record in json.load(gzip.open(path))["values"]:
            if record["id"] == champion:
                return record.get("alias", "")
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--install", type=Path, required=True, help="the installed assistant's folder (Unix path)")
    parser.add_argument("--prefix", type=Path, required=True, help="the Wine prefix it is installed in")
    parser.add_argument("--linux", type=Path, required=True, help="the Linux build folder")
    parser.add_argument("--release", type=Path, required=True, help="the served release folder")
    parser.add_argument("--mirror", required=True, help="LANZHOU_IMAGE_MIRROR for the assistant")
    parser.add_argument("--out", type=Path, required=True)
    parser.add_argument("--only", help="run only the configurations whose name contains one of these "
                                           "comma-separated texts")
    parser.add_argument("--measure", type=float, default=0, help="seconds of CPU measuring per state (0: none)")
    args = parser.parse_args()
    args.stand_in = args.linux / "windows-layer" / "game_stand_in.exe"
    if not args.stand_in.exists():
        sys.exit(f"no {args.stand_in}: build the Linux tree with MinGW installed")
    augments = release_augments(args.release)
    args.augments = [name for name, _ in augments]
    args.augment_ids = [augment_id for _, augment_id in augments]
    champions = sorted(int(p.name.split(".")[0]) for p in (args.release / "releases").glob("*/champions/*.json.gz")
                       if p.name.split(".")[0].isdigit())
    args.champion = champions[0]
    args.champion_alias = champion_alias(args.release, args.champion)
    args.out.mkdir(parents=True, exist_ok=True)

    figures = Figures()
    failures = 0
    displays = {}
    try:
        for config in CONFIGS:
            if args.only and not any(text in config.name for text in args.only.split(",")):
                continue
            if config.two_monitors not in displays:
                displays[config.two_monitors] = Display(config.two_monitors)
            game = Game(args, config, displays[config.two_monitors].name, figures)
            try:
                if game.start() and game.start_game():
                    game.screenshot_strip()
                    game.play()
            except Exception as error:  # one configuration's fault is reported, the next one runs
                game.check("run", False, f"{type(error).__name__}: {error}")
            finally:
                game.stop()
            failures += sum(1 for _, ok, _ in game.results if not ok)
    finally:
        for display in displays.values():
            display.close()
        # The prefix as it was for the steps that follow: 100 %, XRandR.
        Game(args, Config("reset", 100, 0, 0, False), os.environ.get("DISPLAY", ":0"), figures).set_scaling()

    def median(values, unit, scale=1.0):
        return f"median {statistics.median(values) * scale:.2f}{unit} (n={len(values)})" if values else "not measured"
    print(f"offer latency (cards shown -> tags on the screen): {median(figures.offer_latency, ' s')}")
    print(f"choice latency (cards vanish -> pick recorded): {median(figures.choice_latency, ' s')}")
    print(f"CPU, a fight without cards: {median(figures.cpu_fight, ' % of a core', 100)}")
    print(f"CPU, an offer standing: {median(figures.cpu_offer, ' % of a core', 100)}")
    print(f"resident memory: {median(figures.rss_mib, ' MiB')}")
    print(f"simulated game: {'all rounds passed' if failures == 0 else f'{failures} round(s) failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
