#!/usr/bin/env node
// A 50,000-line strategy log streamed from a fake model through the real engine and its hub into
// the bots screen's log panel in Chromium; the page's longest frame while it arrives, measured
// with the performance API (animation-frame gaps and long animation frames). Target: no frame
// past 16 ms. Needs a built engine and web UI; runs in a private network namespace:
//   unshare -rn sh -c 'ip link set lo up && node bench/bots_log_stream_bench.mjs'
// BOTS_BENCH_TRACE=1 also traces the stream and names the page's longest main-thread tasks and
// what ran in them (the trace slows the page a little); BOTS_BENCH_PROFILE=1 names the script
// functions that took the most time while the log arrived.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchBrowser } from "../web/e2e/browser.mjs";
import { api, ENGINE_ORIGIN, startEngine } from "../web/e2e/engine.mjs";
import { modelBaseUrl, startFakeModel } from "../web/e2e/fake-model.mjs";
import { barFile } from "../web/e2e/forecast-fixture.mjs";

const LINES = 50_000;
const LINES_PER_PIECE = 50;
const PACE = Number(process.env.BOTS_BENCH_LINES_PER_S ?? 0);
const TRACE = process.env.BOTS_BENCH_TRACE === "1";
const PROFILE = process.env.BOTS_BENCH_PROFILE === "1";
const EMAIL = "bench@brevant.test";
const PASSWORD = "Bench-The-Log-Panel-9";
const PLAN = '```json\n{"orders": []}\n```';

// One line of the kind a statistics strategy writes, numbered so the end can be checked.
const line = (i) =>
  `[${String(i).padStart(5, "0")}] ret=${((i % 97) / 1000).toFixed(3)} vol=${((i % 31) / 100).toFixed(2)} ` +
  `range=${(1 + (i % 13) / 10).toFixed(1)} z=${(((i % 41) - 20) / 10).toFixed(1)} ok`;

// The log in pieces of LINES_PER_PIECE lines, then the (empty) plan that ends the run.
function* answer() {
  for (let i = 0; i < LINES; i += LINES_PER_PIECE) {
    let piece = "";
    for (let j = i; j < Math.min(LINES, i + LINES_PER_PIECE); j++)
      piece += line(j) + "\n";
    yield piece;
  }
  yield PLAN;
}

// Flat out (a breath every ten pieces), or paced at BOTS_BENCH_LINES_PER_S.
const pauseMs = (i) =>
  PACE ? (LINES_PER_PIECE / PACE) * 1000 : i % 10 === 0 ? 2 : 0;

// The renderer main thread's longest tasks in a Chromium trace, with the timeline events inside.
function traceSummary(buffer) {
  const events = JSON.parse(buffer.toString()).traceEvents ?? [];
  const main = events.find(
    (e) => e.name === "thread_name" && e.args?.name === "CrRendererMain",
  );
  if (!main) return ["  trace: no renderer main thread"];
  const mine = events.filter(
    (e) => e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur,
  );
  const tasks = mine
    .filter(
      (e) => e.name === "RunTask" || e.name === "ThreadControllerImpl::RunTask",
    )
    .sort((a, b) => b.dur - a.dur);
  const lines = [
    `  trace: ${tasks.length} main-thread tasks, ${tasks.filter((t) => t.dur > 16_000).length} past 16 ms`,
  ];
  for (const t of tasks.slice(0, 5)) {
    const inside = new Map();
    for (const e of mine)
      if (
        e !== t &&
        e.ts >= t.ts &&
        e.ts + e.dur <= t.ts + t.dur &&
        e.name !== t.name
      )
        inside.set(e.name, (inside.get(e.name) ?? 0) + e.dur);
    const top = [...inside]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 6)
      .map(([name, dur]) => `${name} ${(dur / 1000).toFixed(1)}`)
      .join(", ");
    lines.push(`    task ${(t.dur / 1000).toFixed(1)} ms: ${top}`);
  }
  return lines;
}

