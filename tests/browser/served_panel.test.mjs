// The served panel's page in Debian's chromium: the firmware's Btn3 reaching Windows and the EC,
// the OSD on the screen image under Windows 7 and its fade, the fields read in their own units
// with each answer next to its action, Settings.ini with what Kelvra read of it, the recorded
// scenario replayed by kelvra-sim to the same trace, the controls and the EC beside Windows'
// state, the picture as the monitor shows it and fitted into the window at three sizes (their
// screenshots are the README's), and the refusals that keep other sites and host files out.
//   KELVRA_SIM=build/native/kelvra-sim KELVRA_OUT=build/native/browser node --test
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";

const sim = process.env.KELVRA_SIM;
const out = process.env.KELVRA_OUT ?? "browser-out";
const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";
assert.ok(sim, "KELVRA_SIM names the kelvra-sim to serve");
fs.mkdirSync(out, { recursive: true });

// Starts kelvra-sim --serve with the arguments; resolves with the process, its base address
// and its standard output as it grows.
function serve(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(sim, ["--serve", ...args], { stdio: ["ignore", "pipe", "pipe"] });
    const served = { child, stdout: "", stderr: "" };
    child.stdout.on("data", (data) => { served.stdout += data; });
    child.stderr.on("data", (data) => {
      served.stderr += data;
      const match = served.stderr.match(/serving the panel on (http:\/\/([\d.]+):(\d+)\/)/);
      if (match && !served.url) {
        served.url = match[1];
        served.address = match[2];
        served.port = Number(match[3]);
        resolve(served);
      }
    });
    child.on("exit", (code) => reject(new Error("kelvra-sim ended with " + code + ": " +
      served.stderr)));
  });
}

// One raw request, with whatever Host and headers a test wants to send.
function request(port, { method = "GET", path: target = "/", headers = {}, body = "" }) {
  return new Promise((resolve, reject) => {
    const sent = http.request({ host: "127.0.0.1", port, method, path: target, headers },
      (response) => {
        let text = "";
        response.on("data", (data) => { text += data; });
        response.on("end", () => resolve({ status: response.statusCode, text }));
      });
    sent.on("error", reject);
    sent.end(body);
  });
}

let panel;
let browser;
let page;
// What the page asked for that the panel did not have.
const missing = [];

before(async () => {
  panel = await serve(["127.0.0.1:0"]);
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  page = await browser.newPage();
  page.on("response", (response) => {
    if (response.status() === 404) missing.push(response.url());
  });
  await page.setViewport({ width: 1400, height: 1300 });
  await page.goto(panel.url);
  await page.waitForFunction(() => Number(document.getElementById("screen").dataset.generation) > 0);
});

after(async () => {
  await browser?.close();
  panel?.child.kill("SIGTERM");
});

