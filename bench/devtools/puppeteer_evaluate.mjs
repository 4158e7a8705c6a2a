// Times N sequential "Runtime.evaluate" round trips through puppeteer-core's
// CDP session on the first page of a browser already listening on a port.
//   node puppeteer_evaluate.mjs <port> <N>
import puppeteer from 'puppeteer-core';

const [port, n] = [Number(process.argv[2]), Number(process.argv[3])];
const browser = await puppeteer.connect({browserURL: `http://127.0.0.1:${port}`, defaultViewport: null});
const [page] = await browser.pages();
const session = await page.createCDPSession();
const params = {expression: '1 + 1', returnByValue: true};
for (let i = 0; i < 50; i++) await session.send('Runtime.evaluate', params);

const start = process.hrtime.bigint();
for (let i = 0; i < n; i++) {
  const reply = await session.send('Runtime.evaluate', params);
  if (reply.result.value !== 2) throw new Error(`round trip ${i} failed`);
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
console.log(`theirs ${n} round trips in ${ms.toFixed(1)} ms: ${Math.round(n / (ms / 1000))}/s`);
await session.detach();
browser.disconnect();
