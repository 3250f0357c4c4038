// The whole server in-process (tests/intake/intake_server.cpp) on a fresh
// database that holds one track, id 1 "Home".
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class Server {
  async start() {
    this.process = spawn(process.env.INTAKE_SERVER, ['2'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.lines = createInterface({ input: this.process.stdout })[Symbol.asyncIterator]();
    const { value } = await this.lines.next();
    Object.assign(this, JSON.parse(value));
  }
  get url() { return `http://127.0.0.1:${this.port}`; }
  stop() { this.process.stdin.end(); }

  async get(path) {
    const response = await fetch(`${this.url}${path}`);
    return { status: response.status, text: await response.text() };
  }
  async post(body) {
    const response = await fetch(`${this.url}/api/v2/events`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body),
    });
    return { status: response.status, text: await response.text() };
  }
}