const text = (id) => page.$eval("#" + id, (element) => element.textContent);
const state = () => page.evaluate(async () => (await fetch("/api/state")).json());
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Puts text into a field as typing does (the page then keeps it until its action runs).
function fill(id, value) {
  return page.$eval("#" + id, (field, typed) => {
    field.value = typed;
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}
// What is shown next to the element's action: its text, and whether it is a failure.
function feedbackNear(id) {
  return page.$eval("#" + id, (element) => {
    const box = element.closest(".act").querySelector(":scope > .feedback");
    return box && !box.hidden
      ? { text: box.textContent, failed: box.classList.contains("failed") }
      : { text: "", failed: false };
  });
}
// Every answer or error shown anywhere on the page.
const shownFeedback = () => page.$$eval(".feedback:not([hidden])", (boxes) =>
  boxes.map((box) => box.textContent));
const recording = () => page.evaluate(async () => (await fetch("/api/recording.kss")).text());
// The recorded commands, without the time that has passed since the last one.
const recordedCommands = async () => (await recording()).replace(/wait \d+\n$/, "");
// Clicks the button and waits until its action has run (the button is disabled meanwhile).
async function clickAndWait(id) {
  await page.click("#" + id);
  await page.waitForFunction((button) => !document.getElementById(button).disabled,
    { timeout: 10000 }, id);
}
// Runs a line in the Recorder to its answer.
async function runInRecorder(line) {
  await fill("command-line", line);
  await clickAndWait("command-run");
}

// The screen's pixel at x, y of the screen image as the window shows it, dimming included: read
// from a screenshot of that one pixel.
async function shownPixel(x, y) {
  const at = await page.evaluate((px, py) => {
    const screen = document.getElementById("screen");
    const box = screen.getBoundingClientRect();
    const border = 6;
    return {
      x: Math.floor(box.left + window.scrollX + border + (px + 0.5) * (box.width - 2 * border) /
        screen.width),
      y: Math.floor(box.top + window.scrollY + border + (py + 0.5) * (box.height - 2 * border) /
        screen.height),
    };
  }, x, y);
  const picture = await page.screenshot({ clip: { ...at, width: 1, height: 1 },
    encoding: "base64" });
  return page.evaluate(async (data) => {
    const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + data))
      .blob());
    const canvas = new OffscreenCanvas(1, 1);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, picture);
}
const near = (pixel, wanted, slack) => pixel.every((c, i) => Math.abs(c - wanted[i]) <= slack);

// The screen image's pixel as [r, g, b], as the page shows it now.
const screenPixel = (x, y) => page.evaluate(pixelOfScreen, x, y);
function pixelOfScreen(x, y) {
  const screen = document.getElementById("screen");
  return Array.from(screen.getContext("2d").getImageData(x, y, 1, 1).data.slice(0, 3));
}
// Waits until the screen image shows `wanted` (or, with `differs`, anything else) at x, y.
function waitForPixel(x, y, wanted, differs, timeout) {
  return page.waitForFunction(`(() => {
      const pixel = (${pixelOfScreen.toString()})(${x}, ${y});
      const same = pixel.join() === ${JSON.stringify(wanted.join())};
      return ${differs} ? !same : same;
    })()`, { timeout, polling: 50 });
}

// The Btn3 action reads the wanted level with the EC's index protocol; the monitor driver's
// brightness event then has the level written back, followed by the update command.
const PORT_LOG_OF_BTN3 = [
  "out 0x66 0x80", "out 0x62 0x20", "in 0x62 → 0x9B",
  "out 0x66 0x81", "out 0x62 0x20", "out 0x62 0x9B", "out 0x66 0x8D",
];

test("Btn3 with level 50 reaches Windows and the EC, with the port log of the transaction",
  async () => {
    // Windows first moves the brightness away, so that the press has something to change.
    await fill("brightness-value", "70");
    await page.click("#brightness-set");
    // The write-back ends with the update command 100 ms after the level's byte: the press
    // waits for it, or the strip of the press would begin with it.
    await page.waitForFunction(() => {
      const accesses = Array.from(document.querySelectorAll("#portlog .access"),
        (box) => box.textContent);
      return document.getElementById("ec-0x20").textContent.startsWith("0xC3") &&
        accesses[accesses.length - 1] === "out 0x66 0x8D";
    }, { timeout: 5000 });

    await fill("btn3-value", "50");
    await page.click("#press-Btn3");
    await page.waitForFunction(() =>
      document.getElementById("win-brightness").textContent === "monitor 1: 50" &&
      document.getElementById("ec-0x20").textContent.startsWith("0x9B"), { timeout: 5000 });
    // The strip settles once the instance has written the level back.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const accesses = await page.$$eval("#portlog .access", (boxes) =>
      boxes.map((box) => box.textContent));
    assert.deepEqual(accesses, PORT_LOG_OF_BTN3);
    assert.match(await text("recording"), /\npanel Btn3 155\n/);
  });

