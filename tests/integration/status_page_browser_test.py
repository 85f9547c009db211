#!/usr/bin/env python3
"""The live status page in headless Chromium: a game server that answers the status query (the
query fixture under the name zelt), the page at a desktop's and a phone's width, and a crash of
the server showing on the open page without a reload. Also read without a script, as a plain page.

Usage: status_page_browser_test.py BIN_DIR OUTPUT_DIR. Exits 77 (skipped) without Chromium, its
driver or Selenium."""
import base64
import json
import os
import signal
import socket
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_browser_test import (SKIP, browser_tools, free_port, private_fontconfig, read, server_pid,  # noqa: E402
                              start_chromium, start_tallowick, stop, wait_for)

# Query on (line 17 at 0), no restart delay, a 5 s check.
SETTINGS = [b"0", b"0", b"0", b"1", b"0", b"0", b"5", b"0", b"", b"", b"", b"", b"", b"0", b"0", b"0", b"0", b"1",
            b"0", b"0", b"5", b"0", b"0", b"", b"", b"0"]

def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def text(driver, element_id):
    return driver.execute_script("var e=document.getElementById(arguments[0]);return e?e.textContent:null;", element_id)


def shot(driver, width, path):
    """The whole page at a width, without a scroll bar."""
    driver.set_window_size(width, 900)
    for _ in range(3):
        # The window's frame takes some of its size: make the inside as tall as the page.
        want = min(driver.execute_script("return document.documentElement.scrollHeight"), 2400)
        inner = driver.execute_script("return window.innerHeight")
        if inner >= want:
            break
        size = driver.get_window_size()
        driver.set_window_size(width, size["height"] + want - inner)
    overflow = driver.execute_script("return document.documentElement.scrollWidth - window.innerWidth")
    assert overflow <= 0, "the page is %d px wider than a %d px window" % (overflow, width)
    driver.save_screenshot(path)


def authorized(port, path, headers=()):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), headers=dict(
        headers, Authorization="Basic " + base64.b64encode(b"admin:secret").decode()))
    return urllib.request.urlopen(request, timeout=10)


def players_seen(port):
    try:
        with authorized(port, "/status.json") as reply:
            return json.loads(reply.read()).get("players") == 3
    except (OSError, ValueError):
        return False


def plain_page(port):
    """What a browser without scripts gets: the values in the page, and a reload of its own."""
    with authorized(port, "/status") as reply:
        assert reply.headers.get("Content-Type") == "text/html; charset=utf-8", reply.headers
        page = reply.read().decode("utf-8")
    for piece in ('<meta charset="utf-8">', 'name="viewport"', '<noscript><meta http-equiv="refresh"',
                  '<span id="players">3</span>', '<span id="limit">12</span>', '<span id="map">de_nuke</span>',
                  'href="/stop"', '<a href="/status">Reload</a>'):
        assert piece in page, (piece, page)


def main():
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    tools = browser_tools()
    if not tools:
        return SKIP
    webdriver, Service, chromium, driver_path = tools
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory() as root:
        port, query_port = free_port(), free_udp_port()
        links = os.path.join(root, "links")
        os.makedirs(links)
        zelt = os.path.join(links, "zelt")
        os.symlink(os.path.join(bin_dir, "game_server_fixture"), zelt)
        wwwconfig = (b"PORT %d\r\nUSER admin secret 2047\r\n"
                     b"RUN %s --kind 1 --port %d --players 3 --limit 12 --map de_nuke -port %d +map *TKAUTOMAP=start*\r\n"
                     % (port, zelt.encode(), query_port, query_port))
        files = (("tallowick.cfg", b"\r\n".join(SETTINGS) + b"\r\n"),)
        log_path = os.path.join(out_dir, "tallowick.out")
        tk, folder = start_tallowick(root, "de-nuke-1", wwwconfig, files, bin_dir, log_path)
        driver = None
        try:
            assert wait_for(lambda: b"Webserver running on port: %d" % port in read(log_path), 20), read(log_path)
            assert wait_for(lambda: server_pid(folder) > 0, 20), read(log_path)
            service = Service(executable_path=driver_path, env=private_fontconfig(root))
            driver = start_chromium(webdriver, service, chromium, os.path.join(root, "chromium"))
            driver.set_window_size(1280, 900)

            # Two replies some seconds apart: a line in the chart, not a lone dot.
            assert wait_for(lambda: players_seen(port), 30), read(log_path)
            time.sleep(12)
            driver.get("http://admin:secret@127.0.0.1:%d/status" % port)
            assert text(driver, "players") == "3", driver.page_source
            assert text(driver, "limit") == "12" and text(driver, "map") == "de_nuke", driver.page_source
            assert driver.title == "de-nuke-1 \u2013 Tallowick status", driver.title
            assert driver.execute_script("return document.querySelectorAll('#chart path').length") >= 1, driver.page_source
            plain_page(port)

            shot(driver, 1280, os.path.join(out_dir, "status-desktop.png"))
            shot(driver, 390, os.path.join(out_dir, "status-phone.png"))

            # The crash, on the open page: a mark the page would lose on a reload stays set.
            driver.set_window_size(1280, 900)
            driver.execute_script("window.notReloaded = true")
            restarts = int(text(driver, "total"))
            first = server_pid(folder)
            os.kill(first, signal.SIGKILL)
            crashed = time.monotonic()
            assert wait_for(lambda: text(driver, "total") == str(restarts + 1), 10), (text(driver, "total"), read(log_path))
            print("crash shown on the page after %.1f s" % (time.monotonic() - crashed))
            assert driver.execute_script("return window.notReloaded === true"), "the page was reloaded"
            assert wait_for(lambda: "Crash - Restarting" in (text(driver, "log") or ""), 15), text(driver, "log")
            assert wait_for(lambda: "crash" in (text(driver, "causes") or ""), 5), text(driver, "causes")
            assert wait_for(lambda: (text(driver, "status") or "").startswith("Program Running"), 20), text(driver, "status")
            driver.save_screenshot(os.path.join(out_dir, "status-after-crash.png"))
        finally:
            stop(tk, driver)
        out = read(log_path)
        assert b"secret" not in out, out
    print("status page passed; screenshots in", out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
