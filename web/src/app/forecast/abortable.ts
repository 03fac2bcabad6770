import { Observable, firstValueFrom } from 'rxjs';

/** The request's answer; aborting drops the request (the browser cancels it) and rejects. */
export function untilAborted<T>(request: Observable<T>, signal?: AbortSignal): Promise<T> {
  if (!signal) return firstValueFrom(request);
  return new Promise<T>((resolve, reject) => {
    if (signal.aborted) return reject(new DOMException('Aborted', 'AbortError'));
    const sub = request.subscribe({ next: resolve, error: reject });
    signal.addEventListener(
      'abort',
      () => {
        sub.unsubscribe();
        reject(new DOMException('Aborted', 'AbortError'));
      },
      { once: true },
    );
  });
}
