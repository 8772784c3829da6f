// The served panel's page: every action is one scenario command posted to /api/command; what
// the panel shows comes from /api/state, /api/output and /api/screen whenever /api/wait
// reports a change.
"use strict";

const byId = (id) => document.getElementById(id);
const hex = (n) => "0x" + n.toString(16).toUpperCase().padStart(2, "0");
const seen = { generation: 0, output: 0 };
let state = null;
let traceText = "";
let settingsEdited = false;
// The shipped Settings.ini, compiled into the page: every key at its default.
const shippedSettings = byId("shipped-settings").textContent;

// --- Kelvra's conversions between Windows' levels and the EC's bytes.

// Register 0x20 back to a level: signed integer division truncating toward zero.
const levelOfByte = (byte) => Math.trunc((byte - 55) / 2);
const byteOfLevel = (level) => (level * 2 + 55) & 0xff;
// Register 0x21 back to the volume scalar, as a single-precision float.
const volumeOfByte = (byte) => Math.fround(byte / 255);
// The volume scalar (a float) times 255, truncated, low 8 bits.
const byteOfVolume = (scalar) => Math.trunc(Math.fround(scalar) * 255) & 0xff;
const percentText = (scalar) => String(Math.round(scalar * 1000) / 10);

// --- Fields, each read in its own units and checked against its range.

class FieldRefusal extends Error {
  constructor(field, message) {
    super(message);
    this.field = field;
  }
}

// The field's number: `whole` numbers only when set, within min..max; `what` names it.
function readNumber(id, { what, min, max, whole, unit = "" }) {
  const field = byId(id);
  const text = field.value.trim();
  const range = `${min} to ${max}${unit}`;
  if (text === "") throw new FieldRefusal(field, `enter ${what} from ${range}`);
  const pattern = whole ? /^[+-]?\d+$/ : /^[+-]?(\d+\.?\d*|\.\d+)$/;
  if (!pattern.test(text)) {
    throw new FieldRefusal(field, `${what} is ${whole ? "a whole number" : "a number"} from ` +
      `${range}, not '${text}'`);
  }
  const value = Number(text);
  if (value < min || value > max)
    throw new FieldRefusal(field, `${what} must be ${range}, not ${text}${unit}`);
  return value;
}

// Width and height of a display mode, in pixels.
function readMode(id) {
  const field = byId(id);
  const text = field.value.trim();
  const match = text.match(/^(\d+)\s*[x×]\s*(\d+)$/i);
  const sides = match ? [Number(match[1]), Number(match[2])] : [];
  if (!match || sides.some((side) => side < 1 || side > 32767)) {
    throw new FieldRefusal(field, "the resolution is WIDTHxHEIGHT, each side 1 to 32767 " +
      `pixels, not '${text}'`);
  }
  return sides;
}

// A field the user has changed keeps its text until its action has run.
function markEdited(field) {
  field.dataset.edited = "1";
  field.removeAttribute("aria-invalid");
}
function showCurrent(id, value) {
  const field = byId(id);
  if (field.dataset.edited || document.activeElement === field) return;
  if (field.tagName === "SELECT" && ![...field.options].some((option) => option.value === value))
    field.add(new Option(value, value));
  field.value = value;
}

// --- What an action answered, next to it; every new action clears the last one's.

function clearFeedback() {
  for (const box of document.querySelectorAll(".feedback")) {
    box.replaceChildren();
    box.className = "feedback";
    box.hidden = true;
  }
}

function feedbackBox(origin) {
  const place = origin.closest(".act");
  let box = place.querySelector(":scope > .feedback");
  if (!box) {
    box = document.createElement("output");
    box.className = "feedback";
    place.append(box);
  }
  return box;
}

