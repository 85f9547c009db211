#!/usr/bin/env python3
"""A real browser on the web page: headless Chromium logs in to a page template, submits the
settings form, changes a keyword that the next launch uses, edits a file, follows the Restart
link and comes back to the main page while the supervisor restarts its server. Another instance
has a password written in Latin-1 in its wwwconfig.cfg, which the browser sends in UTF-8.

Usage: web_browser_test.py BIN_DIR OUTPUT_DIR. Exits 77 (skipped) without Chromium, its driver
or Selenium."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


def free_port():
    # Below the kernel's ephemeral range, where outgoing connections would not take it meanwhile.
    start = 20000 + os.getpid() % 10000
    for port in list(range(start, 32000, 11)) + list(range(20000, start, 11)):
        with socket.socket() as s:
            try:
                s.bind(("0.0.0.0", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port")


def wait_for(done, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if done():
            return True
        time.sleep(0.1)
    return False


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def server_pid(folder):
    text = read(os.path.join(folder, "PROCESS.PID")).strip()
    return int(text) if text.isdigit() else 0


TEMPLATE = b"""<html><head><title>Tallowick Remote</title></head><body>
<h1>*TKCONFIGNAME*</h1>
*TKINCLUDE=state.html*
<TKSECFL128><form id="settings" action="/config" method="get">
Check every <input name="Check" *TKCFGCHECKSERVER*> seconds
<input type="checkbox" name="WriteLog" value="1" *TKCFGLOGFILE*> log file
<input type="submit" id="save" value="Save"></form></TK>
<form id="keyword" action="/change" method="post">
Game <input name="*TKGAME*" value="*TKVGAME*"><input type="hidden" name="RESTART" value="1">
<input type="submit" id="apply" value="Apply and restart"></form>
<form id="motd" action="/change" method="post">
<textarea name="*TKFE-motd*" rows="3" cols="40">*TKFEV-motd*</textarea>
<input type="submit" id="write" value="Write motd.txt"></form>
<p><a href="/restart">Restart</a></p>
</body></html>
"""
STATE = b"<p>Server <TKSERVERRUNNING>running</TK><TK-R-SERVERRUNNING>stopped</TK>: *TKFULLCOMMAND*</p>\n"


def start_tallowick(root, name, wwwconfig, files, bin_dir, log_path):
    """A new instance folder with its files, and tallowick --headless running in it."""
    folder = os.path.join(root, name)
    runtime = os.path.join(root, name + "-run")
    os.makedirs(folder)
    os.makedirs(runtime, mode=0o700)
    with open(os.path.join(folder, "wwwconfig.cfg"), "wb") as cfg:
        cfg.write(wwwconfig)
    for file_name, data in files:
        with open(os.path.join(folder, file_name), "wb") as f:
            f.write(data)
    env = dict(os.environ, TALLOWICK_REGISTRY=os.path.join(root, name + "-registry.ini"), XDG_RUNTIME_DIR=runtime)
    with open(log_path, "wb") as log:
        tk = subprocess.Popen([os.path.join(bin_dir, "tallowick"), "--headless"], cwd=folder, env=env,
                              stdout=log, stderr=subprocess.STDOUT)
    return tk, folder


FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
  <cachedir>%s</cachedir>
</fontconfig>
"""


def private_fontconfig(root):
    """Chromium reads the system's fonts but keeps its font cache in the test's folder."""
    cache = os.path.join(root, "fontconfig-cache")
    os.makedirs(cache)
    path = os.path.join(root, "fonts.conf")
    with open(path, "w") as f:
        f.write(FONTS_CONF % cache)
    return dict(os.environ, FONTCONFIG_FILE=path)


def browser_tools():
    """Selenium's webdriver and Service, Chromium and its driver; None where one is missing (said why)."""
    chromium, driver_path = shutil.which("chromium"), shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("SKIP: python3-selenium is missing")
        return None
    if not chromium or not driver_path:
        print("SKIP: chromium or chromedriver is missing")
        return None
    return webdriver, Service, chromium, driver_path


def start_chromium(webdriver, service, chromium, profile):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(30)
    return driver


def stop(tk, driver):
    if driver:
        driver.quit()
    tk.send_signal(signal.SIGTERM)
    try:
        tk.wait(20)
    except subprocess.TimeoutExpired:
        tk.kill()
        tk.wait()


def latin1_password_road(webdriver, service, chromium, bin_dir, out_dir):
    """"p\xe4sswort" with the single byte 0xE4 in wwwconfig.cfg: Chromium sends the letter in UTF-8
    (two bytes) and gets in; a wrong spelling does not."""
    with tempfile.TemporaryDirectory() as root:
        port = free_port()
        log_path = os.path.join(out_dir, "tallowick-latin1.out")
        wwwconfig = b"PORT %d\r\nUSER admin p\xe4sswort 2047\r\nRUN %s/zelt -game latin\r\n" % (port, bin_dir.encode())
        tk, _ = start_tallowick(root, "latin1", wwwconfig, (), bin_dir, log_path)
        driver = None
        try:
            assert wait_for(lambda: b"Webserver running on port: %d" % port in read(log_path), 20), read(log_path)
            driver = start_chromium(webdriver, service, chromium, os.path.join(root, "chromium"))
            driver.get("http://admin:p%%C3%%A4sswor@127.0.0.1:%d/" % port)
            assert "Tallowick Remote" not in driver.page_source, driver.page_source
            driver.get("http://admin:p%%C3%%A4sswort@127.0.0.1:%d/" % port)
            assert "Tallowick Remote" in driver.page_source, driver.page_source
            driver.save_screenshot(os.path.join(out_dir, "latin1-login.png"))
        finally:
            stop(tk, driver)
        out = read(log_path)
        assert b"Auth Fail: admin From 127.0.0.1\n" in out, out
        assert b"Login: admin From 127.0.0.1\n" in out, out
        assert b"sswor" not in out, out


