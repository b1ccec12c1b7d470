// The picture challenge of the sign-in forms: each load supersedes the previous one, and the
// answer of a superseded (or abandoned) load is dropped.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { request } from '../api/serviceClient';

export interface PictureChallenge {
  id: string;
  image: string;
  loading: boolean;
  load(): void;
}

interface CaptchaAnswer {
  captcha_id?: unknown;
  image?: unknown;
}

// `signal` is read at every load, so a form can abort everything it started when it goes away.
export function usePictureChallenge(options: {
  timeout?: number;
  signal: () => AbortSignal;
  onFailure: () => void;
}): PictureChallenge {
  const [state, setState] = useState({ id: '', image: '', loading: false });
  const sequence = useRef(0);
  const latest = useRef(options);
  latest.current = options;

  const load = useCallback(() => {
    const mine = ++sequence.current;
    const signal = latest.current.signal();
    setState({ id: '', image: '', loading: true });
    request<CaptchaAnswer>('/auth/captcha', { timeout: latest.current.timeout, signal }).then(
      (answer) => {
        if (mine !== sequence.current || signal.aborted) return;
        const id = typeof answer?.captcha_id === 'string' ? answer.captcha_id : '';
        const image = typeof answer?.image === 'string' ? answer.image : '';
        setState({ id, image, loading: false });
        if (!id || !image) latest.current.onFailure();
      },
      () => {
        if (mine !== sequence.current || signal.aborted) return;
        setState({ id: '', image: '', loading: false });
        latest.current.onFailure();
      },
    );
  }, []);

  useEffect(() => {
    load();
    return () => {
      sequence.current += 1;
    };
  }, [load]);

  return { ...state, load };
}
