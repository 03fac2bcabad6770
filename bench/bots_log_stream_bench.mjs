#!/usr/bin/env node
// A 50,000-line strategy log streamed from a fake model through the real engine and its hub into
// the bots screen's log panel in Chromium; the page's longest frame while it arrives, measured
// with the performance API (animation-frame gaps and long animation frames). Target: no frame
// past 16 ms. Needs a built engine and web UI; runs in a private network namespace:
//   unshare -rn sh -c 'ip link set lo up && node bench/bots_log_stream_bench.mjs'
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser } from "../web/e2e/browser.mjs";
import { api, ENGINE_ORIGIN, startEngine } from "../web/e2e/engine.mjs";
import { barFile } from "../web/e2e/forecast-fixture.mjs";

const LINES = 50_000;
const LINES_PER_PIECE = 50;
const PACE = Number(process.env.BOTS_BENCH_LINES_PER_S ?? 0);
const EMAIL = "bench@brevant.test";
const PASSWORD = "Bench-The-Log-Panel-9";
const PLAN = '```json\n{"orders": []}\n```';

// One line of the kind a statistics strategy writes, numbered so the end can be checked.
const line = (i) =>
  `[${String(i).padStart(5, "0")}] ret=${((i % 97) / 1000).toFixed(3)} vol=${((i % 31) / 100).toFixed(2)} ` +
  `range=${(1 + (i % 13) / 10).toFixed(1)} z=${(((i % 41) - 20) / 10).toFixed(1)} ok`;