test("under Windows 7 a restarted instance shows OSD 3 on the screen, and it fades", async () => {
  await page.select("#winver-select", "6.1");
  await page.click("#winver-set");
  await page.waitForFunction(() =>
    document.getElementById("win-version").textContent.startsWith("6.1 for the next start"));
  await page.click("#restart");
  await page.waitForFunction(() =>
    document.getElementById("osd-state").textContent.includes("WinVer 601"), { timeout: 5000 });
  // The level window exists hidden from the start; its middle shows the desktop until the press.
  const level = (await state()).osd.level;
  assert.equal(level.visible, false);
  const x = level.x + Math.floor(level.width / 2);
  const y = level.y + Math.floor(level.height / 2);
  const beside = [level.x + level.width + 20, y];
  const desktop = await screenPixel(x, y);
  assert.deepEqual(await screenPixel(...beside), desktop, "the desktop is one colour");

  await page.click("#osd-3");
  await waitForPixel(x, y, desktop, true, 5000);
  assert.equal((await state()).osd.level.visible, true);
  assert.deepEqual(await screenPixel(...beside), desktop);
  await page.screenshot({ path: path.join(out, "served-panel.png") });

  // The fade ends with the window hidden and the desktop back.
  await page.waitForFunction(async () => {
    const now = await (await fetch("/api/state")).json();
    return !now.osd.level.visible;
  }, { timeout: 15000, polling: 200 });
  await waitForPixel(x, y, desktop, false, 5000);
});

// Each field is read in its own units and checked against its range before anything is sent;
// the byte a firmware button stores is Kelvra's conversion of the level or the volume.
test("fields are read in their own units, and a bad or empty one is refused next to it",
  async () => {
    const refused = [
      ["btn3-value", "150", "press-Btn3", "the level must be 0 to 100, not 150"],
      ["btn3-value", "", "press-Btn3", "enter the level from 0 to 100"],
      ["btn3-value", "50.5", "press-Btn3", "the level is a whole number from 0 to 100, not '50.5'"],
      ["btn4-value", "-5", "press-Btn4", "the volume must be 0 to 100 %, not -5 %"],
      ["brightness-value", "101", "brightness-set", "the brightness must be 0 to 100, not 101"],
      ["brightness-value", " ", "brightness-set", "enter the brightness from 0 to 100"],
      ["volume-value", "abc", "volume-set", "the volume is a number from 0 to 100 %, not 'abc'"],
      ["resolution-value", "1920x", "resolution-set",
        "the resolution is WIDTHxHEIGHT, each side 1 to 32767 pixels, not '1920x'"],
      ["resolution-value", "40000x1080", "resolution-set",
        "the resolution is WIDTHxHEIGHT, each side 1 to 32767 pixels, not '40000x1080'"],
    ];
    const before = await recordedCommands();
    const brightness = (await state()).windows.brightness[0];
    for (const [field, value, button, reason] of refused) {
      await fill(field, value);
      await page.click("#" + button);
      assert.deepEqual(await feedbackNear(button), { text: reason, failed: true }, field);
      assert.equal(await page.$eval("#" + field, (input) => input.getAttribute("aria-invalid")),
        "true");
    }
    assert.equal(await recordedCommands(), before, "nothing refused reached the panel");
    assert.equal((await state()).windows.brightness[0], brightness);

    // Level 30 is 30 x 2 + 55; 50 % is 0.5 x 255 truncated, as Kelvra writes the volume.
    await fill("btn3-value", "30");
    assert.equal(await text("btn3-stored"), "stores 0x73");
    await page.click("#press-Btn3");
    await page.waitForFunction(() =>
      document.getElementById("win-brightness").textContent === "monitor 1: 30", { timeout: 5000 });
    await fill("btn4-value", "50");
    assert.equal(await text("btn4-stored"), "stores 0x7F");
    await page.click("#press-Btn4");
    await page.waitForFunction(() =>
      document.getElementById("win-volume").textContent === "49.8 %", { timeout: 5000 });
    assert.match(await recording(), /\npanel Btn3 115\n(.*\n)*panel Btn4 127\n/);
    assert.equal(await page.$eval("#btn3-value", (input) => input.getAttribute("aria-invalid")),
      null);
  });

