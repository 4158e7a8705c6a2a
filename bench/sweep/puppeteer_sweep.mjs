// The peer of the sweep benchmark: sends the given game requests through
// puppeteer-core to window.__qvPost of the game tab of a browser already
// listening on a port, as the sweep does: `parallel` loops share one queue
// in order, each sends one request, awaits its answer and pauses while
// requests remain queued.
//   node puppeteer_sweep.mjs <port> <requests.json>
// requests.json: {"parallel": n, "pause_ms": ms, "requests": [{"b64", "url"}]}
// Prints one JSON line: {"elapsed_ms", "answers": [the page's answer texts,
// in the order of the requests]}.
import {readFileSync} from 'node:fs';
import puppeteer from 'puppeteer-core';

const port = Number(process.argv[2]);
const {parallel, pause_ms: pauseMs, requests} = JSON.parse(readFileSync(process.argv[3], 'utf8'));
const browser = await puppeteer.connect({browserURL: `http://127.0.0.1:${port}`, defaultViewport: null});
const page = (await browser.pages()).find((p) => p.url().toLowerCase().includes('quelvane'));
if (!page) throw new Error('no game tab');
const post = (b64, url) => page.evaluate((b, u) => window.__qvPost(b, u), b64, url);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
await page.evaluate(() => typeof window.__qvPost);

const answers = new Array(requests.length);
let next = 0;
async function loop() {
  while (next < requests.length) {
    const i = next++;
    answers[i] = await post(requests[i].b64, requests[i].url);
    if (next < requests.length && pauseMs > 0) await sleep(pauseMs);
  }
}
const start = process.hrtime.bigint();
await Promise.all(Array.from({length: parallel}, loop));
const elapsedMs = Number(process.hrtime.bigint() - start) / 1e6;
console.log(JSON.stringify({elapsed_ms: elapsedMs, answers}));
browser.disconnect();
