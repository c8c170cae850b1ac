// Records a HAR with a real browser: Debian's chromium, driven by
// playwright-core, loads a page from a loopback origin that answers with
// HTML, a gzip JSON body, a PNG, a POST form answered by a 302, and a 404.
//   node record_har.js OUT.har
// Exits 0 once the HAR is written; CHROMIUM names the browser program.
'use strict';
const http = require('http');
const zlib = require('zlib');
const { chromium } = require('playwright-core');

const png = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==', 'base64');
const page = `<!doctype html><html><head><title>road</title></head><body>
<img id="pic" src="/pixel.png">
<form id="f" method="POST" action="/submit"><input name="name" value="a b&amp;c"><input name="n" value="2"></form>
</body></html>`;

const server = http.createServer((req, res) => {
  let body = [];
  req.on('data', (c) => body.push(c));
  req.on('end', () => {
    if (req.method === 'GET' && req.url === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(page);
    } else if (req.url === '/data.json') {
      const json = zlib.gzipSync(Buffer.from(JSON.stringify({ items: [1, 2, 3], text: 'gzip über JSON' })));
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Encoding': 'gzip',
                           'Content-Length': json.length });
      res.end(json);
    } else if (req.url === '/pixel.png') {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
      res.end(png);
    } else if (req.method === 'POST' && req.url === '/submit') {
      res.writeHead(302, { Location: '/done', 'Content-Length': 0 });
      res.end();
    } else if (req.url === '/done') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('posted ' + Buffer.concat(body).length);
    } else {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not here');
    }
  });
});

async function main() {
  const out = process.argv[2];
  if (!out) throw new Error('usage: node record_har.js OUT.har');
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--no-proxy-server', '--disable-gpu'],
  });
  try {
    const context = await browser.newContext({ recordHar: { path: out, content: 'embed' } });
    const tab = await context.newPage();
    await tab.goto(origin + '/', { waitUntil: 'load' });
    await tab.evaluate(async () => {
      await (await fetch('/data.json')).text();
      await (await fetch('/missing')).text();
    });
    await Promise.all([tab.waitForURL(origin + '/done'), tab.evaluate(() => document.getElementById('f').submit())]);
    await tab.waitForLoadState('load');
    await context.close();
  } finally {
    await browser.close();
    server.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(e && e.stack ? e.stack : String(e));
  process.exit(1);
});
