// The bridge as an AI client meets it: the official MCP TypeScript SDK
// spawns CorvaneMcp over stdio and drives it. Run by the end-to-end test
// with one argument, a JSON file that says what to do:
//   mode "session":     a full session against the capture harness serving
//                       real traffic (every tool, every check below)
//   mode "unavailable": connect() must fail with the bridge's failure reply
//   mode "call":        one call of config.tool, then close
//   mode "hold":        connect, say "connected", stay until standard input
//                       ends, then close (a client the desktop program sees)
//   mode "bounded":     with each SDK release of config.sdks and the SDK's
//                       own default environment: read a large binary body
//                       slice by slice and page through every endpoint
// Prints one line per check and "sdk checks passed" at the end; any failed
// check ends it with exit 1 and says why.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';

const config = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

function log(text) {
    process.stdout.write(text + '\n');
}

// The transport with the SDK's default environment plus the test's folder
// overrides; every message the bridge writes is kept in `seen`, and the
// bridge's standard error in `stderr`.
function startTransport() {
    const transport = new StdioClientTransport({
        command: config.bridge,
        args: [],
        env: config.env,
        stderr: 'pipe',
    });
    const record = { transport, seen: [], stderr: '', exit: null };
    transport.stderr.on('data', chunk => {
        record.stderr += chunk.toString('utf8');
    });
    const start = transport.start.bind(transport);
    transport.start = async () => {
        const deliver = transport.onmessage;
        transport.onmessage = message => {
            record.seen.push(message);
            deliver?.(message);
        };
        await start();
        record.exited = new Promise(resolve => {
            transport._process.once('exit', (code, signal) => {
                record.exit = { code, signal };
                resolve(record.exit);
            });
        });
    };
    return record;
}

async function newClient() {
    const record = startTransport();
    const client = new Client({ name: 'corvane-sdk-e2e', version: '1.0.0' });
    await client.connect(record.transport);
    return { client, record };
}

async function call(client, name, args) {
    return client.callTool({ name, arguments: args });
}

function structured(result, what) {
    assert.ok(!result.isError, `${what}: ${JSON.stringify(result)}`);
    assert.ok(result.structuredContent, `${what} has structured content`);
    return result.structuredContent;
}

async function waitFor(what, attempt, limitMs = 30000) {
    const deadline = Date.now() + limitMs;
    let last;
    while (Date.now() < deadline) {
        last = await attempt();
        if (last.done) return last.value;
        await new Promise(resolve => setTimeout(resolve, 200));
    }
    assert.fail(`${what} never came: ${JSON.stringify(last?.value)}`);
}

function runBash(command) {
    return execFileSync('bash', ['-c', command], { encoding: 'latin1', timeout: 60000 });
}

