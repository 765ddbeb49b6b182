// The page in a real browser: headless Chromium, driven by playwright-core, opens PPP-morph.html from a
// file URL with every request cut off, and the player is worked through its controls.
//
//   node page_test.mjs PAGE FIRST_FRAME LAST_FRAME [FRAME_COUNT]
//
// The Chromium is the one on PATH (or TWEENFAB_CHROMIUM); nothing is downloaded. With
// TWEENFAB_VIEW_SCREENSHOT=FILE the view of the last frame is also saved there (the README's picture).
// Every wait is on the page's own state (data-frame on <body>, set once a frame is drawn), never on time.
//
// The coordinates drawn are held against the frame files beside the page: frame L >= 1 is frame file
// (L - 1) % R + 1 of the run (L - 1) / R after the page's prefix, R frames to a run (TWEENFAB_VIEW_RUN_FRAMES,
// default LAST_FRAME), frame 0 the first state (TWEENFAB_VIEW_FIRST_STATE).
// TWEENFAB_VIEW_TIES_PAGE=PAGE: the page of one run of a structure whose backbone atoms stand on a grid,
// at many equal distances; its model and every frame's secondary structure are held against the
// viewer's reading of its frame files too.
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

const [page_path, firstArg, lastArg, countArg] = process.argv.slice(2);
if (!page_path || firstArg === undefined || lastArg === undefined) {
  console.error("usage: node page_test.mjs PAGE FIRST_FRAME LAST_FRAME [FRAME_COUNT]");
  process.exit(2);
}
const FIRST = Number(firstArg), LAST = Number(lastArg);
const COUNT = countArg === undefined ? LAST - FIRST + 1 : Number(countArg);
const RUN_FRAMES = Number(process.env.TWEENFAB_VIEW_RUN_FRAMES || LAST);

// The atom lines of the file frame `label` was made from: serial -> [x, y, z], and how many the viewer
// draws (it leaves hydrogens out).
// `frames`: where the page's frame files are, and how many to a run.
const FRAMES = { folder: path.dirname(page_path), runFrames: RUN_FRAMES };
function referenceAtoms(prefix, label, frames = FRAMES) {
  let file;
  if (label === 0) {
    file = process.env.TWEENFAB_VIEW_FIRST_STATE;
    if (!file) throw new Error("frame 0 is drawn: set TWEENFAB_VIEW_FIRST_STATE to the first state");
  } else {
    const run = Math.floor((label - 1) / frames.runFrames), frame = (label - 1) % frames.runFrames + 1;
    file = path.join(frames.folder, `${String(Number(prefix) + run).padStart(3, "0")}-${String(frame).padStart(5, "0")}.pdb`);
  }
  const atoms = new Map();
  let drawn = 0;
  for (const line of fs.readFileSync(file, "latin1").split(/\r?\n/)) {
    if (!line.startsWith("ATOM  ") && !line.startsWith("HETATM")) continue;
    atoms.set(Number(line.substring(6, 11)), [30, 38, 46].map((c) => Number(line.substring(c, c + 8))));
    if (line.substring(76, 78).trim() !== "H") drawn++;
  }
  return { file, atoms, drawn };
}

// A WebM file's outline: the EBML header's DocType, the segment's duration and every block's time
// (its cluster's timecode plus its own), in milliseconds.
function readWebm(bytes) {
  const MASTERS = new Set([0x1A45DFA3, 0x18538067, 0x1F43B675, 0x1654AE6B, 0xAE, 0x1549A966]);
  const out = { magic: bytes.readUInt32BE(0), docType: null, duration: null, scale: 1000000, blocks: [] };
  let cluster = 0;
  function number(at, keepMarker) {
    let length = 1;
    while (length <= 8 && !(bytes[at] & (0x80 >> (length - 1)))) length++;
    assert.ok(length <= 8, `a valid EBML number at byte ${at}`);
    let value = keepMarker ? bytes[at] : bytes[at] & (0xff >> length);
    for (let i = 1; i < length; i++) value = value * 256 + bytes[at + i];
    return { value, length };
  }
  function walk(at, end) {
    while (at < end) {
      const id = number(at, true), size = number(at + id.length, false);
      const begin = at + id.length + size.length, stop = begin + size.value;
      assert.ok(stop <= end, `element ${id.value.toString(16)} at byte ${at} lies inside its parent`);
      const uint = () => { let v = 0; for (let i = begin; i < stop; i++) v = v * 256 + bytes[i]; return v; };
      if (MASTERS.has(id.value)) walk(begin, stop);
      else if (id.value === 0x4282) out.docType = bytes.subarray(begin, stop).toString("latin1");
      else if (id.value === 0x2AD7B1) out.scale = uint();
      else if (id.value === 0x4489) out.duration = size.value === 8 ? bytes.readDoubleBE(begin) : bytes.readFloatBE(begin);
      else if (id.value === 0xE7) cluster = uint();
      else if (id.value === 0xA3) {
        const track = number(begin, false);
        out.blocks.push(cluster + bytes.readInt16BE(begin + track.length));
      }
      at = stop;
    }
  }
  walk(0, bytes.length);
  return out;
}

