#!/usr/bin/env node
// Serves the built site (and nothing else): what scripts/web runs, and what the browser tests and
// the web figures serve the page with.
//   node web/serve.mjs <site folder> [--port N] [--bind ADDRESS]
// Only files inside the folder, GET and HEAD, no listings. A file with a .br or .gz copy beside it
// (web/make-site.mjs makes them) is sent as that copy to a browser that takes the encoding, brotli
// first. Files named by their content's hash (name.<12 hex digits>.ext) never change: a browser
// keeps them for a year without asking again; everything else (the page, its worker and manifest)
// it revalidates each time (ETag, 304).
import { createReadStream, existsSync, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const mimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

const hashedName = /\.[0-9a-f]{12}\.[a-z]+$/;

// The encodings of an Accept-Encoding header the server has copies for, without those given q=0.
function chooseEncoding(header = '') {
  return header.split(',').map(item => item.trim().split(';')).filter(([name, ...params]) =>
    name && !params.some(p => /^\s*q\s*=\s*0(\.0*)?\s*$/.test(p))).map(([name]) => name.toLowerCase())
    .filter(name => name === 'br' || name === 'gzip');
}

function ifNoneMatch(header, etag) {
  return typeof header === 'string' && header.split(',').some(tag => tag.trim().replace(/^W\//, '') === etag || tag.trim() === '*');
}

// The file a request path names inside dir, or null when it names none.
function fileFor(dir, pathname) {
  let name;
  try {
    name = decodeURIComponent(pathname);
  } catch {
    return null;
  }
  if (name.includes('\0')) return null;
  if (name.endsWith('/')) name += 'index.html';
  const file = path.join(dir, path.normalize(name));
  if (!file.startsWith(dir + path.sep)) return null;
  try {
    const stat = statSync(file);
    return stat.isFile() ? { file, stat } : null;
  } catch {
    return null;
  }
}

// An http.Server (not yet listening) that serves dir.
export function siteServer(dir) {
  dir = path.resolve(dir);
  return http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let url;
    try {
      url = new URL(request.url, 'http://site');
    } catch {
      response.writeHead(400).end();
      return;
    }
    const found = fileFor(dir, url.pathname);
    if (!found) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' }).end('not found\n');
      return;
    }
    const type = mimeTypes[path.extname(found.file)] || 'application/octet-stream';
    const encoding = chooseEncoding(request.headers['accept-encoding']);
    let sent = found, contentEncoding;
    for (const [name, suffix] of [['br', '.br'], ['gzip', '.gz']]) {
      if (!encoding.includes(name)) continue;
      try {
        const stat = statSync(found.file + suffix);
        if (stat.isFile()) {
          sent = { file: found.file + suffix, stat };
          contentEncoding = name;
          break;
        }
      } catch { /* not compressed */ }
    }
    const compressible = sent !== found || existsSync(found.file + '.gz') || existsSync(found.file + '.br');
    const etag = `"${found.stat.size.toString(16)}-${Math.floor(found.stat.mtimeMs).toString(16)}${contentEncoding ? '-' + contentEncoding : ''}"`;
    const headers = {
      'Content-Type': type,
      'Cache-Control': hashedName.test(path.basename(found.file)) ? 'public, max-age=31536000, immutable' : 'no-cache',
      ETag: etag,
      'Last-Modified': found.stat.mtime.toUTCString(),
      'X-Content-Type-Options': 'nosniff',
      ...(compressible ? { Vary: 'Accept-Encoding' } : {}),
    };
    if (ifNoneMatch(request.headers['if-none-match'], etag)) {
      response.writeHead(304, headers).end();
      return;
    }
    response.writeHead(200, {
      ...headers,
      ...(contentEncoding ? { 'Content-Encoding': contentEncoding } : {}),
      'Content-Length': sent.stat.size,
    });
    if (request.method === 'HEAD') response.end();
    else createReadStream(sent.file).pipe(response);
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  let dir, port = 8080, bind = '127.0.0.1';
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--port') port = Number(args[++i]);
    else if (args[i] === '--bind') bind = args[++i];
    else if (!dir) dir = args[i];
    else {
      console.error(`serve: unknown argument ${args[i]}`);
      process.exit(2);
    }
  }
  if (!dir || !Number.isInteger(port) || port < 0 || port > 65535) {
    console.error('usage: serve.mjs <site folder> [--port N] [--bind ADDRESS]');
    process.exit(2);
  }
  const server = siteServer(dir);
  server.on('error', error => {
    console.error(`serve: ${error.message}`);
    process.exit(1);
  });
  server.listen(port, bind);
}