test("Enter in a field runs its action", async () => {
  const cases = [
    ["btn3-value", "40", /\npanel Btn3 135\n/],
    ["btn4-value", "20", /\npanel Btn4 51\n/],
    ["brightness-value", "60", /\nbrightness 60\n/],
    ["volume-value", "25", /\nvolume 0\.25\n/],
    ["resolution-value", "1920x1080", /\nscreen 1920x1080\n/],
    ["command-line", "volume", /\nvolume\n/],
  ];
  for (const [field, value, recorded] of cases) {
    const before = await recordedCommands();
    await page.click("#" + field, { clickCount: 3 });
    await page.keyboard.type(value);
    await page.keyboard.press("Enter");
    await page.waitForFunction(async (was) =>
      (await (await fetch("/api/recording.kss")).text()).replace(/wait \d+\n$/, "") !== was,
    { timeout: 5000 }, before);
    assert.match(await recording(), recorded, field);
  }
});

const SETTINGS_WITH_FAULTS = [
  "[OSDUI]",
  "OpacityDuration=50",
  "BtnSide",
  "yBtn1=93.0720",
  "XPBrightnessValue=0x32",
  "Colour=blue",
  "[Nonsense]",
  "x=1",
  "[EC]",
  "ReadCmd=0x180",
  "",
].join("\n");

test("Settings.ini shows the shipped defaults, then what Kelvra read of an applied file",
  async () => {
    const panelState = await state();
    assert.equal(panelState.settingsFile.exists, false);
    assert.match(await text("settings-source"), /^There is no C:\\Program Files\\Kelvra\\Settings\.ini, so every default applies/);
    const shown = await page.$eval("#settings-text", (box) => box.value);
    assert.match(shown, /^\[OSDUI\]$/m);
    assert.match(shown, /^OpacityDuration=3500$/m);
    assert.match(shown, /^ReadCmd=0x80$/m);

    await page.$eval("#settings-text", (box, textOfFile) => {
      box.value = textOfFile;
      box.dispatchEvent(new Event("input", { bubbles: true }));
    }, SETTINGS_WITH_FAULTS);
    await page.click("#settings-apply");
    await page.waitForFunction(() =>
      document.querySelector("#settings-actions .feedback:not([hidden])"), { timeout: 10000 });
    const feedback = await page.$$eval("#settings-actions .feedback > div", (lines) =>
      lines.map((line) => line.textContent));
    assert.deepEqual(feedback.filter((line) => line.startsWith("warning: ")), [
      "warning: line 2: [OSDUI] OpacityDuration = 50 is read as 3500",
      "warning: line 3: 'BtnSide' is no KEY=VALUE line: not read",
      "warning: line 6: Kelvra reads no key Colour in [OSDUI]",
      "warning: line 7: Kelvra reads no section [Nonsense]",
      "warning: line 10: [EC] ReadCmd = 0x180 is read as 128",
    ]);
    assert.ok(feedback.includes("= [OSDUI] XPBrightnessValue = 50"), feedback.join("\n"));
    assert.ok(feedback.includes("= [EC] ReadCmd = 128"), feedback.join("\n"));

    // The instance's own file is shown from now on, and the recording holds it as written.
    await page.waitForFunction(() =>
      document.getElementById("settings-source").textContent.startsWith("C:\\Program Files"));
    assert.equal(await page.$eval("#settings-text", (box) => box.value), SETTINGS_WITH_FAULTS);
    const recorded = await recording();
    const at = recorded.indexOf("\nsettings <<END\n" + SETTINGS_WITH_FAULTS + "END\n");
    assert.ok(at > 0, recorded);
    assert.match(recorded.slice(at), /^\nsettings <<END\n[^]*?END\n(wait \d+\n)?restart\n/);
  });

