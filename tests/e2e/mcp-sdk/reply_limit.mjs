// Measures the longest reply line each installed SDK release takes over
// stdio: a stand-in server answers initialize, then one tools/call with a
// reply line of exactly N bytes, written in the bridge's 16 KiB pieces; a
// binary search finds the largest N the client still accepts. Prints one
// line per release:
//   sdk=1.32.2 largest_reply_bytes=10469376
//   sdk=1.22.0 largest_reply_bytes>=67108864   (nothing refused up to the probe's ceiling)
// Run: node reply_limit.mjs [ceilingBytes]

import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const ceiling = Number(process.argv[2] ?? 64 * 1024 * 1024);

// The stand-in server, run by node itself; argv[1] is the reply length.
const server = `
const size = Number(process.argv[1]);
let buffer = '';
process.stdin.setEncoding('utf8');
function send(text) {
    const bytes = Buffer.from(text + '\\n');
    for (let at = 0; at < bytes.length; at += 16384) process.stdout.write(bytes.subarray(at, at + 16384));
}
process.stdin.on('data', chunk => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\\n')) >= 0) {
        const message = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (message.id === undefined) continue;
        if (message.method === 'initialize') {
            send(JSON.stringify({ jsonrpc: '2.0', id: message.id, result: {
                protocolVersion: message.params.protocolVersion, capabilities: { tools: {} },
                serverInfo: { name: 'stand-in', version: '1' } } }));
        } else {
            const head = '{"jsonrpc":"2.0","id":' + JSON.stringify(message.id) +
                ',"result":{"content":[{"type":"text","text":"';
            const tail = '"}]}}';
            send(head + 'x'.repeat(Math.max(0, size - head.length - tail.length)) + tail);
        }
    }
});
`;

async function accepts(sdk, size) {
    const { Client } = await import(`${sdk}/client/index.js`);
    const { StdioClientTransport } = await import(`${sdk}/client/stdio.js`);
    const transport = new StdioClientTransport({ command: process.execPath, args: ['-e', server, String(size)] });
    const client = new Client({ name: 'reply-limit', version: '1' });
    let closed = false;
    client.onclose = () => {
        closed = true;
    };
    try {
        await client.connect(transport);
        const call = client.callTool({ name: 'probe', arguments: {} }, undefined, { timeout: 60000 });
        const result = await call;
        return !closed && result.content[0].text.length > 0;
    } catch {
        return false;
    } finally {
        await client.close().catch(() => {});
    }
}

for (const name of ['@modelcontextprotocol/sdk', '@modelcontextprotocol/sdk-previous']) {
    const manifest = await import(path.join(here, 'node_modules', name, 'package.json'), { with: { type: 'json' } });
    const sdk = path.join(here, 'node_modules', name, 'dist', 'esm');
    const version = manifest.default.version;
    if (await accepts(sdk, ceiling)) {
        process.stdout.write(`sdk=${version} largest_reply_bytes>=${ceiling}\n`);
        continue;
    }
    let good = 1024;
    let bad = ceiling;
    while (bad - good > 1) {
        const mid = Math.floor((good + bad) / 2);
        if (await accepts(sdk, mid)) good = mid;
        else bad = mid;
    }
    process.stdout.write(`sdk=${version} largest_reply_bytes=${good}\n`);
}