async function session() {
    const { client, record } = await newClient();

    const initialize = record.seen.find(m => m.id !== undefined && m.result?.protocolVersion);
    assert.ok(initialize, 'the initialize reply was seen');
    assert.equal(initialize.result.protocolVersion, '2025-11-25');
    assert.deepEqual(client.getServerVersion(), { name: 'Corvane', version: '1.0' });
    assert.equal(client.getInstructions(), config.instructions);
    log('connect: 2025-11-25, Corvane 1.0, instructions');

    const catalogue = JSON.parse(fs.readFileSync(config.catalogue, 'utf8'));
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map(t => t.name), catalogue.map(t => t.name));
    for (const [i, tool] of listed.tools.entries()) {
        assert.deepEqual(tool.inputSchema, catalogue[i].inputSchema, `${tool.name} input schema`);
        assert.deepEqual(tool.outputSchema, catalogue[i].outputSchema, `${tool.name} output schema`);
    }
    log('listTools: the eight tools in catalogue order with their schemas');

    // The harness takes the traffic in as the service hands it over.
    const wanted = config.expectedPaths;
    const all = await waitFor('the captured curl traffic', async () => {
        const page = structured(await call(client, 'list_transactions', { host: '127.0.0.1', limit: 500 }),
                                'list_transactions');
        const paths = page.transactions.map(t => t.path);
        return { done: wanted.every(p => paths.includes(p)), value: page };
    });
    const byPath = p => all.transactions.find(t => t.path === p);
    const posts = structured(await call(client, 'list_transactions', { host: '127.0.0.1', method: 'post' }),
                             'list_transactions by method');
    assert.deepEqual(posts.transactions.map(t => t.path), ['/upload']);
    assert.equal(byPath('/missing').status, '404');
    assert.equal(byPath('/missing').hasHttpError, true);
    assert.equal(byPath('/chat').isWebsocket, true, JSON.stringify(byPath('/chat')));
    assert.equal(byPath('/events').isSse, true, JSON.stringify(byPath('/events')));
    log('list_transactions: the curl requests by host and method');

    const postId = posts.transactions[0].id;
    const post = structured(await call(client, 'get_transaction', { id: postId, side: 'request' }), 'POST body');
    assert.equal(post.body.content, config.postBody);
    const gzip = structured(await call(client, 'get_transaction', { id: byPath('/gzip').id }), 'gzip body');
    assert.ok(gzip.body.isText, JSON.stringify(gzip.body));
    assert.ok(gzip.body.content.startsWith('line 0 of a compressible body\n'), gzip.body.content.slice(0, 80));
    const secure = all.transactions.find(t => t.url.startsWith(config.https));
    assert.ok(secure, 'the HTTPS request was captured decrypted');
    for (const p of ['/chat', '/events'])
        structured(await call(client, 'get_transaction', { id: byPath(p).id }), `get_transaction ${p}`);
    const toFile = structured(await call(client, 'get_transaction', { id: byPath('/gzip').id, toFile: true }),
                              'toFile');
    const file = toFile.body.path;
    assert.ok(file, JSON.stringify(toFile));
    assert.equal(path.dirname(file), config.bodyFolder);
    assert.equal(fs.statSync(file).mode & 0o777, 0o600);
    assert.ok(fs.readFileSync(file, 'latin1').startsWith('line 0 of a compressible body\n'));
    log('get_transaction: the POST body, the decoded gzip body, a 0600 body file in the private folder');

    // The copy-as-cURL text, run by bash straight at the origin.
    const postCurl = structured(await call(client, 'export_as_curl', { id: postId }), 'export_as_curl POST');
    assert.equal(runBash(postCurl.command + ' -sS').trim(), String(Buffer.byteLength(config.postBody)));
    const echoId = byPath(config.echoPath).id;
    const echoCurl = structured(await call(client, 'export_as_curl', { id: echoId }), 'export_as_curl echo');
    const echoed = runBash(echoCurl.command + ' -sS');
    assert.match(echoed, new RegExp(`^GET ${config.echoPath} `, 'm'), echoed);
    assert.ok(echoed.includes(config.echoHeader), echoed);
    log('export_as_curl: the commands reproduce the requests at the origin');

    const found = structured(await call(client, 'search_transactions', { query: config.postBody }),
                             'search_transactions');
    assert.ok(found.matches.some(m => m.id === postId), JSON.stringify(found));
    const health = structured(await call(client, 'diagnose_capture', {}), 'diagnose_capture');
    assert.ok(health.findings.some(f => f.code === 'healthy'), JSON.stringify(health));
    const status = structured(await call(client, 'get_capture_status', {}), 'get_capture_status');
    assert.ok(status.transactionCount >= wanted.length, JSON.stringify(status));
    const endpoints = structured(await call(client, 'list_endpoints', {}), 'list_endpoints');
    assert.ok(endpoints.endpoints.length > 0);
    const stats = structured(await call(client, 'get_session_stats', {}), 'get_session_stats');
    assert.ok(stats.transactionCount >= wanted.length, JSON.stringify(stats));
    log('search_transactions, diagnose_capture (healthy), get_capture_status, list_endpoints, get_session_stats');

    const bad = [
        [{ id: 0 }, "argument 'id' is below its minimum"],
        [{ id: '5' }, "argument 'id' must be of type integer"],
        [{ id: postId, colour: 'red' }, "unknown argument 'colour'"],
        [{ id: postId, side: 'both' }, "argument 'side' is not one of the allowed values"],
    ];
    for (const [args, message] of bad) {
        const result = await call(client, 'get_transaction', args);
        assert.equal(result.isError, true, JSON.stringify(result));
        assert.equal(result.content[0].text, message);
    }
    await assert.rejects(call(client, 'no_such_tool', {}), e => e instanceof McpError && e.code === -32602);
    log('bad arguments: isError with the validator message; an unknown tool: -32602');

    await client.close();
    const exit = record.exit ?? (await record.exited);
    assert.deepEqual(exit, { code: 0, signal: null }, record.stderr);
    log('close: the bridge exits 0');
}

async function unavailable() {
    const record = startTransport();
    const client = new Client({ name: 'corvane-sdk-e2e', version: '1.0.0' });
    const started = Date.now();
    let failure;
    try {
        await client.connect(record.transport);
    } catch (e) {
        failure = e;
    }
    const seconds = (Date.now() - started) / 1000;
    assert.ok(failure instanceof McpError, `connect() rejected with an McpError: ${failure}`);
    assert.equal(failure.code, -32000);
    assert.match(failure.message, /Corvane MCP server is unavailable/);
    assert.equal(failure.data.category, config.category);
    if (config.win32Error !== undefined) assert.equal(failure.data.win32Error, config.win32Error);
    if (config.minSeconds !== undefined) assert.ok(seconds >= config.minSeconds, `after ${seconds} s`);
    const exit = record.exit ?? (await record.exited);
    assert.deepEqual(exit, { code: 1, signal: null });
    assert.ok(record.stderr.includes(`Category: ${config.category}\n`), record.stderr);
    assert.ok(record.stderr.includes(failure.data.cause), record.stderr);
    log(`connect() rejected: ${config.category}`);
}

