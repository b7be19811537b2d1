#!/usr/bin/python3
"""Client side of ws_bench: many real WebSocket clients.

usage: ws_bench_clients.py latency PORT CLIENTS CHARS
    opens CLIENTS connections, prints READY once all are greeted, then
    prints one JSON line: for every client the CLOCK_MONOTONIC time (ns) at
    which each of the first CHARS "char.decoded" events arrived.
usage: ws_bench_clients.py cycles PORT COUNT PARALLEL
    opens and closes COUNT connections, PARALLEL at a time, each after its
    greeting; prints DONE.
"""
import asyncio
import json
import sys
import time

import websockets


async def greeted(url):
    ws = await websockets.connect(url, ping_interval=None, max_size=None)
    while json.loads(await ws.recv()).get("event") != "status":
        pass
    return ws


async def latency(url, clients, chars):
    sockets = await asyncio.gather(*(greeted(url) for _ in range(clients)))
    print("READY", flush=True)

    async def collect(ws):
        times = []
        while len(times) < chars:
            message = json.loads(await ws.recv())
            if message.get("event") == "char.decoded":
                times.append(time.monotonic_ns())
        return times

    received = await asyncio.gather(*(collect(ws) for ws in sockets))
    print(json.dumps(received), flush=True)
    await asyncio.gather(*(ws.close() for ws in sockets))


async def cycles(url, count, parallel):
    remaining = [count]

    async def worker():
        while remaining[0] > 0:
            remaining[0] -= 1
            ws = await greeted(url)
            await ws.close()

    await asyncio.gather(*(worker() for _ in range(parallel)))
    print("DONE", flush=True)


mode, port, a, b = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
url = f"ws://127.0.0.1:{port}"
asyncio.run(latency(url, a, b) if mode == "latency" else cycles(url, a, b))
