// One Chromium for a whole test run (scripts/test-e2e.sh): prints the address test processes connect
// to (VOXAMEL_BROWSER_WS, read by tests/lib/browser.mjs) and serves until stdin closes or it is stopped.
import { chromium } from 'playwright-core';
import { CHROMIUM, FLAGS } from './browser.mjs';

const server = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: FLAGS });
const stop = () => server.close().finally(() => process.exit(0));
process.once('SIGTERM', stop);
process.once('SIGINT', stop);
process.stdin.on('end', stop).resume();
console.log(server.wsEndpoint());