// The functions with the most self time in a CPU profile, overall and in its busiest 30 ms.
function profileSummary(profile) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const parent = new Map();
  for (const n of profile.nodes)
    for (const c of n.children ?? []) parent.set(c, n.id);
  const nameOf = (id) => {
    const f = byId.get(id).callFrame;
    return `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}:${f.columnNumber}`;
  };
  const idle = (id) =>
    ["(idle)", "(program)", "(garbage collector)"].includes(
      byId.get(id).callFrame.functionName,
    );
  let t = profile.startTime;
  const times = profile.timeDeltas.map((d) => (t += d));
  const top = (from, to, inclusive) => {
    const sum = new Map();
    for (let i = from; i < to; i++) {
      const dt = profile.timeDeltas[i + 1] ?? 0;
      const names = new Set();
      for (
        let id = profile.samples[i];
        id !== undefined;
        id = inclusive ? parent.get(id) : undefined
      )
        names.add(nameOf(id));
      for (const name of names) sum.set(name, (sum.get(name) ?? 0) + dt);
    }
    return [...sum]
      .sort((a, b) => b[1] - a[1])
      .slice(0, inclusive ? 40 : 12)
      .map(([name, us]) => `    ${(us / 1000).toFixed(1)} ms ${name}`);
  };
  let best = [0, 0, 0];
  for (let i = 0, j = 0, busy = 0; i < times.length; i++) {
    if (!idle(profile.samples[i])) busy += profile.timeDeltas[i + 1] ?? 0;
    while (times[i] - times[j] > 30_000) {
      if (!idle(profile.samples[j])) busy -= profile.timeDeltas[j + 1] ?? 0;
      j++;
    }
    if (busy > best[0]) best = [busy, j, i + 1];
  }
  return [
    "  profile, self time:",
    ...top(0, profile.samples.length, false),
    `  busiest 30 ms (${(best[0] / 1000).toFixed(1)} ms busy), with callees:`,
    ...top(best[1], best[2], true),
  ];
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
  model = await startFakeModel(answer, { pauseMs });
  await authed("PUT", "/api/settings", {
    Changes: [
      {
        Key: "Brain.BaseUrl",
        Value: modelBaseUrl(model),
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
  // An empty page first: the frame clock's own spread, which no page can get under.
  await page.goto("about:blank");
  const blank = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const gaps = [];
        let last = performance.now();
        const tick = (t) => {
          gaps.push(t - last);
          last = t;
          if (gaps.length < 91) requestAnimationFrame(tick);
          else resolve(Math.max(...gaps.slice(1)));
        };
        requestAnimationFrame(tick);
      }),
  );
  console.log(
    `blank page: longest frame ${blank.toFixed(1)} ms over 90 frames`,
  );
  await page.goto(`${ENGINE_ORIGIN}/#/login`);
  await page.fill("#login-email", EMAIL);
  await page.fill("#login-password", PASSWORD);
  await page.click("button[type=submit]");
  await page.waitForURL(/#\/config\/wallets$/);
  await page.goto(`${ENGINE_ORIGIN}/#/config/bots`);
  await page.locator("tr[data-bot=XAUUSD]").waitFor();
  // Playwright sets up its polling script in the page on first use, a long task of its own:
  // done here, before the frames are counted.
  await page.waitForFunction(() => true);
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
  if (TRACE)
    await browser.startTracing(page, {
      categories: [
        "devtools.timeline",
        "disabled-by-default-devtools.timeline",
      ],
    });
  const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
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
  if (cdp)
    for (const l of profileSummary((await cdp.send("Profiler.stop")).profile))
      console.log(l);
  if (TRACE)
    for (const l of traceSummary(await browser.stopTracing())) console.log(l);
  // Frames start on the 60 Hz clock, so a frame whose work ran past 16 ms shows as a gap of two
  // frames; the gaps of a blank page are the most any page can get down to.
  const met = m.longest <= Math.max(16.7, blank + 0.5);
  console.log(
    `  target no frame past 16 ms: ${met ? "met" : "NOT met"} (longest gap ${m.longest.toFixed(1)} ms,` +
      ` a blank page's longest ${blank.toFixed(1)} ms)`,
  );
} finally {
  await browser?.close();
  model?.close();
  await engine?.stop();
  rmSync(vaultDir, { recursive: true, force: true });
}
