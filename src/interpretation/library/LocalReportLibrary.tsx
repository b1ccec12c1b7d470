// The local report library: the reports stored on this machine, listed, searched and read without
// the service. It reads only the local store. While it is open it holds the update lock, so that no
// reload interrupts the reading.
import type { JSX } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { translate } from '../../core/language/language';
import { getVeru, listReportPreviews, localReportSummary } from '../../core/cache/viewRecords';
import type { Loose } from '../planRules';
import { pageOfReports, SEARCH_MAX_LENGTH, storedTimeText, type ReportPreview } from './reportPages';
import { StoredReportPane } from './StoredReportPane';
import './library.css';

interface Props {
  owner: string;
  onClose(): void;
}

interface ListState {
  previews: ReportPreview[];
  available: boolean;
  loading: boolean;
}

interface DetailState {
  selected: ReportPreview | null;
  data: unknown;
  loading: boolean;
  message: string;
}

const EMPTY_DETAIL: DetailState = { selected: null, data: null, loading: false, message: '' };
const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

function useStoredList(owner: string) {
  const [list, setList] = useState<ListState>({ previews: [], available: true, loading: true });
  const [detail, setDetail] = useState<DetailState>(EMPTY_DETAIL);
  const alive = useRef(true);
  const listSequence = useRef(0);
  const detailSequence = useRef(0);
  const currentOwner = useRef(owner);
  currentOwner.current = owner;

  function load(): void {
    const sequence = ++listSequence.current;
    detailSequence.current += 1;
    setList({ previews: [], available: true, loading: true });
    setDetail(EMPTY_DETAIL);
    const current = () =>
      alive.current && listSequence.current === sequence && currentOwner.current === owner;
    Promise.all([listReportPreviews(owner), localReportSummary(owner)]).then(
      ([previews, summary]) => {
        if (current()) setList({ previews, available: summary.available, loading: false });
      },
      () => {
        if (current()) setList({ previews: [], available: false, loading: false });
      },
    );
  }

  function open(preview: ReportPreview): void {
    const sequence = ++detailSequence.current;
    setDetail({ selected: preview, data: null, loading: true, message: '' });
    const current = () => alive.current && detailSequence.current === sequence;
    getVeru('history-detail', preview.id, { owner }).then(
      (record) => {
        if (!current()) return;
        if (record) setDetail({ selected: preview, data: record.data, loading: false, message: '' });
        else
          setDetail({ selected: preview, data: null, loading: false, message: '本机详情已清理或无法读取。' });
      },
      () => {
        if (current())
          setDetail({ selected: preview, data: null, loading: false, message: '本机详情暂时无法读取。' });
      },
    );
  }

  useEffect(() => {
    alive.current = true;
    load();
    return () => {
      // Closing drops every pending read.
      alive.current = false;
    };
  }, [owner]);

  return { list, detail, load, open };
}

function Row(props: { preview: ReportPreview; selected: boolean; onOpen(): void }): JSX.Element {
  const { preview } = props;
  return (
    <li>
      <button
        type="button"
        class={props.selected ? 'library-row is-selected' : 'library-row'}
        aria-current={props.selected ? 'true' : undefined}
        data-library-row={String(preview.id)}
        onClick={props.onOpen}
      >
        <span class="library-row-head">
          <b>{textOf(preview.symbol)}</b>
          <small>{textOf(preview.school)}</small>
        </span>
        <span class="library-row-time">{storedTimeText(preview.analyzed_at) ?? translate('时间未知')}</span>
        <span class="library-row-summary">{textOf(preview.summary)}</span>
      </button>
    </li>
  );
}

function Pager(props: { page: number; pages: number; onPage(page: number): void }): JSX.Element | null {
  const { page, pages } = props;
  if (pages <= 1) return null;
  return (
    <nav class="library-pager" aria-label={translate('本机记录分页')}>
      <button type="button" class="qv-button" disabled={page <= 1} onClick={() => props.onPage(page - 1)}>
        {translate('上一页')}
      </button>
      <span data-library-page>{`${page} / ${pages}`}</span>
      <button type="button" class="qv-button" disabled={page >= pages} onClick={() => props.onPage(page + 1)}>
        {translate('下一页')}
      </button>
    </nav>
  );
}

function Unavailable({ onRetry }: { onRetry(): void }): JSX.Element {
  return (
    <p class="library-unavailable" role="alert">
      {translate('本机存储暂不可用 ')}
      <button type="button" class="qv-button" onClick={onRetry}>
        {translate('重试')}
      </button>
    </p>
  );
}

function ReadingPane({ detail }: { detail: DetailState }): JSX.Element {
  let body: JSX.Element | null;
  if (detail.loading) body = <p class="library-muted">{translate('正在读取报告…')}</p>;
  else if (detail.message) body = <p class="library-muted">{translate(detail.message)}</p>;
  else if (detail.selected) body = <StoredReportPane preview={detail.selected as Loose} data={detail.data} />;
  else body = <p class="library-muted">{translate('选择左侧记录查看详情。')}</p>;
  return (
    <section class="library-reading" data-library-reading aria-live="polite">
      {body}
    </section>
  );
}

export default function LocalReportLibrary({ owner, onClose }: Props): JSX.Element {
  const { list, detail, load, open } = useStoredList(owner);
  const [query, setQuery] = useState('');
  const [page, setPage] = useState(1);
  const shown = useMemo(() => pageOfReports(list.previews, query, page), [list.previews, query, page]);
  return (
    <div class="library-mask">
      <div
        class="library-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={translate('本机解盘记录')}
        data-update-lock="true"
        data-local-reports
      >
        <header class="library-head">
          <div>
            <h2>{translate('本机解盘记录')}</h2>
            <p>{translate('保留当时的时间、价格和方案。')}</p>
          </div>
          <button
            type="button"
            class="library-close"
            aria-label={translate('关闭本机解盘记录')}
            data-dialog-close
            onClick={onClose}
          >
            ×
          </button>
        </header>
        <div class="library-body">
          <section class="library-list">
            <input
              type="search"
              class="library-search"
              maxLength={SEARCH_MAX_LENGTH}
              placeholder={translate('搜索币种或内容')}
              aria-label={translate('搜索本机记录')}
              value={query}
              onInput={(event) => {
                setQuery(event.currentTarget.value.slice(0, SEARCH_MAX_LENGTH));
                setPage(1);
              }}
            />
            <p class="library-count" data-library-count>{`${shown.total}${translate(' 份已下载记录')}`}</p>
            {list.loading ? (
              <p class="library-muted">{translate('正在读取…')}</p>
            ) : !list.available ? (
              <Unavailable onRetry={load} />
            ) : shown.items.length === 0 ? (
              <p class="library-muted">{translate('暂无匹配记录')}</p>
            ) : (
              <ul class="library-rows">
                {shown.items.map((preview) => (
                  <Row
                    key={String(preview.id)}
                    preview={preview}
                    selected={detail.selected?.id === preview.id}
                    onOpen={() => open(preview)}
                  />
                ))}
              </ul>
            )}
            <Pager page={shown.page} pages={shown.pages} onPage={setPage} />
          </section>
          <ReadingPane detail={detail} />
        </div>
      </div>
    </div>
  );
}