def submitted(driver, button):
    """Clicks a form's button and waits for the busy page, then for the page it leads back to."""
    button.click()
    assert wait_for(lambda: driver.title == "Tallowick is BUSY", 10), driver.page_source
    assert wait_for(lambda: driver.title == "Tallowick Remote", 20), driver.page_source


def utf8_form_is_saved_as_utf8(driver, folder):
    """A value typed in a form of the page reaches the edit file as UTF-8: the page says it is
    UTF-8, so the browser sends UTF-8 escapes (not windows-1252 with "&#10003;" for what it
    cannot encode)."""
    from selenium.webdriver.common.by import By
    text = "\u2713 caf\u00e9 \u00fcber"
    area = driver.find_element(By.NAME, "*TKFE-motd*")
    area.clear()
    area.send_keys(text)
    submitted(driver, driver.find_element(By.ID, "write"))
    saved = read(os.path.join(folder, "motd.txt"))
    assert saved == text.encode("utf-8") + b"\r\n", saved
    assert driver.find_element(By.NAME, "*TKFE-motd*").get_attribute("value").startswith(text), driver.page_source


def process_arguments(pid):
    return read("/proc/%d/cmdline" % pid).replace(b"\0", b" ")


def main():
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    tools = browser_tools()
    if not tools:
        return SKIP
    webdriver, Service, chromium, driver_path = tools
    from selenium.webdriver.common.by import By
    os.makedirs(out_dir, exist_ok=True)

    # A font cache of its own: a stale system cache that lists no usable font gives text no
    # height, and typed keys are lost.
    fonts = tempfile.TemporaryDirectory()
    service = Service(executable_path=driver_path, env=private_fontconfig(fonts.name))
    with fonts, tempfile.TemporaryDirectory() as root:
        port = free_port()
        log_path = os.path.join(out_dir, "tallowick.out")
        wwwconfig = (b"PORT %d\r\nUSER admin secret 2047\r\nEDITFILE motd motd.txt\r\n"
                     b"RUN %s/zelt -game *TKGAME=browser*\r\n" % (port, bin_dir.encode()))
        files = (("template.html", TEMPLATE), ("state.html", STATE), ("motd.txt", b"Welcome\n"))
        tk, folder = start_tallowick(root, "browser", wwwconfig, files, bin_dir, log_path)
        driver = None
        try:
            assert wait_for(lambda: b"Webserver running on port: %d" % port in read(log_path), 20), read(log_path)
            assert wait_for(lambda: server_pid(folder) > 0, 20), read(log_path)
            first = server_pid(folder)
            driver = start_chromium(webdriver, service, chromium, os.path.join(root, "chromium"))

            base = "http://admin:secret@127.0.0.1:%d/" % port
            driver.get(base)
            assert driver.title == "Tallowick Remote", driver.page_source
            assert "Server running" in driver.page_source, driver.page_source
            driver.save_screenshot(os.path.join(out_dir, "main-page.png"))

            # The settings form: the busy page, then back to the page with the new values.
            check = driver.find_element(By.NAME, "Check")
            check.clear()
            check.send_keys("7")
            driver.find_element(By.NAME, "WriteLog").click()
            submitted(driver, driver.find_element(By.ID, "save"))
            assert driver.find_element(By.NAME, "Check").get_attribute("value") == "7", driver.page_source
            assert driver.find_element(By.NAME, "WriteLog").is_selected()

            # A keyword of the command line, with a restart: the next launch uses it.
            game = driver.find_element(By.NAME, "*TKGAME*")
            game.clear()
            game.send_keys("dust")
            submitted(driver, driver.find_element(By.ID, "apply"))
            assert wait_for(lambda: server_pid(folder) not in (0, first), 20), read(log_path)
            second = server_pid(folder)
            assert wait_for(lambda: b"-game dust" in process_arguments(second), 10), process_arguments(second)

            # The edit file: written from the text area and shown again.
            area = driver.find_element(By.NAME, "*TKFE-motd*")
            area.clear()
            area.send_keys("Hello\nbrowser")
            submitted(driver, driver.find_element(By.ID, "write"))
            assert read(os.path.join(folder, "motd.txt")) == b"Hello\r\nbrowser\r\n", read(os.path.join(folder, "motd.txt"))
            assert "Hello\nbrowser" in driver.find_element(By.NAME, "*TKFE-motd*").get_attribute("value")
            driver.save_screenshot(os.path.join(out_dir, "template-page.png"))
            utf8_form_is_saved_as_utf8(driver, folder)

            driver.find_element(By.LINK_TEXT, "Restart").click()
            assert wait_for(lambda: driver.title == "Tallowick is BUSY", 10), driver.page_source
            driver.save_screenshot(os.path.join(out_dir, "busy-page.png"))
            # The busy page sends the browser back to the main page by itself.
            assert wait_for(lambda: driver.title == "Tallowick Remote", 20), driver.page_source
            assert wait_for(lambda: server_pid(folder) not in (0, first, second), 20), read(log_path)
            driver.save_screenshot(os.path.join(out_dir, "after-restart.png"))
        finally:
            stop(tk, driver)
        out = read(log_path)
        assert b" Remote user admin issued Restart command from 127.0.0.1\n" in out, out
        assert b"secret" not in out, out
    latin1_password_road(webdriver, service, chromium, bin_dir, out_dir)
    print("browser roads passed; screenshots in", out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