// `error`: why it did not run; `answers`: its "= " lines; `warnings` and `notices`: the page's.
function showFeedback(origin, { error, answers = [], warnings = [], notices = [] }) {
  const box = feedbackBox(origin);
  const line = (className, text) => {
    const part = document.createElement("div");
    part.className = className;
    part.textContent = text;
    box.append(part);
  };
  box.replaceChildren();
  if (error) line("error", error);
  for (const warning of warnings) line("warning", "warning: " + warning);
  for (const notice of notices) line("notice", notice);
  for (const answer of answers) line("answer", "= " + answer);
  box.className = "feedback" + (error ? " failed" : warnings.length ? " warned" : "");
  box.hidden = box.childElementCount === 0;
  if (error) box.setAttribute("role", "alert");
  else box.removeAttribute("role");
}

// --- The time from a press to the picture it changed.

// What the screen looks like besides its pixels: dark with the monitor off, dimmed with the
// first internal monitor's brightness, as a panel's backlight looks.
function screenLook() {
  if (!state) return "none";
  if (!state.windows.monitorOn) return "brightness(0)";
  const brightness = state.windows.brightness;
  if (brightness.length === 0) return "none";
  const level = Math.min(100, Math.max(0, brightness[0]));
  return level === 100 ? "none" : `brightness(${(0.15 + 0.85 * level / 100).toFixed(3)})`;
}

let shownFrame = new Uint32Array(0);
// The press being measured: when it was made, when it was answered, what the screen showed.
let measured = null;
// A press whose picture has not changed within this time after its answer changed nothing.
const kPictureWaitMs = 1000;

function startMeasuring() {
  measured = { pressedAt: performance.now(), answeredAt: null, frame: shownFrame,
    look: screenLook() };
}
function answered() {
  if (!measured || measured.answeredAt !== null) return;
  const press = measured;
  press.answeredAt = performance.now();
  setTimeout(() => { if (measured === press) measured = null; }, kPictureWaitMs);
}
function pictureChanged() {
  byId("latency").textContent =
    "press to frame " + Math.round(performance.now() - measured.pressedAt) + " ms";
  measured = null;
}
function sameFrame(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// --- Commands.

// Posts one scenario command: {answers} or {error}.
async function post(line) {
  try {
    const response = await fetch("/api/command", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kelvra-Page": "1" },
      body: JSON.stringify({ line }),
    });
    return await response.json();
  } catch (failure) {
    return { error: "the panel did not answer: " + failure };
  }
}

// Runs the lines one after the other up to the first that fails; returns every reply.
async function runLines(lines) {
  const replies = [];
  for (const line of lines) {
    const reply = await post(line);
    replies.push({ line, ...reply });
    if (reply.error) break;
  }
  answered();
  await refreshRecording();
  return replies;
}

// The action of a button: `build` gives its lines from the fields (or refuses a field);
// the answers, or why it did not run, are shown next to the button.
function action(buttonId, build, { notices = () => [] } = {}) {
  const button = byId(buttonId);
  button.onclick = async () => {
    clearFeedback();
    let lines;
    try {
      lines = build();
    } catch (refusal) {
      if (!(refusal instanceof FieldRefusal)) throw refusal;
      refusal.field.setAttribute("aria-invalid", "true");
      showFeedback(button, { error: refusal.message });
      return;
    }
    startMeasuring();
    // One run at a time: a second click or Enter meanwhile does nothing.
    button.disabled = true;
    const replies = await runLines(lines).finally(() => { button.disabled = false; });
    const failed = replies.find((reply) => reply.error);
    if (failed) {
      showFeedback(button, { error: failed.line + ": " + failed.error });
      return;
    }
    for (const field of button.closest(".act").querySelectorAll("[data-edited]"))
      delete field.dataset.edited;
    showFeedback(button, { answers: replies.flatMap((reply) => reply.answers),
      notices: notices() });
  };
}

// --- Settings.ini.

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

const trimBlanks = (text) => text.replace(/^[ \t]+|[ \t]+$/g, "");
const unquote = (value) =>
  value.length >= 2 && (value[0] === '"' || value[0] === "'") && value.at(-1) === value[0]
    ? value.slice(1, -1) : value;

