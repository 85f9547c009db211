#!/usr/bin/env python3
"""A real browser on the web page: headless Chromium logs in, follows the Restart link and
comes back to the main page while the supervisor restarts its server.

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
    # wwwconfig.cfg takes ports up to 32767, below the kernel's ephemeral range.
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


def main():
    bin_dir, out_dir = sys.argv[1], sys.argv[2]
    chromium, driver_path = shutil.which("chromium"), shutil.which("chromedriver")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
    except ImportError:
        print("SKIP: python3-selenium is missing")
        return SKIP
    if not chromium or not driver_path:
        print("SKIP: chromium or chromedriver is missing")
        return SKIP
    os.makedirs(out_dir, exist_ok=True)

    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "browser")
        runtime = os.path.join(root, "run")
        os.makedirs(folder)
        os.makedirs(runtime, mode=0o700)
        port = free_port()
        with open(os.path.join(folder, "wwwconfig.cfg"), "wb") as cfg:
            cfg.write(b"PORT %d\r\nUSER admin secret 2047\r\nRUN %s/zelt -game browser\r\n" % (port, bin_dir.encode()))
        env = dict(os.environ, TALLOWICK_REGISTRY=os.path.join(root, "registry.ini"), XDG_RUNTIME_DIR=runtime)
        log_path = os.path.join(out_dir, "tallowick.out")
        with open(log_path, "wb") as log:
            tk = subprocess.Popen([os.path.join(bin_dir, "tallowick"), "--headless"], cwd=folder, env=env,
                                  stdout=log, stderr=subprocess.STDOUT)
        driver = None
        try:
            assert wait_for(lambda: b"Webserver running on port: %d" % port in read(log_path), 20), read(log_path)
            assert wait_for(lambda: server_pid(folder) > 0, 20), read(log_path)
            first = server_pid(folder)

            options = webdriver.ChromeOptions()
            options.binary_location = chromium
            for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--user-data-dir=" + os.path.join(root, "chromium")):
                options.add_argument(flag)
            if os.geteuid() == 0:
                options.add_argument("--no-sandbox")
            driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
            driver.set_page_load_timeout(30)

            driver.get("http://admin:secret@127.0.0.1:%d/" % port)
            assert driver.title == "Tallowick Remote", driver.page_source
            driver.save_screenshot(os.path.join(out_dir, "main-page.png"))

            driver.find_element(By.LINK_TEXT, "Restart").click()
            assert wait_for(lambda: driver.title == "Tallowick is BUSY", 10), driver.page_source
            driver.save_screenshot(os.path.join(out_dir, "busy-page.png"))
            # The busy page sends the browser back to the main page by itself.
            assert wait_for(lambda: driver.title == "Tallowick Remote", 20), driver.page_source
            assert wait_for(lambda: server_pid(folder) not in (0, first), 20), read(log_path)
            driver.save_screenshot(os.path.join(out_dir, "after-restart.png"))
        finally:
            if driver:
                driver.quit()
            tk.send_signal(signal.SIGTERM)
            try:
                tk.wait(20)
            except subprocess.TimeoutExpired:
                tk.kill()
                tk.wait()
        out = read(log_path)
        assert b" Remote user admin issued Restart command\n" in out, out
        assert b"secret" not in out, out
    print("browser road passed; screenshots in", out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
