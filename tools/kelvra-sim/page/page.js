// The served panel's page: every action is one scenario command posted to /api/command; what
// the panel shows comes from /api/state, /api/output and /api/screen whenever /api/wait
// reports a change.
"use strict";

const byId = (id) => document.getElementById(id);
const hex = (n) => "0x" + n.toString(16).toUpperCase().padStart(2, "0");
const seen = { generation: 0, output: 0 };
let state = null;
let traceText = "";
// The last press, and when its answer came: the first frame asked for after that shows it.
let pressedAt = null;
let answeredAt = null;
let settingsEdited = false;

function showError(text) {
  const box = byId("error");
  box.textContent = text;
  box.hidden = !text;
}

// Runs one scenario command; its answers are shown, a refusal or failure as the page's error.
async function command(line) {
  pressedAt = performance.now();
  answeredAt = null;
  showError("");
  let reply;
  try {
    const response = await fetch("/api/command", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kelvra-Page": "1" },
      body: JSON.stringify({ line }),
    });
    reply = await response.json();
    answeredAt = performance.now();
  } catch (failure) {
    reply = { error: "the panel did not answer: " + failure };
  }
  if (reply.error) {
    showError(line + ": " + reply.error);
  } else {
    byId("answers").textContent = reply.answers.map((answer) => "= " + answer).join("\n");
  }
  await refreshRecording();
  return reply;
}

// Settings.ini on one line, as the "settings" command reads it.
function escapeSettings(text) {
  const first = text.search(/[^ \t]/);
  const start = first < 0 ? text.length : first;
  let end = text.length;
  while (end > start && (text[end - 1] === " " || text[end - 1] === "\t")) end--;
  let line = "";
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    const code = c.charCodeAt(0);
    const edge = i < start || i >= end;
    if (c === "\\") line += "\\\\";
    else if (c === "\n") line += "\\n";
    else if (c === "\r") line += "\\r";
    else if (c === "\t" && !edge) line += "\\t";
    else if (c === "#" || edge || code < 0x20 || code === 0x7f)
      line += "\\x" + code.toString(16).toUpperCase().padStart(2, "0");
    else line += c;
  }
  return line;
}

function buttonSide(ini) {
  let section = "";
  for (const raw of ini.split(/\r?\n/)) {
    const line = raw.trim();
    const header = line.match(/^\[(.*)\]$/);
    if (header) section = header[1].trim().toUpperCase();
    const entry = line.match(/^BtnSide\s*=\s*(\S+)/i);
    if (section === "OSDUI" && entry) return entry[1].toUpperCase();
  }
  return "LEFT";
}

function renderPortLog(accesses) {
  const strip = byId("portlog");
  strip.replaceChildren();
  let previous = null;
  for (const access of accesses) {
    if (previous !== null) {
      const pause = document.createElement("div");
      pause.className = "pause";
      const ms = access.timeMs - previous;
      pause.textContent = ms + " ms";
      pause.style.width = Math.min(120, 24 + ms / 2) + "px";
      strip.append(pause);
    }
    const box = document.createElement("div");
    box.className = "access " + (access.out ? "out" : "in");
    box.textContent = access.out
      ? "out " + hex(access.port) + " " + hex(access.value)
      : "in " + hex(access.port) + " → " + hex(access.value);
    strip.append(box);
    previous = access.timeMs;
  }
  if (accesses.length === 0) strip.textContent = "no port access yet";
}

function renderInstances(instances) {
  const body = byId("instances").tBodies[0];
  body.replaceChildren();
  for (const instance of instances) {
    const row = body.insertRow();
    row.className = instance.current ? "current" : "";
    const state = instance.running ? "running" : "ended " + instance.exitCode;
    for (const text of [instance.number, instance.commandLine, instance.mode, instance.session,
      state]) {
      row.insertCell().textContent = text;
    }
    const actions = row.insertCell();
    const select = document.createElement("button");
    select.textContent = "select";
    select.onclick = () => command("instance " + instance.number);
    actions.append(select);
    if (instance.running) {
      const end = document.createElement("button");
      end.textContent = "end";
      end.onclick = () => command("end " + instance.number);
      actions.append(end);
    }
  }
}

