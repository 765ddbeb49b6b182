// How long the page takes to open in headless Chromium, RUNS times after one warm-up, each in a fresh
// browser context with nothing cached, and how much memory the browser holds meanwhile.
//
//   node bench/view_page_open.mjs PAGE RUNS [REFERENCE.pdb]
//
// Per run, by the page's own clock from the start of the navigation:
// - first frame: the browser frame after the one that drew the first structure frame
//   (window.tweenfabView.firstFrameAt);
// - every frame: the first browser frame at which every frame is loaded and the frame shown is drawn
//   again from them (window.tweenfabView.loaded, and not busy);
// and from outside, the time from page.goto until the harness sees the first frame (data-ready on
// <body>), which also holds the harness's own round trips and waits until the page's main thread is free.
// Memory: the proportional set size (PSS) of every process of the browser, summed, sampled every 50 ms;
// the highest sum in each run. The sampling is done in runs of its own, one after each timed run: reading
// a process's PSS walks its page tables, which holds up the renderer's own changes to its memory, and
// sampling while timing made the big page's first frame about 0.2 s later.
//
// With REFERENCE.pdb, the floor measured in the same browser, one run of it after each run of the page:
// a page of the viewer library alone and that one structure, parsed, drawn as a cartoon and zoomed to,
// until the browser frame after the drawing. The page's two times are also given as ratios to its median.
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { pathToFileURL, fileURLToPath } from "node:url";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "../view/package.json"));
const { chromium } = require("playwright-core");

const [pagePath, runsArg, referencePdb] = process.argv.slice(2);
if (!pagePath) {
  console.error("usage: node bench/view_page_open.mjs PAGE RUNS [REFERENCE.pdb]");
  process.exit(2);
}
const runs = Number(runsArg || 9);
const executablePath = process.env.TWEENFAB_CHROMIUM ||
  execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({
  executablePath, headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});

// The summed PSS, in bytes, of every process below this one (the browser and its renderers, GPU and
// utility processes).
function browserPss() {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "latin1");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone */ }
  }
  let total = 0;
  const todo = [...(children.get(process.pid) || [])];
  while (todo.length > 0) {
    const pid = todo.pop();
    todo.push(...(children.get(pid) || []));
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "latin1"));
      if (m) total += Number(m[1]) * 1024;
    } catch { /* gone */ }
  }
  return total;
}

// Opens `url` in a fresh context; `measure(page)` returns the run's times. With `sampled`, the browser's
// memory is sampled meanwhile and only its peak is returned.
async function opened(url, allowed, measure, sampled) {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  await context.route("**/*", (route) => (route.request().url().startsWith(allowed) ? route.continue() : route.abort()));
  const page = await context.newPage();
  let peak = sampled ? browserPss() : 0;
  const sampler = sampled ? setInterval(() => { peak = Math.max(peak, browserPss()); }, 50) : null;
  try {
    const start = performance.now();
    await page.goto(url, { waitUntil: "commit" });
    const result = await measure(page, start);
    return sampled ? { memory: Math.max(peak, browserPss()) } : result;
  } finally {
    if (sampler !== null) clearInterval(sampler);
    await context.close();
  }
}
// One timed run of `url`, then one with its memory sampled.
async function timed(url, allowed, measure) {
  const times = await opened(url, allowed, measure, false);
  return { ...times, ...(await opened(url, allowed, measure, true)) };
}

// The floor's page: the library, then the structure as the text of a script element.
let referenceUrl = null, folder = null;
if (referencePdb) {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), "tweenfab-view-reference."));
  const library = fs.readFileSync(path.join(here, "../view/node_modules/3dmol/build/3Dmol-min.js"), "latin1");
  const pdb = fs.readFileSync(referencePdb, "latin1");
  const file = path.join(folder, "reference.html");
  fs.writeFileSync(file, `<!DOCTYPE html><html><head><meta charset="utf-8"><style>html,body{margin:0;height:100%}
#viewer{position:relative;width:100%;height:100%}</style></head><body><div id="viewer"></div>
<script>${library}</script><script type="text/plain" id="pdb">${pdb}</script><script>
const viewer = $3Dmol.createViewer(document.getElementById("viewer"), { backgroundColor: "white" });
const model = viewer.addModel(document.getElementById("pdb").textContent, "pdb");
model.setStyle({}, { cartoon: { color: "spectrum" } });
viewer.zoomTo();
viewer.render();
requestAnimationFrame(() => requestAnimationFrame(() => { window.drawnAt = performance.now(); }));
</script></body></html>`, "latin1");
  referenceUrl = pathToFileURL(file).href;
}

// The page and the floor alternate, so that a change in the machine's load shows in both.
const pageUrl = pathToFileURL(pagePath).href;
const results = [], reference = referenceUrl ? [] : null;
try {
  for (let i = 0; i <= runs; i++) {
    const r = await timed(pageUrl + "?frame=0", pageUrl, async (page, start) => {
      await page.waitForFunction(() => document.body && document.body.dataset.ready === "true", null, { polling: "raf" });
      const seen = (performance.now() - start) / 1000;
      const times = await page.evaluate(async () => {
        const state = window.tweenfabView;
        while (state.firstFrameAt === undefined) await new Promise((r) => requestAnimationFrame(r));
        while (!state.loaded || state.busy) await new Promise((r) => requestAnimationFrame(r));
        return { first: state.firstFrameAt / 1000, all: performance.now() / 1000, error: document.body.dataset.error };
      });
      if (times.error) throw new Error(`the page says: ${times.error}`);
      return { seen, ...times };
    });
    if (i > 0) results.push(r);  // the first run warms the browser itself up
    if (referenceUrl) {
      const f = await timed(referenceUrl, referenceUrl, async (page) => {
        await page.waitForFunction(() => window.drawnAt !== undefined, null, { polling: "raf" });
        return { drawn: await page.evaluate(() => window.drawnAt / 1000) };
      });
      if (i > 0) reference.push(f);
    }
  }
} finally {
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
}
await browser.close();

const median = (t) => { const s = [...t].sort((a, b) => a - b); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const slowest = (t) => Math.max(...t);
const seconds = (t) => `median ${median(t).toFixed(3)} s, slowest ${slowest(t).toFixed(3)} s`;
const mib = (t) => `median ${(median(t) / 2 ** 20).toFixed(0)} MiB, highest ${(slowest(t) / 2 ** 20).toFixed(0)} MiB`;
const pick = (list, key) => list.map((r) => r[key]);
console.log(`page ${path.basename(pagePath)} (${(fs.statSync(pagePath).size / 1e6).toFixed(1)} MB), ${results.length} runs, by the page's clock from the start of the navigation:`);
console.log(`  first frame on the screen:            ${seconds(pick(results, "first"))}`);
console.log(`  every frame loaded, the frame redrawn: ${seconds(pick(results, "all"))}`);
console.log(`  first frame seen by the harness from page.goto: ${seconds(pick(results, "seen"))}`);
console.log(`  browser memory (PSS of all its processes), highest in each run: ${mib(pick(results, "memory"))}`);
if (reference) {
  const floor = median(pick(reference, "drawn"));
  console.log(`floor: the viewer library and ${path.basename(referencePdb)} alone, drawn as a cartoon: ${seconds(pick(reference, "drawn"))}; ${mib(pick(reference, "memory"))}`);
  console.log(`  ratios to the floor's median: first frame ${(median(pick(results, "first")) / floor).toFixed(2)}, every frame ${(median(pick(results, "all")) / floor).toFixed(2)}`);
}