test("the recorded scenario replays with kelvra-sim to the same trace", async () => {
  await new Promise((resolve) => setTimeout(resolve, 1000));
  // The browser saves what the link gives, as a user's click would.
  const downloads = fs.mkdtempSync(path.join(out, "download-"));
  const cdp = await page.createCDPSession();
  await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  await page.click("#download");
  const saved = path.join(downloads, "panel.kss");
  const served = await page.evaluate(async () =>
    (await (await fetch("/api/output?from=0")).json()).text);
  for (let waited = 0; !fs.existsSync(saved) && waited < 10000; waited += 100)
    await new Promise((resolve) => setTimeout(resolve, 100));
  const file = path.join(out, "served-panel.kss");
  fs.renameSync(saved, file);
  fs.rmSync(downloads, { recursive: true });
  const replay = spawnSync(sim, [file], { encoding: "utf8", timeout: 60000 });
  assert.equal(replay.status, 0, replay.stderr);
  assert.equal(replay.stdout, served);
});

test("a bad command is a clear error next to it, and the panel goes on", async () => {
  await fill("command-line", "frobnicate 3");
  await page.click("#command-run");
  await page.waitForFunction(() =>
    document.querySelector("#command-actions .feedback.failed:not([hidden])"));
  assert.deepEqual(await feedbackNear("command-run"),
    { text: "frobnicate 3: unknown command 'frobnicate'", failed: true });
  await fill("command-line", "show osd");
  await page.click("#command-run");
  await page.waitForFunction(() => document.querySelector("#command-actions .feedback")
    .textContent.startsWith("= g_OsdState"));
  assert.equal((await feedbackNear("command-run")).failed, false);
  // The answers of one action go when the next one runs: the refusal of a field stands alone,
  // next to the field's button.
  await fill("btn3-value", "150");
  await page.click("#press-Btn3");
  assert.deepEqual(await shownFeedback(), ["the level must be 0 to 100, not 150"]);
  assert.equal((await feedbackNear("press-Btn3")).failed, true);
});

test("commands that touch host files cannot be reached from the page", async () => {
  const target = path.resolve(out, "must-not-exist.png");
  await runInRecorder("snapshot " + target);
  assert.match((await feedbackNear("command-run")).text,
    /'snapshot' is not available from the page/);
  assert.equal(fs.existsSync(target), false);
  const reply = await request(panel.port, {
    method: "POST", path: "/api/command",
    headers: { Host: `127.0.0.1:${panel.port}`, "X-Kelvra-Page": "1" },
    body: JSON.stringify({ line: "quit" }),
  });
  assert.equal(reply.status, 400);
  assert.match(reply.text, /'quit' is not available from the page/);
});

test("the controls show the panel's state, and winver says it applies to the next start",
  async () => {
    const shows = (id, value) => page.waitForFunction((field, wanted) =>
      document.getElementById(field).value === wanted, { timeout: 5000 }, id, value);
    await runInRecorder("brightness 35");
    await shows("brightness-value", "35");
    await runInRecorder("volume 0.4");
    await shows("volume-value", "40");
    await runInRecorder("screen 1280x800");
    await shows("resolution-value", "1280x800");
    const flags = (await state()).windows.display.monitorFlags.toString(16);
    await runInRecorder(`display 1 800x1280 1 0x${flags}`);
    await shows("rotation-value", "1");
    await runInRecorder(`display 1 1920x1080 0 0x${flags}`);
    await shows("rotation-value", "0");
    await runInRecorder("mute 1");
    await page.waitForFunction(() =>
      document.getElementById("mute-on").getAttribute("aria-pressed") === "true");
    await runInRecorder("mute 0");
    await runInRecorder("winver 6.3");
    await shows("winver-select", "6.3");
    assert.equal(await text("win-version"),
      "6.3 for the next start; the current instance runs under WinVer 601");
    await page.select("#winver-select", "6.1");
    await page.click("#winver-set");
    await page.waitForFunction(() =>
      document.getElementById("win-version").textContent.startsWith("6.1 for the next start"));
    assert.deepEqual(await feedbackNear("winver-set"), { failed: false,
      text: "applies to instances started from now on: restart the current one to run it " +
        "under 6.1" });
  });

