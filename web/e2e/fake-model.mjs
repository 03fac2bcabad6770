// A local stand-in for a chat-completions model: every request gets the same answer streamed as
// server-sent events, one piece per event, the way a model's tokens arrive, then "[DONE]".
import { createServer } from 'node:http';

/**
 * Starts the model on a free port of 127.0.0.1; resolves with the server.
 * `answer`: the pieces, or a function giving them afresh for each request (any iterable).
 * `pauseMs(i)`: how long to wait after piece i before the next (nothing when 0).
 */
export function startFakeModel(answer, { pauseMs = () => 0 } = {}) {
  const server = createServer((req, res) => {
    req.resume();
    req.on('end', async () => {
      res.writeHead(200, { 'Content-Type': 'text/event-stream', Connection: 'close' });
      let i = 0;
      for (const content of typeof answer === 'function' ? answer() : answer) {
        res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content } }] })}\n\n`);
        const wait = pauseMs(i++);
        if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      }
      res.end('data: [DONE]\n\n');
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** The base URL the engine's brain settings take for `server`. */
export function modelBaseUrl(server) {
  return `http://127.0.0.1:${server.address().port}/v1`;
}