// The lines of an INI text as the profile reads them: sections, KEY=VALUE entries and the
// lines that are neither, with their line numbers.
function* iniLines(text) {
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = trimBlanks(lines[i].replace(/\r$/, ""));
    if (line === "" || line.startsWith(";")) continue;
    const number = i + 1;
    if (line.startsWith("[")) {
      const close = line.indexOf("]");
      yield { number, section: trimBlanks(close < 0 ? line.slice(1) : line.slice(1, close)) };
      continue;
    }
    const equals = line.indexOf("=");
    if (equals < 0) yield { number, other: line };
    else yield { number, key: trimBlanks(line.slice(0, equals)),
      value: unquote(trimBlanks(line.slice(equals + 1))) };
  }
}

// The edge with the firmware buttons: RIGHT in any letter case, else the left, as Kelvra reads
// the first BtnSide of the first [OSDUI].
function buttonSide(ini) {
  let section = null;
  const seenSections = new Set();
  for (const entry of iniLines(ini)) {
    if (entry.section !== undefined) {
      section = seenSections.has(entry.section.toUpperCase()) ? null : entry.section.toUpperCase();
      seenSections.add(entry.section.toUpperCase());
    } else if (section === "OSDUI" && entry.key?.toUpperCase() === "BTNSIDE") {
      return entry.value.toUpperCase() === "RIGHT" ? "right" : "left";
    }
  }
  return "left";
}

function sameSetting(written, read) {
  if (written === read) return true;
  const number = (text) => /^[+-]?0x[0-9a-f]+$/i.test(text)
    ? (text.startsWith("-") ? -1 : 1) * parseInt(text.replace(/^[+-]/, ""), 16)
    : /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text) ? Number(text) : NaN;
  const a = number(written);
  const b = Number(read);
  // What Kelvra shows of a real number has 9 significant digits.
  return Number.isFinite(a) && Number.isFinite(b) &&
    Math.abs(a - b) <= 1e-8 * Math.max(Math.abs(a), Math.abs(b));
}

// What in the text Kelvra did not read as written, from what it read (the "show settings"
// answers "[SECTION] KEY = VALUE").
function settingsWarnings(text, readLines) {
  const read = new Map();
  for (const line of readLines) {
    const match = line.match(/^\[(.+?)\] (.+?) = (.*)$/);
    if (match) read.set(match[1].toUpperCase() + "\n" + match[2].toUpperCase(),
      { section: match[1], key: match[2], value: match[3] });
  }
  const readSections = new Set([...read.values()].map((entry) => entry.section.toUpperCase()));
  const isResolution = (name) => /^RESOLUTION_\d+X\d+$/.test(name);
  const resolutionKeys = new Set(["HORZPIXELSPERMM", "VERTPIXELSPERMM", "ICONSIZERATIO"]);
  const warnings = [];
  const seenSections = new Set();
  const seenKeys = new Set();
  let section = null;
  let anyRead = false;
  for (const entry of iniLines(text)) {
    const where = "line " + entry.number + ": ";
    if (entry.section !== undefined) {
      const name = entry.section.toUpperCase();
      const known = readSections.has(name) || isResolution(name);
      if (seenSections.has(name)) {
        warnings.push(where + `a second [${entry.section}] is never read; the first one is`);
      } else if (!known) {
        warnings.push(where + `Kelvra reads no section [${entry.section}]`);
      }
      section = { name, text: entry.section, read: known && !seenSections.has(name) };
      anyRead ||= readSections.has(name);
      seenSections.add(name);
    } else if (section === null) {
      warnings.push(where + `'${entry.other ?? entry.key}' stands before any [SECTION]: not read`);
    } else if (!section.read) {
      continue;
    } else if (entry.other !== undefined) {
      warnings.push(where + `'${entry.other}' is no KEY=VALUE line: not read`);
    } else if (isResolution(section.name)) {
      if (!resolutionKeys.has(entry.key.toUpperCase()))
        warnings.push(where + `Kelvra reads no key ${entry.key} in [${section.text}]`);
    } else {
      const id = section.name + "\n" + entry.key.toUpperCase();
      const setting = read.get(id);
      if (seenKeys.has(id)) {
        warnings.push(where + `a second ${entry.key} in [${section.text}] is not read`);
      } else if (!setting) {
        warnings.push(where + `Kelvra reads no key ${entry.key} in [${section.text}]`);
      } else if (!sameSetting(entry.value, setting.value)) {
        warnings.push(where + `[${setting.section}] ${setting.key} = ` +
          `${entry.value === "" ? "(empty)" : entry.value} is read as ${setting.value}`);
      }
      seenKeys.add(id);
    }
  }
  if (!anyRead) warnings.push("no [OSDUI], [GPIO] or [EC] section: every default applies");
  return warnings;
}

