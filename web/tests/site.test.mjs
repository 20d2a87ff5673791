// The built site is what gets published: it holds the page's files and nothing of the build
// (no objects, archives or CMake files with this machine's paths), and the server gives nothing
// outside it.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { serveSite, siteDir } from './support.mjs';

// Every file of dir, as paths relative to it.
function filesOf(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap(entry => entry.isDirectory()
    ? filesOf(path.join(dir, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`]);
}

test('the built site holds only the page\'s files', () => {
  const files = filesOf(siteDir).sort();
  assert.deepEqual(files, ['index.html', 'roofshot.data', 'roofshot.js', 'roofshot.wasm']);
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