async function callOnce() {
    const { client, record } = await newClient();
    await client.listTools();
    structured(await call(client, config.tool, {}), config.tool);
    await client.close();
    const exit = record.exit ?? (await record.exited);
    assert.deepEqual(exit, { code: 0, signal: null }, record.stderr);
    log(`called ${config.tool}`);
}

async function hold() {
    const { client, record } = await newClient();
    await client.listTools();
    log('connected');
    await new Promise(resolve => {
        process.stdin.on('end', resolve);
        process.stdin.resume();
    });
    await client.close();
    const exit = record.exit ?? (await record.exited);
    assert.deepEqual(exit, { code: 0, signal: null }, record.stderr);
}

// Replies stay under what every release takes: the whole body comes back
// slice by slice (each slice as large as one reply allows), and every
// endpoint page by page, without the connection closing.
async function bounded() {
    const { createHash } = await import('node:crypto');
    for (const sdk of config.sdks) {
        const root = path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules', sdk, 'dist', 'esm');
        const { Client: SdkClient } = await import(path.join(root, 'client', 'index.js'));
        const { StdioClientTransport: SdkTransport } = await import(path.join(root, 'client', 'stdio.js'));
        // No environment of the test's: the SDK's defaults only (and the
        // sanitizer settings of this build, which name no place).
        const transport = new SdkTransport({ command: config.bridge, args: [], env: config.env, stderr: 'pipe' });
        let stderr = '';
        transport.stderr.on('data', chunk => {
            stderr += chunk.toString('utf8');
        });
        const client = new SdkClient({ name: 'corvane-sdk-e2e', version: '1.0.0' });
        let closed = false;
        client.onclose = () => {
            closed = true;
        };
        await client.connect(transport);
        const options = { timeout: 120000 };
        const found = structured(await client.callTool({ name: 'list_transactions', arguments: { urlContains: config.bodyPath } },
                                                       undefined, options), `${sdk} list_transactions`);
        assert.equal(found.total, 1, JSON.stringify(found));
        const id = found.transactions[0].id;
        const hash = createHash('sha256');
        const expected = createHash('sha256').update(fs.readFileSync(config.bodyFile)).digest('hex');
        let offset = 0;
        let slices = 0;
        for (;;) {
            const slice = structured(await client.callTool(
                { name: 'get_transaction', arguments: { id, maxBytes: 4 * 1024 * 1024, byteOffset: offset } },
                undefined, options), `${sdk} get_transaction at ${offset}`);
            assert.equal(slice.body.payloadBase64, true);
            assert.equal(slice.body.byteOffset, offset);
            assert.ok(slice.body.returned > 0, JSON.stringify(slice.body).slice(0, 200));
            hash.update(Buffer.from(slice.body.content, 'base64'));
            offset += slice.body.returned;
            slices += 1;
            if (!slice.body.truncated) break;
        }
        assert.equal(offset, config.bodySize);
        assert.equal(hash.digest('hex'), expected);
        log(`${sdk}: the ${config.bodySize}-byte body in ${slices} slices, byte for byte`);

        const seen = new Set();
        let total = -1;
        let pages = 0;
        let cursor;
        do {
            const args = { limit: 5000 };
            if (cursor !== undefined) args.cursor = cursor;
            const page = structured(await client.callTool({ name: 'list_endpoints', arguments: args }, undefined, options),
                                    `${sdk} list_endpoints at ${cursor}`);
            total = page.total;
            for (const e of page.endpoints) seen.add(`${e.host} ${e.method} ${e.pathTemplate}`);
            cursor = page.cursor;
            pages += 1;
        } while (cursor !== undefined);
        assert.equal(total, config.endpointTotal);
        assert.equal(seen.size, config.endpointTotal);
        log(`${sdk}: ${total} endpoints in ${pages} pages`);

        assert.equal(closed, false, `${sdk}: the connection closed: ${stderr}`);
        await client.close();
    }
}

try {
    if (config.mode === 'session') await session();
    else if (config.mode === 'bounded') await bounded();
    else if (config.mode === 'call') await callOnce();
    else if (config.mode === 'hold') await hold();
    else if (config.mode === 'unavailable') await unavailable();
    else assert.fail(`unknown mode ${config.mode}`);
    log('sdk checks passed');
    process.exit(0);
} catch (e) {
    process.stderr.write(`sdk check failed: ${e.stack ?? e}\n`);
    process.exit(1);
}