test("the EC's registers are decoded as Kelvra does and shown beside Windows' levels",
  async () => {
    const shows = (id, wanted) => page.waitForFunction((field, value) =>
      document.getElementById(field).textContent === value, { timeout: 5000 }, id, wanted);
    // As the virtual EC starts: a brightness byte of 0 is level -27 (truncated, not -27.5).
    await runInRecorder("ec set 0x20 0");
    await shows("ec-0x20", "0x00 (level -27)");
    assert.equal(await text("ec-0x20-step"), "not in step: Windows' 35 is 0x7D");
    assert.equal(await page.$eval("#ec-step-note", (note) => note.hidden), false);
    await runInRecorder("ec set 0x20 0x9C");
    await shows("ec-0x20", "0x9C (level 50)");
    // A change in Windows writes its level into the EC: the registers come in step.
    await runInRecorder("brightness 50");
    await shows("ec-0x20", "0x9B (level 50)");
    assert.equal(await text("ec-0x20-step"), "in step with Windows");
    await runInRecorder("volume 0.5");
    await shows("ec-0x21", "0x7F (volume 49.8 %)");
    assert.equal(await text("ec-0x21-step"), "in step with Windows");
    await shows("ec-0x22-step", "in step with Windows");
    assert.equal(await page.$eval("#ec-step-note", (note) => note.hidden), true);
  });

test("the picture is dark with the monitor off and dimmed with the brightness", async () => {
  await page.evaluate(() => window.scrollTo(0, 0));
  const looks = (filter) => page.waitForFunction((wanted) =>
    document.getElementById("screen").dataset.look === wanted, { timeout: 5000 }, filter);
  // The middle of the screen shows the desktop.
  const [x, y] = await page.$eval("#screen", (screen) =>
    [Math.floor(screen.width / 2), Math.floor(screen.height / 2)]);
  await runInRecorder("brightness 100");
  await looks("none");
  const desktop = await screenPixel(x, y);
  assert.ok(near(await shownPixel(x, y), desktop, 2));
  // At level 20 the backlight gives 0.15 + 0.85 x 20 % of the light.
  await runInRecorder("brightness 20");
  await looks("brightness(0.320)");
  const dimmed = await shownPixel(x, y);
  assert.ok(near(dimmed, desktop.map((c) => c * 0.32), 3), dimmed + " from " + desktop);
  assert.deepEqual(await screenPixel(x, y), desktop, "the image itself is unchanged");
  await page.click("#monitor-off");
  await looks("brightness(0)");
  assert.deepEqual(await shownPixel(x, y), [0, 0, 0]);
  assert.match(await text("screen-caption"), /monitor off: the screen is dark$/);
  await page.click("#monitor-on");
  await looks("brightness(0.320)");
  assert.ok(near(await shownPixel(x, y), dimmed, 1));
  await runInRecorder("brightness 100");
  await looks("none");
});