function render() {
  const w = state.windows;
  byId("win-brightness").textContent =
    w.brightness.map((level, i) => "monitor " + (i + 1) + ": " + level).join(", ") || "no monitor";
  byId("win-volume").textContent = Math.round(w.volume * 100) + " %";
  byId("win-mute").textContent = w.mute ? "muted" : "not muted";
  byId("win-monitor").textContent = w.monitorOn ? "on" : "off";
  byId("win-session").textContent = "instances in " + w.session + ", console " + w.console;
  byId("win-version").textContent = w.nextWinver;
  if (w.display) {
    byId("win-resolution").textContent = w.display.width + "x" + w.display.height;
    byId("win-rotation").textContent = w.display.orientation;
  }
  const registers = state.ec.registers;
  byId("ec-0x20").textContent = hex(registers["32"]) + " (level " + (registers["32"] - 55) / 2 + ")";
  byId("ec-0x21").textContent = hex(registers["33"]) + " (" +
    Math.round(registers["33"] * 100 / 255) + " %)";
  byId("ec-0x22").textContent = hex(registers["34"]);
  byId("ec-gpio").textContent = hex(state.ec.gpio) + " at port " + hex(state.ec.gpioAddress);
  byId("btn2-stored").textContent = "stores " + registers["34"];
  byId("btn3-stored").textContent = "stores " + hex(registers["32"]);
  byId("btn4-stored").textContent = "stores " + hex(registers["33"]);
  renderPortLog(state.ec.portLog);
  renderInstances(state.instances);
  byId("panel").className = "side-" + buttonSide(state.settingsIni).toLowerCase();
  const c = state.controller;
  byId("osd-state").textContent = c ? "g_OsdState " + c.g_OsdState + ", WinVer " + c.WinVer
    : "no running instance";
  if (!settingsEdited) byId("settings-text").value = state.settingsIni;
}

function renderTrace() {
  const filter = byId("trace-filter").value.toLowerCase();
  const lines = traceText.split("\n");
  const shown = filter ? lines.filter((line) => line.toLowerCase().includes(filter)) : lines;
  const box = byId("trace");
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  box.textContent = shown.join("\n");
  if (atBottom) box.scrollTop = box.scrollHeight;
}

// Draws the frame of the generation on the screen canvas from its runs of pixels (width, height,
// then length and colour of each run); a frame that arrives after a newer one is dropped.
async function drawFrame(generation) {
  const requestedAt = performance.now();
  const reply = await fetch("/api/screen?generation=" + generation);
  if (!reply.ok) {
    // A screen larger than a picture can be.
    showError("screen: " + (await reply.json()).error);
    return;
  }
  const words = new Uint32Array(await reply.arrayBuffer());
  const screen = byId("screen");
  if (generation < Number(screen.dataset.generation)) return;
  const [width, height] = words;
  const pixels = new Uint32Array(width * height);
  let at = 0;
  for (let i = 2; i + 1 < words.length; i += 2) {
    pixels.fill(words[i + 1], at, at + words[i]);
    at += words[i];
  }
  if (screen.width !== width || screen.height !== height) {
    screen.width = width;
    screen.height = height;
  }
  const image = new ImageData(new Uint8ClampedArray(pixels.buffer), width, height);
  screen.getContext("2d").putImageData(image, 0, 0);
  screen.dataset.generation = generation;
  if (pressedAt !== null && answeredAt !== null && requestedAt >= answeredAt) {
    byId("latency").textContent =
      "press to frame " + Math.round(performance.now() - pressedAt) + " ms";
    pressedAt = null;
  }
}