function findChromium() {
  if (process.env.TWEENFAB_CHROMIUM) return process.env.TWEENFAB_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" }).trim();
    } catch { /* next */ }
  }
  throw new Error("no chromium on PATH (Debian: chromium); set TWEENFAB_CHROMIUM");
}

const WAIT_LIMIT = 120000;  // milliseconds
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
  // Software rendering on a busy machine can take seconds a frame: every wait gets two minutes, as
  // the downloads do, so that only a page that never gets there fails.
  context.setDefaultTimeout(WAIT_LIMIT);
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

  let page = await context.newPage();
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
  // Paused, the page settles on the frame it was drawing, if any: the index is read once it has.
  await page.waitForFunction(() => document.body.dataset.playing === "false" && !window.tweenfabView.busy);
  const stopped = await page.evaluate(() => window.tweenfabView.index);
  // Paused: one more step moves by exactly one (back, where the pause came at the last frame: playing
  // may have gone round again before the pause reached the page).
  const delta = stopped === COUNT - 1 ? -1 : 1;
  await page.click(delta > 0 ? "#next" : "#previous");
  await page.waitForFunction((i) => window.tweenfabView.index === i && document.body.dataset.index === String(i), stopped + delta);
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

  // The frame drawn is the frame labelled: the viewer's own coordinates held against the frame file of
  // the frame's label, at the first, a middle and the last frame, once every frame is loaded (and the
  // last once more as it is first drawn, on its own).
  async function drawnMatchesLabel(where) {
    const label = Number(await page.evaluate(() => document.body.dataset.frame));
    const text = await page.locator("#frame-label").textContent();
    assert.ok(text.startsWith(`frame ${label} `), `${where}: the label "${text}" names frame ${label}`);
    const drawn = await page.evaluate(() =>
      window.tweenfabView.viewer.getModel().selectedAtoms({}).map((a) => [a.serial, a.x, a.y, a.z]));
    const reference = referenceAtoms(await page.evaluate(() => window.tweenfabView.prefix), label);
    assert.equal(drawn.length, reference.drawn, `${where}: the viewer holds every atom but hydrogens of ${reference.file}`);
    for (const [serial, ...xyz] of drawn) {
      const want = reference.atoms.get(serial);
      assert.ok(want && want.every((v, k) => v === xyz[k]),
        `${where}: atom ${serial} is drawn at ${xyz} where frame ${label} (${reference.file}) has it at ${want}`);
    }
    return label;
  }
  // The model the page makes for the frame it opens on is the one the viewer makes reading that frame
  // file's atom lines: the same atoms with the same fields, bonds in the same order, the same runs of
  // connected residues (its secondary structure is held against the viewer's reading below).
  async function modelMatchesReading(label, on = page, frames = FRAMES) {
    const reference = referenceAtoms(await on.evaluate(() => window.tweenfabView.prefix), label, frames);
    const text = fs.readFileSync(reference.file, "latin1").split(/\r?\n/)
      .filter((l) => /^(ATOM  |HETATM|TER)/.test(l)).join("\n") + "\nEND";
    const mismatch = await on.evaluate((text) => {
      const FIELDS = ["resn", "elem", "hetflag", "altLoc", "chain", "resi", "icode", "rescode", "serial", "atom",
        "b", "index", "reschain", "properties", "bonds", "bondOrder"];
      const held = window.tweenfabView.viewer.getModel().selectedAtoms({}), read = $3Dmol.Parsers.PDB(text, {})[0];
      if (read.length !== held.length) return `the viewer reads ${read.length} atoms, the page made ${held.length}`;
      for (let j = 0; j < read.length; j++) {
        for (const field of FIELDS) {
          const want = JSON.stringify(read[j][field]), have = JSON.stringify(held[j][field]);
          if (want !== have) return `atom ${read[j].serial}: ${field} is ${have} in the page's model, ${want} as the viewer reads it`;
        }
        if (held[j].pdbline.trimEnd() !== read[j].pdbline.trimEnd()) return `atom ${read[j].serial}: its line is "${held[j].pdbline}"`;
      }
      return null;
    }, text);
    assert.equal(mismatch, null, `the model of frame ${label} against ${reference.file}`);
  }
  await modelMatchesReading(FIRST);
  await openAt(LAST);
  await drawnMatchesLabel("opened at the last frame");
  await modelMatchesReading(LAST);
  await page.waitForFunction(() => document.body.dataset.loaded === "true");
  const middle = Math.floor((COUNT - 1) / 2);
  for (const index of [0, middle, COUNT - 1]) {
    await page.locator("#slider").fill(String(index));
    await page.waitForFunction((i) => document.body.dataset.index === String(i), index);
    assert.equal(await drawnMatchesLabel(`frame index ${index}`), frames[index]);
  }

  // Every frame's numbers are exactly those of its frame file, and its secondary structure is the one
  // the viewer finds reading that file's atom lines on its own.
  async function everyFrameMatchesReading(on = page, where = FRAMES) {
    const labels = await on.evaluate(() => window.tweenfabView.frames);
    for (let index = 0; index < labels.length; index++) {
      const reference = referenceAtoms(await on.evaluate(() => window.tweenfabView.prefix), labels[index], where);
      const text = fs.readFileSync(reference.file, "latin1").split(/\r?\n/)
        .filter((l) => /^(ATOM  |HETATM|TER)/.test(l)).join("\n") + "\nEND";
      const mismatch = await on.evaluate(([index, text]) => {
        const page = window.tweenfabView.frameAtoms(index), read = $3Dmol.Parsers.PDB(text, {})[0];
        if (read.length !== page.length) return `the viewer reads ${read.length} atoms, the page holds ${page.length}`;
        for (let j = 0; j < read.length; j++) {
          const a = read[j], code = Math.max(0, ["c", "h", "s"].indexOf(a.ss)) | (a.ssbegin ? 4 : 0) | (a.ssend ? 8 : 0);
          const want = [a.x, a.y, a.z, code];
          if (want.some((v, k) => v !== page[j][k])) return `atom ${a.serial}: the page has ${page[j]}, the file ${want}`;
        }
        return null;
      }, [index, text]);
      assert.equal(mismatch, null, `frame ${labels[index]} against ${reference.file}`);
    }
  }
  await everyFrameMatchesReading();

  // Colours: by chain where there are several, the chains in the legend as they first appear; the
  // secondary structure and the spectrum each draw another picture.
  const lastFile = referenceAtoms(await page.evaluate(() => window.tweenfabView.prefix), LAST).file;
  const chainsInFile = [...new Set(fs.readFileSync(lastFile, "latin1").split(/\r?\n/)
    .filter((l) => l.startsWith("ATOM  ") || l.startsWith("HETATM")).map((l) => l[21]))];
  const legend = await page.$$eval("#legend li[data-chain]", (items) => items.map((li) => li.dataset.chain));
  assert.deepEqual(legend, chainsInFile, "the legend lists the chains in order");
  assert.equal(await page.evaluate(() => document.body.dataset.colour), chainsInFile.length > 1 ? "chain" : "spectrum",
    "colour by chain is the default where there are several chains");
  const pictures = { [await page.evaluate(() => document.body.dataset.colour)]: await page.locator("#viewer").screenshot() };
  for (const colour of ["chain", "structure", "spectrum"]) {
    if (pictures[colour]) continue;
    await page.selectOption("#colour", colour);
    await page.waitForFunction((c) => document.body.dataset.colour === c, colour);
    pictures[colour] = await page.locator("#viewer").screenshot();
  }
  assert.ok(!pictures.chain.equals(pictures.structure) && !pictures.chain.equals(pictures.spectrum) &&
    !pictures.structure.equals(pictures.spectrum), "the three colourings draw three pictures");

  // The picture: saved from the first and the last frame, named after the morph and the frame; two
  // PNG files that differ, each with a molecule in it.
  const name = (await page.evaluate(() => window.tweenfabView.prefix)) + "-morph";
  async function saved(button) {
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: WAIT_LIMIT }), page.click(button)]);
    return { file: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
  }
  const pngs = [];
  for (const index of [0, COUNT - 1]) {
    await page.locator("#slider").fill(String(index));
    await page.waitForFunction((i) => document.body.dataset.index === String(i), index);
    const png = await saved("#save-picture");
    assert.equal(png.file, `${name}-frame-${frames[index]}.png`);
    assert.equal(png.bytes.subarray(0, 8).toString("hex"), "89504e470d0a1a0a", `${png.file} is a PNG file`);
    assert.ok(await inkOf(png.bytes) > 0.01, `${png.file} shows a molecule`);
    pngs.push(png.bytes);
  }
  assert.ok(!pngs[0].equals(pngs[1]), "the pictures of the first and the last frame differ");

  // The movie: recorded from the keyboard (the button is reached with Tab and pressed with Enter), one
  // playback from the first frame to the last at the chosen speed; a WebM file whose blocks, one per
  // frame, stand 1 / speed apart, the last at (frames - 1) / speed, within one frame; the browser plays
  // it back, to its last frame.
  async function recorded(speed, where) {
    await page.selectOption("#speed", String(speed));
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    const reached = [];
    for (let i = 0; i < 40 && !reached.includes("record"); i++) {
      await page.keyboard.press("Tab");
      reached.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.ok(reached.includes("save-picture") && reached.includes("record"), `${where}: Tab reaches both buttons (${reached})`);
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: WAIT_LIMIT }), page.keyboard.press("Enter")]);
    assert.equal(download.suggestedFilename(), `${name}.webm`, `${where}: the movie is named after the morph`);
    const bytes = fs.readFileSync(await download.path());
    const movie = readWebm(bytes);
    assert.equal(movie.magic, 0x1A45DFA3, `${where}: the file begins with the EBML magic`);
    assert.equal(movie.docType, "webm", `${where}: DocType webm`);
    assert.equal(movie.scale, 1000000, `${where}: times in milliseconds`);
    assert.equal(movie.blocks.length, COUNT, `${where}: one block per frame`);
    const frameMs = 1000 / speed, last = movie.blocks[movie.blocks.length - 1];
    assert.ok(Math.abs(last + frameMs - COUNT * frameMs) <= frameMs,
      `${where}: the last block at ${last} ms, ${COUNT} frames at ${speed} frames/s last ${COUNT * frameMs} ms`);
    movie.blocks.forEach((t, i) => assert.ok(Math.abs(t - i * frameMs) < 1, `${where}: block ${i} at ${t} ms`));
    const played = await page.evaluate(async ([b64, end]) => {
      const video = document.createElement("video");
      video.muted = true;
      video.src = URL.createObjectURL(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: "video/webm" }));
      await new Promise((resolve, reject) => { video.onloadedmetadata = resolve; video.onerror = () => reject(new Error("the browser cannot read the movie")); });
      video.currentTime = end;
      await new Promise((resolve) => { video.onseeked = resolve; });
      const canvas = document.createElement("canvas");
      canvas.width = video.videoWidth; canvas.height = video.videoHeight;
      canvas.getContext("2d").drawImage(video, 0, 0);
      return { duration: video.duration, width: video.videoWidth, picture: canvas.toDataURL("image/png").split(",")[1] };
    }, [bytes.toString("base64"), (COUNT - 0.5) / speed]);
    played.ink = await inkOf(Buffer.from(played.picture, "base64"));
    assert.ok(Math.abs(played.duration - COUNT / speed) < 0.5 / speed, `${where}: the browser reads ${played.duration} s`);
    assert.ok(played.width > 0 && played.ink > 0.01, `${where}: the movie's last frame shows the molecule (ink ${played.ink})`);
    await page.waitForFunction(() => document.body.dataset.recording === undefined);
    return last;
  }
  await page.goto(`${pageUrl}?frame=${FIRST}`);
  await page.waitForFunction(() => document.body.dataset.loaded === "true");
  await recorded(5, "at 5 frames/s");

  // Drawing slowed below the chosen speed (each browser frame held 120 ms longer): playing shows the
  // rate actually drawn, and the movie keeps the chosen speed all the same.
  const slow = await context.newPage();
  await slow.addInitScript(() => {
    const later = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => later((t) => {
      const end = performance.now() + 120;
      while (performance.now() < end) { /* the machine is slower */ }
      callback(t);
    });
  });
  slow.on("pageerror", (error) => problems.push("exception: " + error.message));
  const fast = page;
  page = slow;
  await page.goto(pageUrl);
  await page.selectOption("#speed", "20");
  await page.waitForFunction(() => !document.getElementById("rate").hidden && Number(document.body.dataset.drawnRate) < 18,
    null, { timeout: WAIT_LIMIT });
  const rateText = await page.locator("#rate").textContent();
  assert.match(rateText, /^drawing \d+\.\d frames\/s$/, "the rate drawn is shown");
  await page.click("#play");
  await page.waitForFunction(() => document.body.dataset.playing === "false");
  await page.waitForFunction(() => document.body.dataset.loaded === "true");
  await recorded(20, "at 20 frames/s, drawn slower");
  page = fast;
  await slow.close();

  // A frame without numbers in its coordinate columns is refused, never drawn at made-up places: the
  // page opened on the frame before it draws that one and then says which frame it cannot show and
  // why; opened on the odd frame itself, it draws nothing.
  // Another page in a browser context of its own, every request but for that page cut off.
  async function openAlone(file) {
    const url = pathToFileURL(file).href;
    const context = await browser.newContext({ viewport: { width: 900, height: 640 }, deviceScaleFactor: 1 });
    context.setDefaultTimeout(WAIT_LIMIT);
    await context.route("**/*", (route) => {
      if (route.request().url().split("?")[0] === url) return route.continue();
      left.push(route.request().url());
      return route.abort();
    });
    const opened = await context.newPage();
    opened.on("pageerror", (error) => problems.push("exception: " + error.message));
    return { context, opened, url };
  }
  if (process.env.TWEENFAB_VIEW_ODD_PAGE) {
    const { context: oddContext, opened: odd, url: oddUrl } = await openAlone(process.env.TWEENFAB_VIEW_ODD_PAGE);
    const said = "This page cannot show frame 2: atom 1 of frame 2 has no number in columns 31-38 (\"********\")";
    await odd.goto(`${oddUrl}?frame=1`);
    await odd.waitForFunction(() => document.body.dataset.error !== undefined);
    assert.equal(await odd.evaluate(() => document.body.dataset.error), said);
    assert.equal(await odd.locator("#message").textContent(), said);
    assert.equal(await odd.evaluate(() => [document.body.dataset.frame, document.body.dataset.loaded].join()), "1,");
    await odd.goto(`${oddUrl}?frame=2`);
    await odd.waitForFunction(() => document.body.dataset.error !== undefined);
    assert.equal(await odd.evaluate(() => document.body.dataset.error), said);
    assert.equal(await odd.evaluate(() => document.body.dataset.ready), undefined, "the odd frame is not drawn");
    await oddContext.close();
  }
  // Where many backbone atoms are as near to one atom as each other, the page's search for the
  // secondary structure must choose between them as the viewer does.
  if (process.env.TWEENFAB_VIEW_TIES_PAGE) {
    const file = process.env.TWEENFAB_VIEW_TIES_PAGE;
    const { context: tiesContext, opened: ties, url: tiesUrl } = await openAlone(file);
    await ties.goto(`${tiesUrl}?frame=1`);
    await ties.waitForFunction(() => document.body.dataset.frame === "1");
    const where = { folder: path.dirname(file), runFrames: await ties.evaluate(() => window.tweenfabView.frames.length) };
    await modelMatchesReading(1, ties, where);
    await ties.waitForFunction(() => document.body.dataset.loaded === "true");
    await everyFrameMatchesReading(ties, where);
    await tiesContext.close();
  }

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
