// The indicator worker program: it announces itself once, then answers each request in order.
import { IndicatorWorkerHost, replyTransfer, WORKER_PROTOCOL, type ReadyReply } from './workerProtocol';

interface WorkerScope {
  onmessage: ((event: MessageEvent) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
const host = new IndicatorWorkerHost();

scope.onmessage = (event) => {
  const reply = host.handle(event.data);
  scope.postMessage(reply, replyTransfer(reply));
};
scope.postMessage({ type: 'ready', protocol: WORKER_PROTOCOL } satisfies ReadyReply);
