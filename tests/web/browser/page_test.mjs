// The page in headless Chromium, driven over the DevTools protocol on a pipe:
// load an example with one click, group it, check the CMG and tier shown;
// type a record and group it from the keyboard; show a failed check.
//
// usage: node page_test.mjs TOVREL_BINARY EXAMPLES_DIR ARTIFACTS_DIR
// Screenshots of each state go to ARTIFACTS_DIR. Nothing but 127.0.0.1 is
// reached: Chromium's resolver maps every other host to nowhere.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [tovrel, examplesDir, artifactsDir] = process.argv.slice(2);
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
let passed = 0;
let failed = 0;
const children = [];

function check(ok, what) {
  if (ok) {
    passed++;
    console.log("ok: " + what);
  } else {
    failed++;
    console.log("FAILED: " + what);
  }
}

function cleanUp() {
  for (const child of children) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}

const overall = setTimeout(() => {
  console.log("FAILED: the browser test took longer than 100 s");
  cleanUp();
  process.exit(1);
}, 100000);

function startServer() {
  return new Promise((resolve, reject) => {
    const server = spawn(tovrel, ["serve", "--listen", "127.0.0.1:0", "--threads", "2"], {
      stdio: ["ignore", "ignore", "pipe"],
    });
    children.push(server);
    let log = "";
    server.stderr.on("data", (chunk) => {
      log += chunk;
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (match && !server.port) {
        server.port = Number(match[1]);
        resolve(server);
      }
    });
    server.log = () => log;
    server.on("exit", (code) => {
      if (!server.port) reject(new Error("tovrel serve exited with " + code + ": " + log));
    });
  });
}

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended by NUL.
class DevTools {
  constructor(browser) {
    this.toBrowser = browser.stdio[3];
    this.nextId = 0;
    this.pending = new Map();
    this.waiters = [];
    let buffer = "";
    browser.stdio[4].on("data", (chunk) => {
      buffer += chunk.toString("utf8");
      let end;
      while ((end = buffer.indexOf("\0")) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        this.dispatch(message);
      }
    });
  }
  dispatch(message) {
    if (message.id !== undefined && this.pending.has(message.id)) {
      const { resolve, reject, method } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(method + ": " + message.error.message));
      else resolve(message.result);
      return;
    }
    this.waiters = this.waiters.filter((w) => {
      if (w.method !== message.method || w.sessionId !== message.sessionId) return true;
      w.resolve(message.params);
      return false;
    });
  }
  send(method, params = {}, sessionId = undefined) {
    const id = ++this.nextId;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.toBrowser.write(JSON.stringify(message) + "\0");
    });
  }
  event(method, sessionId) {
    return new Promise((resolve) => this.waiters.push({ method, sessionId, resolve }));
  }
}

class Page {
  constructor(devtools, sessionId) {
    this.devtools = devtools;
    this.sessionId = sessionId;
  }
  send(method, params) {
    return this.devtools.send(method, params, this.sessionId);
  }
  async evaluate(expression) {
    const answer = await this.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true });
    if (answer.exceptionDetails) throw new Error("in page: " + JSON.stringify(answer.exceptionDetails).slice(0, 300));
    return answer.result.value;
  }
  async open(url) {
    const loaded = this.devtools.event("Page.loadEventFired", this.sessionId);
    await this.send("Page.navigate", { url });
    await loaded;
  }
  // A real mouse click in the middle of the element.
  async click(selector) {
    const at = await this.evaluate(`(() => {
      const e = document.querySelector(${JSON.stringify(selector)});
      if (!e) return null;
      e.scrollIntoView({ block: "center" });
      const r = e.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    })()`);
    if (!at) throw new Error("nothing to click at " + selector);
    for (const type of ["mouseMoved", "mousePressed", "mouseReleased"]) {
      await this.send("Input.dispatchMouseEvent", { type, x: at.x, y: at.y, button: "left", clickCount: 1 });
    }
  }
  async waitFor(expression, what, ms = 10000) {
    const until = Date.now() + ms;
    while (Date.now() < until) {
      if (await this.evaluate(expression)) return true;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error("timed out waiting for " + what);
  }
  text(selector) {
    return this.evaluate(`document.querySelector(${JSON.stringify(selector)}).textContent`);
  }
  async screenshot(name, whole = true) {
    const shot = await this.send("Page.captureScreenshot", { format: "png", captureBeyondViewport: whole });
    fs.writeFileSync(path.join(artifactsDir, name), Buffer.from(shot.data, "base64"));
  }
}

// What `tovrel group` gives for one example file.
function expectedRow(file, xml) {
  const args = ["group", "--format", "jsonl"].concat(xml ? ["--xml"] : [], [file]);
  return JSON.parse(execFileSync(tovrel, args, { stdio: ["ignore", "pipe", "ignore"] }).toString().split("\n")[0]);
}

