import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BUILD } from '../../app/foundation/build-config.js';

test('unit tests see a DOM, IndexedDB and the build settings', () => {
  assert.equal(typeof document.createElement, 'function');
  assert.equal(typeof indexedDB.open, 'function');
  assert.equal(BUILD.vaultPepper.length, 26);
  assert.match(BUILD.defaultSbKey, /^sb_publishable_/);
});
