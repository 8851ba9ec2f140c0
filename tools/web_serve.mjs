// A small static file server for the web folder, on the loopback address only: serves
// FOLDER on PORT (0 picks a free one) and prints the address. Usage:
//   node tools/web_serve.mjs FOLDER [PORT]
// Also imported by the browser tests, which start it in-process.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.apng': 'image/apng',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.json': 'application/json',
};

export function serveFolder(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    try {
      const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
      let file = normalize(join(root, path));
      if (file !== root && !file.startsWith(root + sep)) throw new Error('outside the folder');
      if ((await stat(file)).isDirectory()) file = join(file, 'index.html');
      const body = await readFile(file);
      response.writeHead(200, {
        'Content-Type': types[extname(file)] ?? 'application/octet-stream',
        'Cache-Control': 'no-cache',
      });
      response.end(request.method === 'HEAD' ? undefined : body);
    } catch {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found\n');
    }
  });
  return new Promise((done, failed) => {
    server.once('error', failed);
    server.listen(port, '127.0.0.1', () => done(server));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [folder, port = '8013'] = process.argv.slice(2);
  if (!folder) {
    console.error('usage: node tools/web_serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  serveFolder(folder, Number(port)).then(
    (server) => {
      console.log(`mode13: serving ${folder} at http://127.0.0.1:${server.address().port}/`);
    },
    (error) => {
      console.error(`mode13: cannot serve on port ${port}: ${error.message}`);
      process.exit(2);
    },
  );
}