// The README's screenshots are made here, each with the OSD up.
test("the screen fits the window in both orientations at 800x600, 1400x900 and 2560x1440",
  async () => {
    const flags = (await state()).windows.display.monitorFlags.toString(16);
    await fill("btn3-value", "50");
    await fill("btn4-value", "50");
    for (const [mode, orientation] of [["1920x1080", 0], ["1080x1920", 1]]) {
      await runInRecorder(`display 1 ${mode} ${orientation} 0x${flags}`);
      await page.waitForFunction((wanted) => {
        const screen = document.getElementById("screen");
        return screen.width + "x" + screen.height === wanted;
      }, { timeout: 5000 }, mode);
      for (const [width, height] of [[800, 600], [1400, 900], [2560, 1440]]) {
        const where = `${mode} in ${width}x${height}`;
        await page.setViewport({ width, height });
        await page.evaluate(() => window.scrollTo(0, 0));
        const layout = await page.evaluate(() => {
          const box = (element) => element.getBoundingClientRect().toJSON();
          const screen = document.getElementById("screen");
          const cell = document.querySelector("#instances tbody td");
          return {
            screen: box(screen),
            frame: box(document.getElementById("screen-frame")),
            shape: screen.width / screen.height,
            presses: [1, 2, 3].map((n) => box(document.getElementById("osd-" + n))),
            rows: Array.from(document.querySelectorAll("#instances tbody tr"),
              (row) => row.getBoundingClientRect().height),
            line: parseFloat(getComputedStyle(cell).fontSize) * 1.6,
          };
        });
        const inside = (r) => r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
        assert.ok(inside(layout.screen), where + ": " + JSON.stringify(layout.screen));
        assert.ok(layout.presses.every(inside), where + ": the OSD presses are in view");
        // The border is 6 pixels on each side; the picture keeps the screen's shape.
        const drawn = (layout.screen.width - 12) / (layout.screen.height - 12);
        assert.ok(Math.abs(drawn / layout.shape - 1) < 0.02, where + ": shape " + drawn);
        // It takes the room it has: the width of its frame or the height left in the window.
        assert.ok(Math.max(layout.screen.width / layout.frame.width,
          layout.screen.height / (height - layout.screen.top)) > 0.9, where + ": room");
        assert.ok(layout.rows.every((row) => row < 2 * layout.line),
          where + ": every instance on one line, " + layout.rows);
        if (orientation === 0) {
          await page.click("#osd-1");
          await page.waitForFunction(async () => {
            const now = await (await fetch("/api/state")).json();
            return now.osd.level.visible && now.osd.level.alpha === 191;
          }, { timeout: 5000, polling: 50 });
          await pause(300);
          await page.screenshot({ path: path.join(out, `served-panel-${width}x${height}.png`) });
        }
      }
    }
    await runInRecorder(`display 1 1920x1080 0 0x${flags}`);
    await page.setViewport({ width: 1400, height: 1300 });
  });

test("the OSD presses are labelled, and the figure is measured only for a changed picture",
  async () => {
    assert.deepEqual(await page.$$eval("#osd-presses button", (buttons) =>
      buttons.map((button) => button.textContent)),
    ["OSD 1 ▲ up", "OSD 2 ▼ down", "OSD 3 ■ screen off"]);
    await page.waitForFunction(async () =>
      !(await (await fetch("/api/state")).json()).osd.level.visible,
    { timeout: 15000, polling: 200 });
    await pause(300);
    await page.$eval("#latency", (box) => { box.textContent = ""; });
    await runInRecorder("show state");
    await pause(1500);
    // A change that comes later, not from the page, is not the figure of "show state".
    const change = await request(panel.port, {
      method: "POST", path: "/api/command",
      headers: { Host: `127.0.0.1:${panel.port}`, "X-Kelvra-Page": "1" },
      body: JSON.stringify({ line: "brightness 80" }),
    });
    assert.equal(change.status, 200);
    await page.waitForFunction(() =>
      document.getElementById("screen").dataset.look !== "none", { timeout: 5000 });
    await pause(300);
    assert.equal(await text("latency"), "", "show state changes no picture");
    await page.click("#osd-3");
    await page.waitForFunction(() =>
      document.getElementById("latency").textContent !== "", { timeout: 5000 });
    assert.match(await text("latency"), /^press to frame \d+ ms$/);
  });

test("the page has its own icon and asks for nothing the panel does not have", async () => {
  await page.reload();
  await page.waitForFunction(() => Number(document.getElementById("screen").dataset.generation) > 0);
  await pause(500);
  assert.deepEqual(missing, []);
  assert.match(await page.$eval("link[rel=icon]", (link) => link.href), /^data:image\/svg\+xml,/);
});

