// The settings card of the local report library: how much this machine holds for the account, a way
// into the library and a way to clear every account's stored reports.
import type { JSX } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { clearPrivateViews, localReportSummary } from '../../core/cache/viewRecords';
import { LazyScreen } from '../../core/shell/lazyScreen';
import { storedSizeText } from './reportPages';
import './library.css';

const SUMMARY_WAIT_MS = 2_500;

interface Summary {
  reading: boolean;
  available: boolean;
  records: number;
  bytes: number;
}

const READING: Summary = { reading: true, available: false, records: 0, bytes: 0 };

// "已下载 3 份 · 约 12 KB".
export function storedSummaryText(records: number, bytes: number): string {
  return `${translate('已下载 ')}${records}${translate(' 份 · 约 ')}${storedSizeText(bytes)}`;
}

const loadLibrary = () => import('./LocalReportLibrary');

export function LocalReportCache({ owner }: { owner: string }): JSX.Element {
  const [summary, setSummary] = useState<Summary>(READING);
  const [confirming, setConfirming] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [result, setResult] = useState('');
  const [open, setOpen] = useState(false);
  const sequence = useRef(0);
  const alive = useRef(true);

  function read(): void {
    const mine = ++sequence.current;
    setSummary(READING);
    localReportSummary(owner, { timeout: SUMMARY_WAIT_MS }).then(
      (read) => alive.current && sequence.current === mine && setSummary({ reading: false, ...read }),
      () => alive.current && sequence.current === mine && setSummary({ ...READING, reading: false }),
    );
  }

  useEffect(() => {
    alive.current = true;
    setConfirming(false);
    setResult('');
    read();
    return () => {
      alive.current = false;
    };
  }, [owner]);

  function clear(): void {
    setClearing(true);
    clearPrivateViews()
      .catch(() => false)
      .then((done) => {
        if (!alive.current) return;
        setClearing(false);
        setConfirming(false);
        setResult(done ? '本机记录已清理。' : '清理未完成，请稍后重试。');
        read();
      });
  }

  const { reading, available, records, bytes } = summary;
  return (
    <section class="library-card" data-local-report-cache>
      <h3>{translate('本机记录')}</h3>
      {reading ? (
        <p data-local-report-summary>{translate('正在读取本机记录…')}</p>
      ) : available ? (
        <p data-local-report-summary>{storedSummaryText(records, bytes)}</p>
      ) : (
        <p data-local-report-summary>
          {translate('本机存储暂不可用 ')}
          <button type="button" class="qv-button" onClick={read}>
            {translate('重试')}
          </button>
        </p>
      )}
      <p class="library-muted">{translate('已下载的解盘可离线查看，外观和看盘布局会保留。')}</p>
      <div class="library-card-actions">
        <button
          type="button"
          class="qv-button"
          data-open-local-reports
          disabled={reading || !available || records === 0}
          onClick={() => setOpen(true)}
        >
          {translate('查看记录')}
        </button>
        <button
          type="button"
          class="qv-button"
          data-clear-local-reports
          disabled={clearing || reading || !available || bytes === 0}
          onClick={() => {
            setResult('');
            setConfirming(true);
          }}
        >
          {translate('清理本机记录')}
        </button>
      </div>
      {confirming && (
        <div class="library-confirm" role="group">
          <p>{translate('清除后需联网重新读取，云端已清理的记录无法恢复。')}</p>
          <button
            type="button"
            class="qv-button qv-button-primary"
            data-confirm-clear
            disabled={clearing}
            onClick={clear}
          >
            {translate(clearing ? '正在清理…' : '确认清理')}
          </button>
          <button type="button" class="qv-button" disabled={clearing} onClick={() => setConfirming(false)}>
            {translate('取消')}
          </button>
        </div>
      )}
      {result && (
        <p class="library-card-result" role="status" data-clear-result>
          {translate(result)}
        </p>
      )}
      {open && (
        <LazyScreen
          moduleKey="localReports"
          load={loadLibrary}
          title={null}
          props={{
            owner,
            onClose: () => {
              setOpen(false);
              read();
            },
          }}
        />
      )}
    </section>
  );
}
