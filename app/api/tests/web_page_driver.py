#!/usr/bin/python3
"""Opens the remote-control page in headless Chromium against a running API.

usage: web_page_driver.py API_PORT WEB_DIR
Serves WEB_DIR on http://127.0.0.1 (a local origin the API accepts), opens
the page and talks to the test on stdin/stdout, one line each:
  prints "READY" once the page shows it is connected;
  on "EXPECT <text>" prints "SEEN" when the decoded text ends with <text>;
  on "SEND <text>" types the text into the send box, presses Send and
  prints "SENT".
Chromium is found on PATH (or in $CHROMIUM); failures go to stderr, exit 1.
"""
import asyncio
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.request

import websockets


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def start_chromium(url, profile):
    browser = os.environ.get("CHROMIUM") or shutil.which("chromium")
    if not browser:
        sys.exit("chromium not found")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--remote-debugging-port=0", f"--user-data-dir={profile}"]
    # Chromium refuses to start as root with its sandbox on.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    # Chromium's own scratch folders go inside the profile, which is removed
    # afterwards, rather than piling up in the machine's /tmp.
    env = dict(os.environ, TMPDIR=profile)
    process = subprocess.Popen([browser, *flags, url], stderr=subprocess.PIPE, text=True, env=env)
    for line in process.stderr:
        if line.startswith("DevTools listening on "):
            port = line.split("127.0.0.1:")[1].split("/")[0]
            threading.Thread(target=lambda: process.stderr.read(), daemon=True).start()
            return process, int(port)
    sys.exit("chromium did not start")


class Page:
    def __init__(self, socket):
        self.socket = socket
        self.next_id = 0

    async def call(self, method, **params):
        self.next_id += 1
        await self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = json.loads(await self.socket.recv())
            if answer.get("id") == self.next_id:
                return answer.get("result", {})

    async def evaluate(self, expression):
        result = await self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result.get("result", {}).get("value")

    async def wait_for(self, expression, seconds=20):
        for _ in range(int(seconds * 20)):
            if await self.evaluate(expression):
                return True
            await asyncio.sleep(0.05)
        return False


async def main():
    api_port, web_dir = sys.argv[1], sys.argv[2]
    http_port = serve(web_dir)
    # Chromium's helper processes may still be writing the profile when it
    # exits; a leftover file there is no failure of the page.
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as profile:
        browser, debug_port = start_chromium(
            f"http://127.0.0.1:{http_port}/index.html?port={api_port}", profile)
        try:
            targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{debug_port}/json/list"))
            page_url = next(t["webSocketDebuggerUrl"] for t in targets if t["type"] == "page")
            async with websockets.connect(page_url, max_size=None) as socket:
                page = Page(socket)
                if not await page.wait_for(
                        "document.getElementById('status').textContent.startsWith('Connected')"):
                    sys.exit("page did not connect")
                print("READY", flush=True)
                loop = asyncio.get_running_loop()
                while True:
                    line = await loop.run_in_executor(None, sys.stdin.readline)
                    if not line:
                        break
                    verb, _, text = line.rstrip("\n").partition(" ")
                    if verb == "EXPECT":
                        check = ("document.getElementById('decoded').textContent.endsWith("
                                 + json.dumps(text) + ")")
                        print("SEEN" if await page.wait_for(check) else "MISSING", flush=True)
                    elif verb == "SEND":
                        await page.evaluate("document.getElementById('send-text').focus()")
                        await page.call("Input.insertText", text=text)
                        await page.evaluate("document.getElementById('send').click()")
                        print("SENT", flush=True)
        finally:
            browser.terminate()
            browser.wait()


asyncio.run(main())
