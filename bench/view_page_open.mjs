// How long the page takes to open and show its first frame in headless Chromium, RUNS times, each in a
// fresh browser context with nothing cached. Two figures per run: the page's own clock from the start of
// the navigation to the browser frame after the one that drew the first structure frame
// (window.tweenfabView.firstFrameAt), and, from outside, the time from page.goto to the moment the
// harness sees the frame (data-frame on <body>), which also holds the harness's own round trips and
// waits until the page's main thread is free. Prints the median and the slowest of each.
//
//   node bench/view_page_open.mjs PAGE RUNS
import { createRequire } from "node:module";
import { execFileSync } from "node:child_process";
import { pathToFileURL, fileURLToPath } from "node:url";
import path from "node:path";

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "../view/package.json"));
const { chromium } = require("playwright-core");

const [pagePath, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 9);
const executablePath = process.env.TWEENFAB_CHROMIUM ||
  execFileSync("sh", ["-c", "command -v chromium || command -v chromium-browser"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({
  executablePath, headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
const url = pathToFileURL(pagePath).href + "?frame=0";
const inside = [], outside = [];
for (let i = 0; i <= runs; i++) {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  await context.route("**/*", (route) => (route.request().url().startsWith(pathToFileURL(pagePath).href) ? route.continue() : route.abort()));
  const page = await context.newPage();
  const start = performance.now();
  await page.goto(url, { waitUntil: "commit" });
  await page.waitForFunction(() => document.body && document.body.dataset.frame === "0", null, { polling: "raf" });
  const seen = (performance.now() - start) / 1000;
  const drawn = await page.evaluate(async () => {
    while (window.tweenfabView.firstFrameAt === undefined) await new Promise((r) => requestAnimationFrame(r));
    return window.tweenfabView.firstFrameAt / 1000;
  });
  if (i > 0) {  // the first run warms the browser itself up
    outside.push(seen);
    inside.push(drawn);
  }
  await context.close();
}
await browser.close();
const summary = (t) => {
  t.sort((a, b) => a - b);
  return `median ${t[Math.floor(t.length / 2)].toFixed(3)} s, slowest ${t[t.length - 1].toFixed(3)} s`;
};
console.log(`page of the example pair, N = 49 (51 frames with frame 0), ${inside.length} runs, first frame on the screen:`);
console.log(`  by the page's clock from the start of the navigation: ${summary(inside)}`);
console.log(`  seen by the harness from page.goto:                  ${summary(outside)}`);