// The file as the instance has it, or the shipped one while there is none.
function settingsOfPanel() {
  const file = state.settingsFile;
  return file.exists ? file.text : shippedSettings;
}

async function applySettings() {
  const button = byId("settings-apply");
  clearFeedback();
  startMeasuring();
  // A text ends with a line end, as editors save it; the recording then shows it as it is.
  let text = byId("settings-text").value;
  if (text !== "" && !text.endsWith("\n")) text += "\n";
  button.disabled = true;
  const replies = await runLines(["settings " + escapeSettings(text), "restart", "show settings"])
    .finally(() => { button.disabled = false; });
  const failed = replies.find((reply) => reply.error);
  if (failed) {
    showFeedback(button, { error: failed.line + ": " + failed.error });
    return;
  }
  settingsEdited = false;
  const read = replies[2].answers;
  showFeedback(button, { warnings: settingsWarnings(text, read),
    notices: ["the restarted instance reads (show settings):"], answers: read });
}

// --- Rendering the panel's state.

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
    select.onclick = () => runInstanceCommand("instance " + instance.number);
    actions.append(select);
    if (instance.running) {
      const end = document.createElement("button");
      end.textContent = "end";
      end.onclick = () => runInstanceCommand("end " + instance.number);
      actions.append(end);
    }
  }
}

// A row's buttons are drawn anew with every state: their answers go below the table.
async function runInstanceCommand(line) {
  clearFeedback();
  startMeasuring();
  const [reply] = await runLines([line]);
  showFeedback(byId("instance-actions"),
    reply.error ? { error: line + ": " + reply.error } : { answers: reply.answers });
}

// Each register beside what Windows holds, in Kelvra's conversions.
function renderEc(registers) {
  const w = state.windows;
  const rows = [];
  const brightness = registers["32"];
  byId("ec-0x20").textContent = hex(brightness) + " (level " + levelOfByte(brightness) + ")";
  if (w.brightness.length > 0) {
    rows.push(["ec-0x20-step", byteOfLevel(w.brightness[0]) === brightness,
      "Windows' " + w.brightness[0] + " is " + hex(byteOfLevel(w.brightness[0]))]);
  }
  const volume = registers["33"];
  byId("ec-0x21").textContent = hex(volume) + " (volume " + percentText(volumeOfByte(volume)) +
    " %)";
  rows.push(["ec-0x21-step", byteOfVolume(w.volume) === volume,
    "Windows' " + percentText(w.volume) + " % is " + hex(byteOfVolume(w.volume))]);
  const rotation = registers["34"];
  byId("ec-0x22").textContent = hex(rotation) +
    (rotation <= 3 ? " (orientation " + rotation + ")" : " (no rotation)");
  if (w.display) {
    rows.push(["ec-0x22-step", rotation === w.display.orientation,
      "Windows' orientation is " + w.display.orientation]);
  }
  let apart = false;
  for (const id of ["ec-0x20-step", "ec-0x21-step", "ec-0x22-step"]) byId(id).textContent = "";
  for (const [id, inStep, windows] of rows) {
    byId(id).textContent = inStep ? "in step with Windows" : "not in step: " + windows;
    byId(id).className = "step" + (inStep ? "" : " apart");
    apart ||= !inStep;
  }
  byId("ec-step-note").hidden = !apart;
  byId("ec-gpio").textContent = hex(state.ec.gpio) + " at port " + hex(state.ec.gpioAddress);
  byId("btn2-stored").textContent = "EC 0x22 holds " + rotation;
}