function startModel() {
  const server = createServer((req, res) => {
    req.resume();
    req.on("end", async () => {
      res.writeHead(200, {
        "Content-Type": "text/event-stream",
        Connection: "close",
      });
      const send = (content) =>
        res.write(
          `data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`,
        );
      for (let i = 0; i < LINES; i += LINES_PER_PIECE) {
        let piece = "";
        for (let j = i; j < Math.min(LINES, i + LINES_PER_PIECE); j++)
          piece += line(j) + "\n";
        send(piece);
        // Flat out, or paced at BOTS_BENCH_LINES_PER_S.
        if (PACE)
          await new Promise((r) =>
            setTimeout(r, (LINES_PER_PIECE / PACE) * 1000),
          );
        else if ((i / LINES_PER_PIECE) % 10 === 0)
          await new Promise((r) => setTimeout(r, 2));
      }
      send(PLAN);
      res.end("data: [DONE]\n\n");
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve(server)),
  );
}

const vaultDir = mkdtempSync(join(tmpdir(), "brevant-bench-botslog-"));
let engine, model, browser;
try {
  const path = join(vaultDir, "bench.sqlite");
  engine = await startEngine({
    args: ["--vault", join(vaultDir, "server.sqlite")],
  });
  await api("POST", "/api/vault/CreateVault", {
    path,
    secured: false,
    email: EMAIL,
    cred: PASSWORD,
  });
  await api("POST", "/api/vault/SwitchVault", { path, pwd: null });
  const token = (
    await api("POST", "/api/token", { username: EMAIL, password: PASSWORD })
  ).json.access_token;
  const authed = (method, p, body, type = "application/json") =>
    fetch(ENGINE_ORIGIN + p, {
      method,
      headers: { Authorization: `Bearer ${token}`, "Content-Type": type },
      body: type === "application/json" ? JSON.stringify(body) : body,
    });
  await authed(
    "POST",
    "/api/analytics/forecast/import?symbol=XAUUSD&timeframe=H1",
    barFile(),
    "text/plain",
  );
  model = await startModel();
  await authed("PUT", "/api/settings", {
    Changes: [
      {
        Key: "Brain.BaseUrl",
        Value: `http://127.0.0.1:${model.address().port}/v1`,
      },
      { Key: "Brain.Model", Value: "bench-model" },
    ],
  });
  await authed("POST", "/api/bots/AddBot", {
    Symbol: "XAUUSD",
    Timeframe: "H1",
  });

  browser = await launchBrowser();
  const page = await browser.newPage({
    viewport: { width: 1600, height: 1000 },
  });
  await page.goto(`${ENGINE_ORIGIN}/#/login`);
  await page.fill("#login-email", EMAIL);
  await page.fill("#login-password", PASSWORD);
  await page.click("button[type=submit]");
  await page.waitForURL(/#\/config\/wallets$/);
  await page.goto(`${ENGINE_ORIGIN}/#/config/bots`);
  await page.locator("tr[data-bot=XAUUSD]").waitFor();
  await page.waitForTimeout(1000);

  await page.evaluate(() => {
    const m = { gaps: [], loaf: [], slow: [], stop: false };
    window.__clickAt = 0;
    window.__bench = m;
    let last = performance.now();
    const tick = (t) => {
      m.gaps.push(t - last);
      if (t - last > 25) m.slow.push([Math.round(t), Math.round(t - last)]);
      last = t;
      if (!m.stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    try {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          m.loaf.push(e.duration);
          if (!m.worst || e.duration > m.worst.duration)
            m.worst = {
              duration: e.duration,
              blocking: e.blockingDuration,
              render: e.renderStart
                ? e.startTime + e.duration - e.renderStart
                : 0,
              layout: e.styleAndLayoutStart
                ? e.startTime + e.duration - e.styleAndLayoutStart
                : 0,
              scripts: (e.scripts ?? [])
                .map((x) => `${x.invoker} ${x.duration.toFixed(1)} ms`)
                .slice(0, 8),
            };
        }
      }).observe({ type: "long-animation-frame", buffered: false });
    } catch {
      // Older Chromium: the frame gaps alone.
    }
  });
  // The same page idle, for comparison: what this machine's compositor gives without the stream.
  await page.waitForTimeout(1500);
  const idle = await page.evaluate(() => {
    const g = window.__bench.gaps.slice(1);
    window.__bench.gaps = [];
    window.__bench.slow = [];
    return {
      longest: Math.max(0, ...g),
      dropped: g.filter((x) => x > 25).length,
      frames: g.length,
    };
  });
  console.log(
    `idle page: ${idle.frames} frames, longest ${idle.longest.toFixed(1)} ms, ${idle.dropped} dropped (gap past 25 ms)`,
  );
  await page.evaluate(() => (window.__clickAt = performance.now()));
  const started = Date.now();
  await page.click("tr[data-bot=XAUUSD] [data-slot=python]");
  await page.waitForFunction(
    () =>
      document
        .querySelector("[data-test=strategy-log]")
        ?.textContent?.includes("✓ OK"),
    null,
    { timeout: 600_000, polling: 500 },
  );
  const seconds = (Date.now() - started) / 1000;
  await page.waitForTimeout(500);
  const m = await page.evaluate(() => {
    const b = window.__bench;
    b.stop = true;
    const gaps = b.gaps.slice(1).sort((x, y) => x - y);
    const text =
      document.querySelector("[data-test=strategy-log]")?.textContent ?? "";
    return {
      frames: gaps.length,
      longest: gaps.at(-1) ?? 0,
      p99: gaps[Math.floor(gaps.length * 0.99)] ?? 0,
      over16: gaps.filter((g) => g > 16.7).length,
      dropped: gaps.filter((g) => g > 25).length,
      loafCount: b.loaf.length,
      loafLongest: Math.max(0, ...b.loaf),
      worst: b.worst,
      slow: b.slow.slice(0, 40),
      clickAt: Math.round(window.__clickAt),
      lastLine: text.includes(`[${String(49_999).padStart(5, "0")}]`),
      shownChars: text.length,
    };
  });
  console.log(
    `bots log stream: ${LINES} lines in ${seconds.toFixed(1)} s through the hub`,
  );
  console.log(
    `  frames ${m.frames}, longest frame ${m.longest.toFixed(1)} ms, p99 ${m.p99.toFixed(1)} ms, ` +
      `${m.over16} frames past 16.7 ms, ${m.dropped} dropped (gap past 25 ms)`,
  );
  console.log(
    `  long animation frames ${m.loafCount}, longest ${m.loafLongest.toFixed(1)} ms`,
  );
  console.log(
    `  slow frames (page ms, gap) after the click at ${m.clickAt}: ${JSON.stringify(m.slow)}`,
  );
  if (m.worst)
    console.log(`  longest animation frame: ${JSON.stringify(m.worst)}`);
  console.log(
    `  last line shown: ${m.lastLine}, panel holds ${m.shownChars} characters`,
  );
  console.log(
    `  target no frame past 16 ms: ${m.longest <= 16.7 ? "met" : "NOT met"}`,
  );
} finally {
  await browser?.close();
  model?.close();
  await engine?.stop();
  rmSync(vaultDir, { recursive: true, force: true });
}