test("requests from elsewhere are refused", async (t) => {
  const host = `127.0.0.1:${panel.port}`;
  const change = (headers, body = JSON.stringify({ line: "brightness 10" })) =>
    request(panel.port, { method: "POST", path: "/api/command", headers, body });
  await t.test("a foreign Host (DNS rebinding)", async () => {
    const reply = await request(panel.port,
      { path: "/api/state", headers: { Host: `rebound.example:${panel.port}` } });
    assert.equal(reply.status, 403);
    assert.match(reply.text, /is not this panel's address/);
  });
  await t.test("a change without the page's header", async () => {
    const reply = await change({ Host: host });
    assert.equal(reply.status, 403);
  });
  await t.test("a change with a foreign Origin", async () => {
    const reply = await change({ Host: host, Origin: "http://attacker.example",
      "X-Kelvra-Page": "1" });
    assert.equal(reply.status, 403);
  });
  await t.test("a body beyond the bound", async () => {
    const reply = await change({ Host: host, "X-Kelvra-Page": "1" },
      JSON.stringify({ line: "settings " + "x".repeat(70000) }));
    assert.equal(reply.status, 413);
  });
  await t.test("a page of another site, through the browser", async () => {
    // fetch from another origin cannot send the page's header without a preflight the panel
    // never grants.
    const other = await browser.newPage();
    await other.goto("about:blank");
    const result = await other.evaluate(async (url) => {
      try {
        await fetch(url + "api/command", { method: "POST",
          headers: { "X-Kelvra-Page": "1", "Content-Type": "application/json" },
          body: JSON.stringify({ line: "brightness 10" }) });
        return "sent";
      } catch (failure) {
        return "blocked";
      }
    }, panel.url);
    await other.close();
    assert.equal(result, "blocked");
  });
  const now = await state();
  assert.notEqual(now.windows.brightness[0], 10);
});

test("it listens on the loopback address unless told otherwise", async () => {
  const other = await serve(["0"]);
  try {
    assert.equal(other.address, "127.0.0.1");
  } finally {
    other.child.kill("SIGTERM");
  }
});

// Figures for the README, not limits: a loaded CI machine would make a bound flaky.
test("measured: press to new frame, and idle CPU with the page open", async () => {
  // OSD 3 and OSD 2 step the brightness up and down; each press shows the level window anew.
  const latencies = [];
  for (const button of ["osd-2", "osd-3", "osd-2", "osd-3", "osd-2", "osd-3", "osd-2"]) {
    await page.$eval("#latency", (box) => { box.textContent = ""; });
    await page.click("#" + button);
    await page.waitForFunction(() =>
      document.getElementById("latency").textContent !== "", { timeout: 5000 });
    latencies.push(Number((await text("latency")).match(/(\d+) ms/)[1]));
    await new Promise((resolve) => setTimeout(resolve, 400));
  }
  latencies.sort((a, b) => a - b);
  // Idle: nothing changes on the panel for a while, the page waits on the panel meanwhile.
  await new Promise((resolve) => setTimeout(resolve, 4000));
  const ticks = () => {
    const fields = fs.readFileSync(`/proc/${panel.child.pid}/stat`, "utf8")
      .split(") ")[1].split(" ");
    return Number(fields[11]) + Number(fields[12]);
  };
  const seconds = 10;
  const start = ticks();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const percent = ((ticks() - start) / 100 / seconds) * 100;
  const report = `press to new frame: median ${latencies[3]} ms, max ${latencies[6]} ms ` +
    `(${latencies.join(", ")})\nidle CPU of kelvra-sim with the page open: ` +
    `${percent.toFixed(2)} % of a core over ${seconds} s\n`;
  fs.writeFileSync(path.join(out, "served-panel-measurements.txt"), report);
  console.log(report);
});