// What a press of Btn3 and Btn4 would store, from their fields.
function renderStored() {
  const stored = (id, read, convert) => {
    try {
      return "stores " + hex(convert(read()));
    } catch (refusal) {
      if (!(refusal instanceof FieldRefusal)) throw refusal;
      return "stores nothing: " + refusal.message;
    }
  };
  byId("btn3-stored").textContent = stored("btn3-value", readLevelField, byteOfLevel);
  byId("btn4-stored").textContent = stored("btn4-value", readFirmwareVolumeField,
    (percent) => byteOfVolume(percent / 100));
}
const readLevelField = () => readNumber("btn3-value", { what: "the level", min: 0, max: 100,
  whole: true });
const readFirmwareVolumeField = () => readNumber("btn4-value", { what: "the volume", min: 0,
  max: 100, unit: " %" });

function renderWindows() {
  const w = state.windows;
  byId("win-brightness").textContent =
    w.brightness.map((level, i) => "monitor " + (i + 1) + ": " + level).join(", ") || "no monitor";
  if (w.brightness.length > 0) showCurrent("brightness-value", String(w.brightness[0]));
  byId("win-volume").textContent = percentText(w.volume) + " %";
  showCurrent("volume-value", percentText(w.volume));
  byId("win-mute").textContent = w.mute ? "muted" : "not muted";
  byId("mute-on").setAttribute("aria-pressed", String(w.mute));
  byId("mute-off").setAttribute("aria-pressed", String(!w.mute));
  byId("win-monitor").textContent = w.monitorOn ? "on" : "off";
  byId("monitor-on").setAttribute("aria-pressed", String(w.monitorOn));
  byId("monitor-off").setAttribute("aria-pressed", String(!w.monitorOn));
  byId("win-session").textContent = "instances in " + w.session + ", console " + w.console;
  const c = state.controller;
  byId("win-version").textContent = w.nextWinver + " for the next start; " + (c
    ? "the current instance runs under WinVer " + c.WinVer : "no instance runs");
  showCurrent("winver-select", w.nextWinver);
  if (w.display) {
    byId("win-resolution").textContent = w.display.width + "x" + w.display.height;
    showCurrent("resolution-value", w.display.width + "x" + w.display.height);
    byId("win-rotation").textContent = w.display.orientation;
    showCurrent("rotation-value", String(w.display.orientation));
  }
}

function renderScreen() {
  const look = screenLook();
  const screen = byId("screen");
  screen.style.filter = look;
  screen.dataset.look = look;
  const w = state.windows;
  const size = w.display ? w.display.width + " x " + w.display.height : "no display";
  byId("screen-caption").textContent = size + (w.monitorOn
    ? w.brightness.length > 0 ? ", backlight at brightness " + w.brightness[0] : ""
    : ", monitor off: the screen is dark");
  if (measured && look !== measured.look) pictureChanged();
}

function renderSettings() {
  const file = state.settingsFile;
  byId("settings-source").textContent = file.exists
    ? file.path + ", as the instances read it."
    : "There is no " + file.path + ", so every default applies. Shown here is the shipped " +
      "Settings.ini, which holds every key at its default; \"apply\" writes it.";
  // Set only when it differs (a text box holds its line ends as "\n"), so that the box keeps
  // its scroll position and selection.
  const box = byId("settings-text");
  const text = settingsOfPanel();
  if (!settingsEdited && box.value !== text.replace(/\r\n?/g, "\n")) box.value = text;
}