async function main() {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const server = await startServer();
  const base = `http://127.0.0.1:${server.port}/`;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tovrel-chromium-"));
  const browser = spawn(chromium, [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--disable-extensions", "--disable-dev-shm-usage", "--hide-scrollbars", "--mute-audio",
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    "--remote-debugging-pipe", `--user-data-dir=${profile}`, "about:blank",
  ], { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  children.push(browser);
  const browserExited = new Promise((resolve) => browser.on("exit", resolve));
  const devtools = new DevTools(browser);
  try {
    const { targetId } = await devtools.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await devtools.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(devtools, sessionId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    await page.send("Emulation.setDeviceMetricsOverride", { width: 1100, height: 900, deviceScaleFactor: 1, mobile: false });
    await page.open(base);
    check((await page.evaluate("document.querySelectorAll('button.example').length")) >= 3, "the examples are offered");

    // One click loads an XML example; the form is told from the text.
    const gg = expectedRow(path.join(examplesDir, "xml", "gg_4_00.xml"), true);
    await page.click('button[data-example="gg_4_00_xml"]');
    check((await page.evaluate("document.getElementById('input').value")).includes("<ASSESSMENT>"), "the example is loaded");
    check((await page.text("#detected")).includes("XML"), "the XML form is told automatically");
    await page.click("#run");
    await page.waitFor("document.getElementById('cmg').textContent.trim() !== ''", "the result");
    check((await page.text("#cmg")) === gg.cmg, `CMG shown is ${gg.cmg}`);
    check((await page.text("#tier")).startsWith(gg.cmg[0]), `tier shown is ${gg.cmg[0]}`);
    check((await page.text("#motor")) === gg.motor_score.trim(), "motor score shown");
    check(await page.evaluate("document.getElementById('failure').hidden"), "no failure is shown");
    check(!(await page.evaluate("document.getElementById('trace-panel').hidden")), "the trace is shown");
    check((await page.evaluate("document.querySelectorAll('#trace-steps tbody tr').length")) > 5, "the trace lists the steps");
    check((await page.evaluate("document.querySelectorAll('#trace-steps tr.failed').length")) === 0, "no step is marked failed");
    check((await page.text("#trace")).includes("Partition row"), "the partition row is shown");
    // Copy as JSON puts the result row on the clipboard.
    await devtools.send("Browser.grantPermissions", {
      origin: base.replace(/\/$/, ""), permissions: ["clipboardReadWrite", "clipboardSanitizedWrite"],
    });
    await page.click("#copy");
    await page.waitFor("document.getElementById('copied').textContent !== ''", "the copy");
    const copied = await page.evaluate("navigator.clipboard.readText()");
    let copiedRow = null;
    try { copiedRow = JSON.parse(copied); } catch (e) { copiedRow = null; }
    const { file: _file, line: _line, ...ggRow } = gg;
    check(copiedRow !== null && JSON.stringify(copiedRow) === JSON.stringify(ggRow), "the result is copied as JSON");
    await page.screenshot("page-grouped.png");
    await page.evaluate("window.scrollTo(0, 0)");
    await page.screenshot("page-grouped-top.png", false);

    // A record typed in and grouped from the keyboard.
    const fimFile = path.join(examplesDir, "xml", "fim_2_60.txt");
    const fim = expectedRow(fimFile, false);
    await page.click("#input");
    await page.evaluate("document.getElementById('input').select()");
    await page.send("Input.insertText", { text: fs.readFileSync(fimFile, "utf8").split("\n")[0] });
    check((await page.text("#detected")).includes("record"), "a record is told automatically");
    const key = { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, modifiers: 2 };
    await page.send("Input.dispatchKeyEvent", { type: "keyDown", ...key });
    await page.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
    await page.waitFor(`document.getElementById('cmg').textContent === ${JSON.stringify(fim.cmg)}`,
                       "the typed record's CMG");
    check((await page.text("#tier")).startsWith(fim.cmg[0]), `Ctrl+Enter groups the typed record: ${fim.cmg}`);

    // A record that fails a check names the field.
    await page.click('button[data-example="fails_system_code"]');
    await page.click("#run");
    await page.waitFor("!document.getElementById('failure').hidden", "the failure");
    const failure = await page.text("#failure");
    check(failure.includes("ASMT_SYS_CD") && failure.includes("status 1"), "the failed check is named: " + failure);
    check((await page.text("#cmg")) === "–", "no CMG is shown for a failed check");
    check((await page.text("#trace-steps tr.failed")).includes("system_code"), "the failed step is marked in the trace");
    await page.screenshot("page-failed.png");

    // Phone width: nothing runs off the side.
    await page.send("Emulation.setDeviceMetricsOverride", { width: 390, height: 800, deviceScaleFactor: 1, mobile: true });
    await page.waitFor("true", "layout");
    check(await page.evaluate("document.documentElement.scrollWidth <= 390"), "readable at phone width");
    await page.screenshot("page-phone.png");
  } finally {
    // Let the browser close its profile, then make sure it is gone.
    devtools.send("Browser.close").catch(() => {});
    const killer = setTimeout(() => browser.kill("SIGKILL"), 5000);
    await browserExited;
    clearTimeout(killer);
    server.kill("SIGTERM");
    const code = await new Promise((resolve) => {
      if (server.exitCode !== null) resolve(server.exitCode);
      else server.on("exit", (c) => resolve(c));
    });
    check(code === 0, "tovrel serve stops cleanly");
    try {
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    } catch (error) {
      console.log("note: profile left at " + profile + ": " + error.message);
    }
  }
}

main()
  .catch((error) => {
    failed++;
    console.log("FAILED: " + error.message);
  })
  .finally(() => {
    clearTimeout(overall);
    cleanUp();
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed === 0 && passed > 0 ? 0 : 1;
  });
