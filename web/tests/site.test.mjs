// The built site is what gets published: it holds the page's files and nothing of the build
// (no objects, archives or CMake files with this machine's paths), and the server gives nothing
// outside it.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { serveSite, siteDir } from './support.mjs';

// Every file of dir, as paths relative to it.
function filesOf(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap(entry => entry.isDirectory()
    ? filesOf(path.join(dir, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`]);
}

// What the service worker keeps of the site: the page ('') and the files it loads.
function workerFiles() {
  const line = readFileSync(path.join(siteDir, 'sw.js'), 'utf8').split('\n').find(l => l.startsWith('const site = '));
  return JSON.parse(line.slice('const site = '.length, line.lastIndexOf('};') + 1)).files;
}

test('the built site holds only the page\'s files', () => {
  const files = filesOf(siteDir).sort();
  const page = [...workerFiles().map(name => name || 'index.html'), 'sw.js'];
  // Each but the PNGs with its gzip and brotli copy.
  const compressed = page.filter(name => !name.endsWith('.png')).flatMap(name => [`${name}.gz`, `${name}.br`]);
  assert.deepEqual(files, [...page, ...compressed].sort());
  // The program and the icons by their content's hash, the page, its manifest and worker by name.
  const patterns = [/^index\.html$/, /^sw\.js$/, /^manifest\.webmanifest$/, /^roofshot\.[0-9a-f]{12}\.(js|wasm|data)$/,
    /^icon-\d+\.[0-9a-f]{12}\.png$/];
  for (const file of files) {
    assert.ok(patterns.some(p => p.test(file.replace(/\.(gz|br)$/, ''))), `${file} is not one of the page's files`);
  }
  for (const ext of ['js', 'wasm', 'data']) {
    assert.equal(files.filter(f => f.startsWith('roofshot.') && f.endsWith(`.${ext}`)).length, 1, `one roofshot .${ext}`);
  }
});

test('the server gives nothing outside the site', async t => {
  const site = await serveSite();
  t.after(site.close);
  for (const [request, status] of [
    ['/', 200],
    ['/index.html', 200],
    ['/../CMakeFiles/', 404],
    ['/%2e%2e/cmake_install.cmake', 404],
    ['/..%2fapp%2flibapp_lib.a', 404],
    ['/CMakeFiles/', 404],
    ['/nothing.js', 404],
    ['/%00', 404],
  ]) {
    const response = await fetch(site.origin + request);
    assert.equal(response.status, status, `${request}: ${response.status}`);
  }
  const post = await fetch(site.origin + '/', { method: 'POST', body: 'x' });
  assert.equal(post.status, 405);
});
