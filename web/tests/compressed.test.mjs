// The site on the wire: each file the page loads comes as its precompressed brotli or gzip copy
// to a browser that takes one (and plain to one that takes neither), content-named files are
// kept for a year, the page, its worker and its manifest are revalidated.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';
import zlib from 'node:zlib';
import { logTail, openBrowser, serveSite, siteDir, waitInPage } from './support.mjs';

// One request with the given headers; the body as sent (not decoded).
function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(url, { headers }, response => {
      const chunks = [];
      response.on('data', chunk => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

const decoders = { br: zlib.brotliDecompressSync, gzip: zlib.gunzipSync, undefined: body => body };
const program = readdirSync(siteDir).filter(name => /^roofshot\.[0-9a-f]{12}\.(js|wasm|data)$/.test(name));

test('the page\'s files are served compressed, with the caching their names call for', async t => {
  const site = await serveSite();
  t.after(site.close);
  assert.equal(program.length, 3, `the program's files: ${program}`);
  const cases = [
    // accept-encoding, the encoding sent
    ['gzip, deflate, br', 'br'],
    ['gzip, deflate', 'gzip'],
    ['br;q=0, gzip', 'gzip'],
    ['identity', undefined],
    [undefined, undefined],
  ];
  for (const name of ['', 'sw.js', 'manifest.webmanifest', ...program]) {
    const plain = readFileSync(path.join(siteDir, name || 'index.html'));
    for (const [accept, encoding] of cases) {
      const what = `/${name} with accept-encoding ${accept}`;
      const response = await get(`${site.origin}/${name}`, accept ? { 'Accept-Encoding': accept } : {});
      assert.equal(response.status, 200, what);
      assert.equal(response.headers['content-encoding'], encoding, what);
      assert.equal(response.headers.vary, 'Accept-Encoding', what);
      assert.equal(Number(response.headers['content-length']), response.body.length, what);
      assert.ok(decoders[encoding](response.body).equals(plain), `${what}: not the file's bytes`);
      if (encoding) assert.ok(response.body.length < plain.length, `${what}: no smaller`);
      assert.equal(response.headers['cache-control'], name.startsWith('roofshot.') ? 'public, max-age=31536000, immutable' : 'no-cache', what);
      // Revalidation: the same tag answers 304 with no body.
      const again = await get(`${site.origin}/${name}`, { ...(accept ? { 'Accept-Encoding': accept } : {}), 'If-None-Match': response.headers.etag });
      assert.deepEqual([again.status, again.body.length], [304, 0], `${what} revalidated`);
    }
  }
});

test('the browser takes the page\'s files compressed', async t => {
  const site = await serveSite();
  t.after(site.close);
  const browser = await openBrowser();
  t.after(browser.close);
  const { page } = browser;
  await page.goto(site.url());
  await waitInPage(page, 'the program to start', () => window.roofshotStarted !== undefined, undefined, 60000);
  const entries = await page.evaluate(() => performance.getEntriesByType('resource')
    .map(({ name, encodedBodySize, decodedBodySize }) => ({ name: new URL(name).pathname.slice(1), encodedBodySize, decodedBodySize })));
  for (const name of program) {
    const entry = entries.find(e => e.name === name);
    assert.ok(entry, `${name} was not loaded; the page's log:\n${await logTail(page)}`);
    assert.ok(entry.encodedBodySize > 0 && entry.encodedBodySize < entry.decodedBodySize * 0.8,
      `${name} came uncompressed: ${JSON.stringify(entry)}`);
  }
});
