// The served API document is a valid OpenAPI 3.1 document whose every
// reference names one of its components.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Server } from './server.mjs';

import { Validator } from '@seriousme/openapi-schema-validator';

const server = new Server();
before(() => server.start());
after(() => server.stop());

// Every "$ref" in a JSON value, with where it stands.
function* references(value, at = '') {
  if (Array.isArray(value)) {
    for (const [index, item] of value.entries()) yield* references(item, `${at}/${index}`);
  } else if (value && typeof value === 'object') {
    for (const [key, item] of Object.entries(value)) {
      if (key === '$ref') yield { ref: item, at };
      else yield* references(item, `${at}/${key}`);
    }
  }
}

test('the document validates as OpenAPI 3.1, the same text on every request', async () => {
  const first = await server.get('/api/openapi.json');
  assert.equal(first.status, 200);
  assert.equal((await server.get('/api/openapi.json')).text, first.text);

  const validator = new Validator();
  const result = await validator.validate(JSON.parse(first.text));
  assert.deepEqual(result, { valid: true });
  assert.equal(validator.version, '3.1');
});

test('every reference names a component of the document', async () => {
  const document = JSON.parse((await server.get('/api/openapi.json')).text);
  const components = document.components.schemas;
  const prefix = '#/components/schemas/';
  const refs = [...references(document)];
  assert.ok(refs.length > 0);
  for (const { ref, at } of refs) {
    assert.ok(ref.startsWith(prefix), `${at}: ${ref}`);
    assert.ok(Object.hasOwn(components, ref.slice(prefix.length)), `${at}: ${ref}`);
  }
});
