#!/usr/bin/python3
"""Any number of real WebSocket clients, driven by JSON lines on stdin.

Commands (one JSON object a line):
  {"op": "connect", "ids": [0, 1], "url": "ws://...", "origin": "http://...",
   "rcvbuf": N}                               N: a small kernel receive buffer
  {"op": "send", "id": 0, "text": "..."}      a text frame
  {"op": "send_bytes", "id": 0, "size": N}    a text frame of N letters
  {"op": "close", "id": 0}
  {"op": "pause_reading", "id": 0}            stops reading: no messages, no pongs
  {"op": "resume_reading", "id": 0}
Reports (one JSON object a line on stdout):
  {"id": 0, "open": true} | {"id": 0, "refused": 403} | {"id": 0, "msg": "..."}
  | {"id": 0, "closed": 1000}
"""
import asyncio
import json
import socket
import sys
import urllib.parse

import websockets


def report(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def small_buffer_socket(url, rcvbuf):
    """A connected socket whose receive buffer the kernel does not grow."""
    address = urllib.parse.urlsplit(url)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    sock.connect((address.hostname, address.port))
    sock.setblocking(False)
    return sock


async def run_client(cid, url, origin, sockets, rcvbuf=None):
    try:
        extra = {"sock": small_buffer_socket(url, rcvbuf)} if rcvbuf else {}
        ws = await websockets.connect(url, origin=origin, max_size=None, ping_interval=None,
                                      open_timeout=10, **extra)
    except websockets.exceptions.InvalidStatusCode as refusal:
        report({"id": cid, "refused": refusal.status_code})
        return
    except OSError as failure:
        report({"id": cid, "refused": 0, "error": str(failure)})
        return
    sockets[cid] = ws
    report({"id": cid, "open": True})
    try:
        async for message in ws:
            report({"id": cid, "msg": message})
    except websockets.exceptions.ConnectionClosed:
        pass
    report({"id": cid, "closed": ws.close_code})


async def main():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    sockets = {}
    tasks = []
    while True:
        line = await reader.readline()
        if not line:
            break
        command = json.loads(line)
        op = command["op"]
        try:
            await perform(op, command, sockets, tasks)
        except (KeyError, websockets.exceptions.ConnectionClosed):
            pass  # the server closed it; its report says so
    for ws in sockets.values():
        await ws.close()
    await asyncio.gather(*tasks, return_exceptions=True)


async def perform(op, command, sockets, tasks):
    if op == "connect":
        for cid in command["ids"]:
            tasks.append(asyncio.create_task(
                run_client(cid, command["url"], command.get("origin"), sockets,
                           command.get("rcvbuf"))))
    elif op == "send":
        await sockets[command["id"]].send(command["text"])
    elif op == "send_bytes":
        await sockets[command["id"]].send("x" * command["size"])
    elif op == "close":
        await sockets[command["id"]].close()
    elif op == "pause_reading":
        sockets[command["id"]].transport.pause_reading()
    elif op == "resume_reading":
        sockets[command["id"]].transport.resume_reading()


asyncio.run(main())
