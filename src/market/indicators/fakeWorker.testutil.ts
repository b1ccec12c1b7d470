// A worker for tests that runs the real worker handler in this thread. Messages are copied as the
// platform would copy them, and replies are held until the test delivers them.
import { IndicatorWorkerClient, type WorkerPort } from './indicatorWorkerClient';
import { IndicatorWorkerHost, type IndicatorRequest } from './workerProtocol';

export class InProcessWorker implements WorkerPort {
  onmessage: WorkerPort['onmessage'] = null;
  onerror: WorkerPort['onerror'] = null;
  onmessageerror: WorkerPort['onmessageerror'] = null;
  readonly sent: IndicatorRequest[] = [];
  terminated = false;
  private readonly host = new IndicatorWorkerHost();
  private unanswered: IndicatorRequest[] = [];

  postMessage(message: unknown): void {
    const copy = structuredClone(message) as IndicatorRequest;
    this.sent.push(copy);
    this.unanswered.push(copy);
  }

  terminate(): void {
    this.terminated = true;
  }

  get waitingReplies(): number {
    return this.unanswered.length;
  }

  // Sends a message as if the worker had posted it.
  emit(data: unknown): void {
    this.onmessage?.(new MessageEvent('message', { data: structuredClone(data) }));
  }

  // Answers the oldest request, optionally changing the reply on its way.
  answer(change: (reply: Record<string, unknown>) => unknown = (reply) => reply): void {
    const request = this.unanswered.shift();
    if (!request) throw new Error('no request to answer');
    this.emit(change({ ...this.host.handle(request) }));
  }

  // Answers until nothing is left (each answer may send the waiting request).
  answerAll(): void {
    while (this.unanswered.length > 0) this.answer();
  }
}

// A client whose workers are in-process ones; `worker()` is the first it started.
export function clientWithInProcessWorkers() {
  const workers: InProcessWorker[] = [];
  const client = new IndicatorWorkerClient(() => {
    const worker = new InProcessWorker();
    workers.push(worker);
    return worker;
  });
  return { client, workers, worker: () => workers[0] as InProcessWorker };
}
