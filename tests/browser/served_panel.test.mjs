// The served panel's page in Debian's chromium: the firmware's Btn3 reaching Windows and the EC,
// the OSD on the screen image under Windows 7 and its fade, the recorded scenario replayed by
// kelvra-sim to the same trace, and the refusals that keep other sites and host files out.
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

before(async () => {
  panel = await serve(["127.0.0.1:0"]);
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  page = await browser.newPage();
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
    await page.$eval("#brightness-value", (input) => { input.value = "70"; });
    await page.click("#brightness-set");
    // The write-back ends with the update command 100 ms after the level's byte: the press
    // waits for it, or the strip of the press would begin with it.
    await page.waitForFunction(() => {
      const accesses = Array.from(document.querySelectorAll("#portlog .access"),
        (box) => box.textContent);
      return document.getElementById("ec-0x20").textContent.startsWith("0xC3") &&
        accesses[accesses.length - 1] === "out 0x66 0x8D";
    }, { timeout: 5000 });

    await page.$eval("#btn3-value", (input) => { input.value = "50"; });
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
    document.getElementById("win-version").textContent === "6.1");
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

test("a bad command is a clear error on the page, and the panel goes on", async () => {
  await page.$eval("#command-line", (input) => { input.value = "frobnicate 3"; });
  await page.click("#command-run");
  await page.waitForFunction(() => !document.getElementById("error").hidden);
  assert.equal(await text("error"), "frobnicate 3: unknown command 'frobnicate'");
  await page.$eval("#command-line", (input) => { input.value = "show osd"; });
  await page.click("#command-run");
  await page.waitForFunction(() =>
    document.getElementById("answers").textContent.startsWith("= g_OsdState"));
  assert.equal(await page.$eval("#error", (box) => box.hidden), true);
});

test("commands that touch host files cannot be reached from the page", async () => {
  const target = path.resolve(out, "must-not-exist.png");
  await page.$eval("#command-line", (input, file) => { input.value = "snapshot " + file; },
    target);
  await page.click("#command-run");
  await page.waitForFunction(() => !document.getElementById("error").hidden);
  assert.match(await text("error"), /'snapshot' is not available from the page/);
  assert.equal(fs.existsSync(target), false);
  const reply = await request(panel.port, {
    method: "POST", path: "/api/command",
    headers: { Host: `127.0.0.1:${panel.port}`, "X-Kelvra-Page": "1" },
    body: JSON.stringify({ line: "quit" }),
  });
  assert.equal(reply.status, 400);
  assert.match(reply.text, /'quit' is not available from the page/);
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
