// The npm packages of these tests. A missing one fails the test that needs
// it with what to do, instead of leaving the test out or failing on a bare
// module error.
export async function load(name) {
  try {
    return await import(name);
  } catch (error) {
    if (error.code !== 'ERR_MODULE_NOT_FOUND') throw error;
    throw new Error(`the npm package ${name} is missing in tests/openapi/js: run scripts/setup`);
  }
}
