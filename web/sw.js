// The page's service worker: after the first visit the game starts and plays with the network off.
// It keeps one deployment's files in a cache named by that deployment's version. The program's
// files have their content's hash in their names, so a page never gets a roofshot.js of one
// deployment with a .wasm of another. The page comes from the network while there is one (a new
// deployment is picked up at the next start), and from the cache when the network fails or is
// too slow; the program's files come from the cache first.
'use strict';
const site = { version: 'development', files: [] }; // filled in by make-site.mjs
const cacheName = `roofshot-${site.version}`;
const hashed = name => /\.[0-9a-f]{12}\./.test(name);
const pageWait = 4000; // ms the network has to answer for the page before the cached one is used

self.addEventListener('install', event => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    // The hashed files may come from the browser's cache (they never change); the rest is asked anew.
    await cache.addAll(site.files.map(name => new Request(name || './', { cache: hashed(name) ? 'default' : 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', event => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith('roofshot-') && name !== cacheName) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

// The part of a URL of this site after the worker's scope ('' for the page itself), or null.
function siteName(url) {
  const scope = new URL(self.registration.scope);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  return url.pathname.slice(scope.pathname.length);
}

async function page(request) {
  const network = fetch(request);
  const failed = await Promise.race([
    network.then(() => false, () => true),
    new Promise(resolve => setTimeout(() => resolve(true), pageWait)),
  ]);
  if (!failed) return network;
  const cache = await caches.open(cacheName);
  return (await cache.match('./')) || network;
}

async function file(request) {
  return (await caches.match(request)) || fetch(request);
}

self.addEventListener('fetch', event => {
  const { request } = event;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const name = siteName(url);
  if (name === null) return; // another origin (the tracker): the browser's own way
  if (request.mode === 'navigate' && (name === '' || name === 'index.html')) event.respondWith(page(request));
  else if (site.files.includes(name)) event.respondWith(file(request));
});
