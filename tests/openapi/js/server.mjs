// The whole server in-process (tests/intake/intake_server.cpp) on a fresh
// database that holds one track, id 1 "Home".
import { spawn, execFileSync } from 'node:child_process';
import { connect } from 'node:net';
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

  // Any request: the answer's status, its Content-Type (null without one) and its text.
  async request(method, target, { headers = {}, body } = {}) {
    const response = await fetch(`${this.url}${target}`, { method, headers, body });
    return { status: response.status, type: response.headers.get('content-type'), text: await response.text() };
  }

  // A request sent as it is written (for what fetch does not send: a length
  // declared without its body, a broken chunked body), answered as by
  // request() on a connection that the server closes after the answer.
  raw(message) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      const socket = connect(this.port, '127.0.0.1', () => socket.write(message));
      socket.on('data', (chunk) => chunks.push(chunk));
      socket.on('error', reject);
      socket.on('end', () => {
        const text = Buffer.concat(chunks).toString();
        const end = text.indexOf('\r\n\r\n');
        const [statusLine, ...fields] = text.slice(0, end).split('\r\n');
        const field = (name) => fields.find((line) => line.toLowerCase().startsWith(`${name}:`))
          ?.slice(name.length + 1).trim() ?? null;
        const length = Number(field('content-length') ?? 0);
        resolve({ status: Number(statusLine.split(' ')[1]), type: field('content-type'),
          text: text.slice(end + 4, end + 4 + length) });
      });
    });
  }

  // Statements run on the server's database.
  execute(sql) { execFileSync('psql', ['-X', '-q', '-v', 'ON_ERROR_STOP=1', this.database, '-c', sql]); }
  // Rows of a query on the server's database, as objects keyed by column name.
  rows(sql) {
    return JSON.parse(execFileSync('psql', ['-X', '-At', this.database, '-c',
      `SELECT coalesce(json_agg(t), '[]'::json) FROM (${sql}) AS t`]).toString());
  }
}
