"""A small W3C WebDriver client for chromedriver, on the standard library only.

It starts chromedriver on a free loopback port, opens one headless Chromium
session with the performance log on (every network request the page makes),
and offers the few commands the browser checks use: load a page, run a probe
script in it, read and clear the request log, click at a point of an element,
emulate a colour scheme and a window width, take a screenshot.
"""

import base64
import json
import os
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


class webdriver_error(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class session:
    def __init__(self, chromium, chromedriver, work, width=1000, height=800):
        self.port = free_port()
        self.log = open(os.path.join(work, "chromedriver.log"), "wb")
        self.proc = subprocess.Popen([chromedriver, "--port=%d" % self.port], stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.url = "http://127.0.0.1:%d" % self.port
        self.sid = None
        try:
            self._wait_ready()
            args = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                    "--window-size=%d,%d" % (width, height),
                    "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=work)]
            if os.geteuid() == 0:
                args.append("--no-sandbox")
            caps = {"browserName": "chrome",
                    "goog:chromeOptions": {"binary": chromium, "args": args},
                    "goog:loggingPrefs": {"performance": "ALL"}}
            value = self._call("POST", "/session", {"capabilities": {"alwaysMatch": caps}})
            self.sid = value["sessionId"]
        except Exception:
            self.close()
            raise

    def _wait_ready(self):
        deadline = time.time() + 30
        while time.time() < deadline:
            try:
                if self._call("GET", "/status").get("ready"):
                    return
            except (OSError, webdriver_error):
                pass
            if self.proc.poll() is not None:
                raise webdriver_error("chromedriver exited with status %d" % self.proc.returncode)
            time.sleep(0.1)
        raise webdriver_error("chromedriver not ready within 30 s")

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=300) as r:
                reply = json.loads(r.read().decode())
        except urllib.error.HTTPError as e:
            reply = json.loads(e.read().decode() or "{}")
        value = reply.get("value")
        if isinstance(value, dict) and "error" in value:
            raise webdriver_error("%s %s: %s: %s" % (method, path, value["error"], value.get("message", "")[:500]))
        return value

    def cmd(self, method, path, body=None):
        return self._call(method, "/session/%s%s" % (self.sid, path), body)

    def load(self, url):
        self.cmd("POST", "/url", {"url": url})

    def run(self, script, *args):
        """Runs a function body in the page (the page itself holds no script) and returns its result."""
        return self.cmd("POST", "/execute/sync", {"script": script, "args": list(args)})

    def requests(self):
        """(URL, URL of the document that asked) of each request since the last call,
        read from the performance log."""
        found = []
        for entry in self.cmd("POST", "/se/log", {"type": "performance"}):
            msg = json.loads(entry["message"])["message"]
            if msg.get("method") == "Network.requestWillBeSent":
                found.append((msg["params"]["request"]["url"], msg["params"].get("documentURL", "")))
        return found

    def click_at(self, css, index, dx):
        """Clicks the index-th element matching css, dx pixels right of its centre."""
        elements = self.cmd("POST", "/elements", {"using": "css selector", "value": css})
        element = elements[index]
        self.cmd("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                                   "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": element, "x": int(dx), "y": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]})

    def color_scheme(self, scheme):
        self.cmd("POST", "/goog/cdp/execute", {"cmd": "Emulation.setEmulatedMedia", "params": {
            "features": [{"name": "prefers-color-scheme", "value": scheme}]}})

    def viewport(self, width, height):
        """Lays the page out as in a window of width x height CSS pixels."""
        self.cmd("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False}})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.cmd("GET", "/screenshot")))

    def close(self):
        if self.sid:
            try:
                self.cmd("DELETE", "")
            except (OSError, webdriver_error):
                pass
            self.sid = None
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