function render() {
  renderWindows();
  renderEc(state.ec.registers);
  renderPortLog(state.ec.portLog);
  renderInstances(state.instances);
  renderSettings();
  byId("panel").className = "side-" + buttonSide(settingsOfPanel());
  const c = state.controller;
  byId("osd-state").textContent = c ? "g_OsdState " + c.g_OsdState + ", WinVer " + c.WinVer
    : "no running instance";
  renderScreen();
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

// Frames in the order they were asked for; one that arrives after a later one is dropped.
let framesAsked = 0;
let frameShown = 0;

// Draws the screen from its runs of pixels (width, height, then length and colour of each run).
async function drawFrame() {
  const asked = ++framesAsked;
  const askedAt = performance.now();
  const reply = await fetch("/api/screen");
  if (!reply.ok) {
    // A screen larger than a picture can be.
    showError("screen: " + (await reply.json()).error);
    return;
  }
  const words = new Uint32Array(await reply.arrayBuffer());
  if (asked < frameShown) return;
  frameShown = asked;
  const screen = byId("screen");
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
  screen.dataset.generation = seen.generation;
  shownFrame = words;
  // Only a frame asked for after the answer surely shows what the press did.
  if (measured && measured.answeredAt !== null && askedAt >= measured.answeredAt &&
    !sameFrame(words, measured.frame)) {
    pictureChanged();
  }
}

async function refreshState() {
  // The frame loads while the state is fetched and shown.
  drawFrame().catch(() => {});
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
  action("press-Btn1", () => ["panel Btn1"]);
  action("press-Btn2", () => ["panel Btn2 " + byId("btn2-value").value]);
  action("press-Btn3", () => ["panel Btn3 " + byteOfLevel(readLevelField())]);
  action("press-Btn4", () => ["panel Btn4 " + byteOfVolume(readFirmwareVolumeField() / 100)]);
  for (const n of [1, 2, 3]) action("osd-" + n, () => ["osd " + n]);
  action("brightness-set", () => ["brightness " + readNumber("brightness-value",
    { what: "the brightness", min: 0, max: 100, whole: true })]);
  action("volume-set", () => ["volume " + readNumber("volume-value",
    { what: "the volume", min: 0, max: 100, unit: " %" }) / 100]);
  action("mute-on", () => ["mute 1"]);
  action("mute-off", () => ["mute 0"]);
  action("monitor-on", () => ["monitor on"]);
  action("monitor-off", () => ["monitor off"]);
  action("session-raise", () => ["session " + byId("session-event").value]);
  action("resolution-set", () => ["screen " + readMode("resolution-value").join("x")]);
  action("rotation-set", () => {
    const d = state.windows.display;
    const orientation = Number(byId("rotation-value").value);
    // A quarter turn swaps the width and the height, as Windows reports the mode.
    const swap = (orientation % 2) !== (d.orientation % 2);
    const size = swap ? d.height + "x" + d.width : d.width + "x" + d.height;
    const adapter = d.adapter.replace(/^.*DISPLAY/, "");
    return ["display " + adapter + " " + size + " " + orientation + " " + hex(d.monitorFlags)];
  });
  action("winver-set", () => ["winver " + byId("winver-select").value], {
    notices: () => ["applies to instances started from now on: restart the current one to " +
      "run it under " + byId("winver-select").value],
  });
  action("start", () => [("start " + byId("start-arguments").value).trim()]);
  action("restart", () => ["restart"]);
  action("command-run", () => {
    const field = byId("command-line");
    if (field.value.trim() === "") throw new FieldRefusal(field, "enter a scenario command");
    return [field.value];
  });
  for (const field of document.querySelectorAll("input, select")) {
    field.addEventListener("input", () => markEdited(field));
    if (field.dataset.enter) {
      field.addEventListener("keydown", (event) => {
        if (event.key === "Enter") byId(field.dataset.enter).click();
      });
    }
  }
  for (const id of ["btn3-value", "btn4-value"]) byId(id).addEventListener("input", renderStored);
  byId("settings-text").oninput = () => { settingsEdited = true; };
  byId("settings-reload").onclick = () => {
    settingsEdited = false;
    clearFeedback();
    if (state) byId("settings-text").value = settingsOfPanel();
  };
  byId("settings-apply").onclick = applySettings;
  byId("trace-filter").oninput = renderTrace;
}

wire();
renderStored();
refreshRecording();
follow();