async function refreshState() {
  // The frame loads while the state is fetched and shown.
  drawFrame(seen.generation).catch(() => {});
  state = await (await fetch("/api/state")).json();
  render();
}

async function refreshOutput() {
  const reply = await (await fetch("/api/output?from=" + seen.output)).json();
  traceText += reply.text;
  seen.output = reply.end;
  if (byId("trace-filter").value) {
    renderTrace();
    return;
  }
  // Without a filter the new text is appended, so a long trace is not laid out anew each time.
  const box = byId("trace");
  const atBottom = box.scrollTop + box.clientHeight >= box.scrollHeight - 4;
  box.append(reply.text);
  if (atBottom) box.scrollTop = box.scrollHeight;
}

async function refreshRecording() {
  byId("recording").textContent = await (await fetch("/api/recording.kss")).text();
}

async function follow() {
  for (;;) {
    try {
      const now = await (await fetch("/api/wait?generation=" + seen.generation +
        "&output=" + seen.output)).json();
      byId("status").textContent = "live";
      // The state first: its frame is what a press waits for.
      const work = [];
      if (now.generation !== seen.generation) {
        seen.generation = now.generation;
        work.push(refreshState());
      }
      if (now.output !== seen.output) work.push(refreshOutput());
      await Promise.all(work);
    } catch (failure) {
      byId("status").textContent = "the panel does not answer";
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
  }
}

function wire() {
  byId("press-Btn1").onclick = () => command("panel Btn1");
  byId("press-Btn2").onclick = () => command("panel Btn2 " + byId("btn2-value").value);
  byId("press-Btn3").onclick = () =>
    command("panel Btn3 " + (55 + 2 * Number(byId("btn3-value").value)));
  byId("press-Btn4").onclick = () =>
    command("panel Btn4 " + Math.floor(Number(byId("btn4-value").value) * 255 / 100));
  for (const n of [1, 2, 3]) byId("osd-" + n).onclick = () => command("osd " + n);
  byId("brightness-set").onclick = () => command("brightness " + byId("brightness-value").value);
  byId("volume-set").onclick = () =>
    command("volume " + Number(byId("volume-value").value) / 100);
  byId("mute-on").onclick = () => command("mute 1");
  byId("mute-off").onclick = () => command("mute 0");
  byId("monitor-on").onclick = () => command("monitor on");
  byId("monitor-off").onclick = () => command("monitor off");
  byId("session-raise").onclick = () => command("session " + byId("session-event").value);
  byId("resolution-set").onclick = () => command("screen " + byId("resolution-value").value);
  byId("rotation-set").onclick = () => {
    const d = state.windows.display;
    const orientation = Number(byId("rotation-value").value);
    // A quarter turn swaps the width and the height, as Windows reports the mode.
    const swap = (orientation % 2) !== (d.orientation % 2);
    const size = swap ? d.height + "x" + d.width : d.width + "x" + d.height;
    const adapter = d.adapter.replace(/^.*DISPLAY/, "");
    command("display " + adapter + " " + size + " " + orientation + " " + hex(d.monitorFlags));
  };
  byId("winver-set").onclick = () => command("winver " + byId("winver-select").value);
  byId("start").onclick = () => command(("start " + byId("start-arguments").value).trim());
  byId("restart").onclick = () => command("restart");
  byId("settings-text").oninput = () => { settingsEdited = true; };
  byId("settings-reload").onclick = () => {
    settingsEdited = false;
    if (state) byId("settings-text").value = state.settingsIni;
  };
  byId("settings-apply").onclick = async () => {
    const reply = await command("settings " + escapeSettings(byId("settings-text").value));
    settingsEdited = false;
    if (!reply.error) await command("restart");
  };
  byId("command-run").onclick = () => command(byId("command-line").value);
  byId("command-line").onkeydown = (event) => {
    if (event.key === "Enter") byId("command-run").click();
  };
  byId("trace-filter").oninput = renderTrace;
}

wire();
refreshRecording();
follow();
