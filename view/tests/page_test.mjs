// The page in a real browser: headless Chromium, driven by playwright-core, opens PPP-morph.html from a
// file URL with every request cut off, and the player is worked through its controls.
//
//   node page_test.mjs PAGE FIRST_FRAME LAST_FRAME [FRAME_COUNT]
//
// The Chromium is the one on PATH (or TWEENFAB_CHROMIUM); nothing is downloaded. With
// TWEENFAB_VIEW_SCREENSHOT=FILE the view of the last frame is also saved there (the README's picture).
// Every wait is on the page's own state (data-frame on <body>, set once a frame is drawn), never on time.
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import fs from "node:fs";

const [page_path, firstArg, lastArg, countArg] = process.argv.slice(2);
if (!page_path || firstArg === undefined || lastArg === undefined) {
  console.error("usage: node page_test.mjs PAGE FIRST_FRAME LAST_FRAME [FRAME_COUNT]");
  process.exit(2);
}
const FIRST = Number(firstArg), LAST = Number(lastArg);
const COUNT = countArg === undefined ? LAST - FIRST + 1 : Number(countArg);

function findChromium() {
  if (process.env.TWEENFAB_CHROMIUM) return process.env.TWEENFAB_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch { /* next */ }
  }
  throw new Error("no chromium on PATH (Debian: chromium); set TWEENFAB_CHROMIUM");
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  headless: true,
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
    "--host-resolver-rules=MAP * ~NOTFOUND"],
});
let failed = false;
const problems = [];     // console errors and uncaught exceptions
try {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 }, deviceScaleFactor: 1 });
  const pageUrl = pathToFileURL(page_path).href;
  const left = [];         // every request other than the page itself
  await context.route("**/*", (route) => {
    const url = route.request().url();
    if (url.split("?")[0] === pageUrl) return route.continue();
    left.push(url);
    return route.abort();
  });
  context.on("request", (request) => {
    if (request.url().split("?")[0] !== pageUrl) left.push(request.url());
  });

  const page = await context.newPage();
  page.on("console", (message) => { if (message.type() === "error") problems.push("console: " + message.text()); });
  page.on("pageerror", (error) => problems.push("exception: " + error.message));

  async function openAt(frame) {
    await page.goto(`${pageUrl}?frame=${frame}`);
    await page.waitForFunction((f) => document.body.dataset.frame === String(f), frame);
    assert.equal(await page.evaluate(() => document.body.dataset.playing), "false", `?frame=${frame} is paused`);
    assert.equal(await page.locator("#frame-label").textContent().then((t) => t.includes(`frame ${frame} `)), true);
    return await page.locator("#viewer").screenshot();
  }

  // Not blank: a picture of a white background compresses to almost nothing; count the pixels that are
  // not white instead, through the browser's own decoder.
  async function inkOf(png) {
    return await page.evaluate(async (b64) => {
      const image = new Image();
      image.src = "data:image/png;base64," + b64;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.width; canvas.height = image.height;
      const g = canvas.getContext("2d");
      g.drawImage(image, 0, 0);
      const pixels = g.getImageData(0, 0, image.width, image.height).data;
      let ink = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 240 || pixels[i + 1] < 240 || pixels[i + 2] < 240) ink++;
      return ink / (image.width * image.height);
    }, png.toString("base64"));
  }

  // ?frame=1 (the first frame file) and ?frame=N (the last) each draw a molecule, and not the same.
  const first = await openAt(1);
  const last = await openAt(LAST);
  const inkFirst = await inkOf(first), inkLast = await inkOf(last);
  assert.ok(inkFirst > 0.01, `frame 1 draws a molecule (ink ${inkFirst})`);
  assert.ok(inkLast > 0.01, `frame ${LAST} draws a molecule (ink ${inkLast})`);
  assert.ok(!first.equals(last), `frames 1 and ${LAST} look different`);
  if (process.env.TWEENFAB_VIEW_SCREENSHOT) {
    await page.screenshot({ path: process.env.TWEENFAB_VIEW_SCREENSHOT });
  }

  // The controls: the steps, the slider, play and pause.
  await openAt(FIRST);
  const frames = await page.evaluate(() => window.tweenfabView.frames);
  assert.equal(frames.length, COUNT, "the page holds every frame kept");
  assert.equal(frames[0], FIRST);
  assert.equal(frames[frames.length - 1], LAST);
  await page.click("#next");
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), frames[1]);
  await page.click("#previous");
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), frames[0]);
  // With every frame loaded, the last frame and the one before it are drawn differently: a page that
  // left out its last frame would show the one before under the last one's label (the viewer clamps).
  await page.waitForFunction(() => document.body.dataset.loaded === "true");
  await page.locator("#slider").fill(String(frames.length - 1));
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), LAST);
  const lastDrawn = await page.locator("#viewer").screenshot();
  await page.click("#previous");
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), frames[frames.length - 2]);
  const beforeLastDrawn = await page.locator("#viewer").screenshot();
  assert.ok(!lastDrawn.equals(beforeLastDrawn), `frames ${frames[frames.length - 2]} and ${LAST} are drawn differently`);
  // Play in a loop from the last frame but one: it goes on past the end to the first frame.
  await page.click("#play");
  await page.waitForFunction(() => document.body.dataset.playing === "true");
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), LAST);
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), FIRST);
  await page.click("#play");
  await page.waitForFunction(() => document.body.dataset.playing === "false");
  const stopped = await page.evaluate(() => window.tweenfabView.index);
  // Paused: one more step moves by exactly one.
  await page.click("#next");
  await page.waitForFunction((i) => window.tweenfabView.index === i + 1 && document.body.dataset.index === String(i + 1), stopped);
  // Back and forth: from the last frame playing turns back instead of jumping to the first.
  await page.selectOption("#mode", "rock");
  await page.locator("#slider").fill(String(frames.length - 1));
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), LAST);
  await page.click("#play");
  await page.waitForFunction((f) => document.body.dataset.frame === String(f), frames[frames.length - 2]);
  await page.click("#play");
  await page.click("#reset");

  // Opened without ?frame it plays from the first frame.
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.ready === "true" && document.body.dataset.playing === "true");

  assert.deepEqual(left, [], "no request leaves the page");
  assert.deepEqual(problems, [], "no error on the console");
  console.log(`page test passed: ${COUNT} frames, ${FIRST} to ${LAST}; ink of frames 1 and ${LAST}: ${inkFirst.toFixed(3)}, ${inkLast.toFixed(3)}`);
} catch (error) {
  failed = true;
  console.error(error);
  if (problems.length > 0) console.error("the page said:\n" + problems.join("\n"));
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
