// 会议纪要详情: a job's minutes and transcript with the header facts, sharing,
// copy, download and reveal. The library of both UIs and the work panel's
// meeting-notes detail show it; the host says what 返回 and 继续追问 do.
import { FolderOpen, MessageSquareText, RefreshCw, Share2, type LucideIcon } from 'lucide-react';
import { forwardRef, useCallback, useEffect, useMemo, useRef, useState, type ButtonHTMLAttributes } from 'react';
import { revealLocalFile } from '../localFiles';
import { NoteMarkdown } from '../answer/NoteMarkdown';
import { cleanText } from '../displayText';
import { ShareDialogView, type ShareApi } from '../share/ShareDialogView';
import { copyText } from '../ui/copy';
import { Icon } from '../ui/Icon';
import { Menu, MenuItem, MenuLabel } from '../ui/Menu';
import { Tabs } from '../ui/Tabs';
import {
  documentFileName, errorText, headerFacts, jobHasSpeech, linkExpiryText, minutesBody, shareLine, splitFrontMatter, type Job,
  minutesTitle,
} from './model';
import type { RecordingsService } from './service';
import type { RecordingLibrary } from './library';
import { ShareDialog } from './ShareDialog';
import { MINUTES_TEXT as T, NOTE_ROW_TEXT, REC_TEXT } from './strings';
import { LoadingState } from '../ui/States';
import { useKeyboardScroll } from '../ui/keyboardScroll';

const SETTLE_MS = 2500;

type Phase = 'idle' | 'busy' | 'done' | 'failed';

/** A phase that falls back to idle a moment after it settled. */
function usePhase(): [Phase, (p: Phase) => void] {
  const [phase, setPhase] = useState<Phase>('idle');
  useEffect(() => {
    if (phase !== 'done') return undefined;
    const t = setTimeout(() => setPhase('idle'), SETTLE_MS);
    return () => clearTimeout(t);
  }, [phase]);
  return [phase, setPhase];
}

/** 复制 / 下载 / 打开所在位置 under a loaded minutes or transcript tab. */
export function DocumentButtons({ rec, title, kind, content }: {
  rec: { library: Pick<RecordingLibrary, 'saveDocument' | 'revealSavedDocument'> };
  title: string;
  kind: 'note' | 'transcript';
  content: string;
}) {
  const [copy, setCopy] = usePhase();
  const [save, setSave] = usePhase();
  const [reveal, setReveal] = usePhase();
  const [savedName, setSavedName] = useState<string | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const doCopy = async () => {
    setCopy('busy');
    setCopy((await copyText(content)) ? 'done' : 'failed');
  };
  const doSave = async () => {
    setSave('busy');
    try {
      const name = await rec.library.saveDocument(documentFileName(title, kind), content);
      if (name === null) {
        setSave('idle');
        return;
      }
      setSavedName(name);
      setLine(T.savedAs(name));
      setSave('done');
    } catch {
      setSave('failed');
    }
  };
  const doReveal = async () => {
    setReveal('busy');
    try {
      await rec.library.revealSavedDocument();
      setReveal('done');
      if (savedName) setLine(T.savedAs(savedName));
    } catch {
      setReveal('failed');
      setLine(T.revealFailedLine);
    }
  };
  const copyLabel = { idle: T.copy, busy: T.copying, done: T.copied, failed: T.copyFailed }[copy];
  const saveLabel = { idle: T.download, busy: T.saving, done: T.saved, failed: T.downloadFailed }[save];
  const revealLabel = { idle: T.reveal, busy: T.revealing, done: T.revealed, failed: T.revealFailed }[reveal];
  return (
    <div className="q-rec-doc-actions" data-testid={`document-actions-${kind}`}>
      <button type="button" disabled={copy === 'busy'} title={copy === 'failed' ? T.copyFailedTip : T.copy} onClick={() => void doCopy()}>{copyLabel}</button>
      <button type="button" disabled={save === 'busy'} title={save === 'failed' ? T.downloadFailedTip : T.downloadTip} onClick={() => void doSave()}>{saveLabel}</button>
      {savedName !== null && (
        <button type="button" disabled={reveal === 'busy'} title={T.revealTip} onClick={() => void doReveal()}>{revealLabel}</button>
      )}
      {line && <span className="q-rec-line" role="status">{line}</span>}
    </div>
  );
}

type Doc = { text: string | null; error: string | null; loading: boolean };

export interface MinutesViewProps {
  rec: RecordingsService;
  job: Job;
  shareApi: ShareApi;
  onBack: () => void;
  /** 在对话中继续追问: the library continues through the runtime, the work panel's detail prefills the open conversation. */
  onContinue: (job: Job) => void;
  /** The work panel's detail puts a read failure above the view. */
  variant?: 'library' | 'detail';
}

/**
 * A head action: its icon and its words. A narrow view shows the icon alone, named by its words (and its tip), so
 * that the head keeps to one line and the minutes keep their room.
 */
const HeadAction = forwardRef<HTMLButtonElement, { icon: LucideIcon; label: string; tip?: string } & ButtonHTMLAttributes<HTMLButtonElement>>(
  function HeadAction({ icon, label, tip, ...rest }, ref) {
    return (
      <button ref={ref} type="button" className="q-rec-head-action" aria-label={label} title={tip ?? label} {...rest}>
        <Icon icon={icon} size="sm" /><span className="q-rec-head-label">{label}</span>
      </button>
    );
  },
);

export function MinutesView({ rec, job, shareApi, onBack, onContinue, variant = 'library' }: MinutesViewProps) {
  const keyboardScroll = useKeyboardScroll<HTMLDivElement>();
  const speech = jobHasSpeech(job);
  const [tab, setTab] = useState<'minutes' | 'transcript'>('minutes');
  const [minutes, setMinutes] = useState<Doc>({ text: null, error: null, loading: speech });
  const [transcript, setTranscript] = useState<Doc>({ text: null, error: null, loading: speech });
  const [dialog, setDialog] = useState<'colleagues' | 'link' | null>(null);
  const [link, setLink] = useState<{ expiresAt: unknown } | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const request = useRef(0);

  const read = useCallback(() => {
    if (!speech) return;
    const mine = ++request.current;
    setMinutes((m) => ({ ...m, loading: true, error: null }));
    setTranscript((t) => ({ ...t, loading: true }));
    void Promise.all([
      rec.library.readDocument('note', job.id).then((text) => ({ text, error: null }), (e: unknown) => ({ text: null, error: errorText(e, T.minutesReadFailed) })),
      rec.library.readDocument('transcript', job.id).then((text) => text, () => null),
    ]).then(([m, t]) => {
      if (mine !== request.current) return;
      setMinutes({ ...m, loading: false });
      setTranscript({ text: t, error: null, loading: false });
    });
  }, [rec, job.id, speech]);
  useEffect(() => { read(); }, [read]);

  const parsed = useMemo(() => (minutes.text !== null ? splitFrontMatter(minutes.text) : null), [minutes.text]);
  const facts = headerFacts(parsed?.facts ?? {}, job.note);
  const title = minutesTitle(job);
  const shared = shareLine(job);
  const extra = [job.shareMessage, job.materialMessage, note].filter((x): x is string => !!x);
  const unreadable = variant === 'detail' && minutes.error !== null && minutes.text === null;

  return (
    <section className="q-rec-minutes" aria-label={T.heading} data-testid="minutes-view" data-key={job.id}>
      {unreadable && <p className="q-rec-error" role="alert">{T.detailReadFailed(minutes.error!)}</p>}
      <header className="q-rec-minutes-head">
        <button type="button" onClick={onBack}>{T.back}</button>
        {speech && (
          <>
            <HeadAction icon={RefreshCw} label={T.refresh} tip={T.refreshTip} onClick={read} />
            <Menu label={T.shareWays} align="start" className="q-rec-menu" trigger={<HeadAction icon={Share2} label={T.share} />}>
              <MenuLabel className="q-rec-line">{T.shareWays}</MenuLabel>
              <MenuItem onSelect={() => setDialog('colleagues')}>
                <strong>{T.shareColleagues}</strong><span className="q-rec-line">{T.shareColleaguesHint}</span>
              </MenuItem>
              <MenuItem onSelect={() => setDialog('link')}>
                <strong>{T.shareLink}</strong><span className="q-rec-line">{T.shareLinkHint}</span>
              </MenuItem>
            </Menu>
            {job.localAudioAvailable && job.sourcePath && (
              <HeadAction icon={FolderOpen} label={T.revealAudio}
                onClick={() => void revealLocalFile(job.sourcePath!).catch((e: unknown) => setNote(errorText(e, REC_TEXT.libraryActionFailed)))} />
            )}
            <HeadAction icon={MessageSquareText} label={T.continueAsk} onClick={() => onContinue(job)} />
          </>
        )}
      </header>
      <h2 className="q-rec-title">{title}</h2>
      <p className="q-rec-facts" data-testid="minutes-facts">
        {facts.map(([label, value]) => <span key={label} className="q-clamp q-clamp-1" title={T.fact(label, value)}>{T.fact(label, value)}</span>)}
        {shared && <span>{shared}</span>}
        {extra.map((x) => <span key={x}>{x}</span>)}
        {link && (
          <button type="button" title={T.linkManager} data-testid="minutes-link" onClick={() => setDialog('link')}>{linkExpiryText(link.expiresAt)}</button>
        )}
      </p>
      {!speech ? (
        <div className="q-rec-body" ref={keyboardScroll}>
          <p><strong>{T.noSpeechTitle}</strong></p>
          <p className="q-rec-line">{T.noSpeechBody}</p>
        </div>
      ) : (
        <>
          <Tabs value={tab} onChange={setTab} items={[{ value: 'minutes', label: T.minutesTab }, { value: 'transcript', label: T.transcriptTab }]} />
          {minutes.error && !unreadable && <p className="q-rec-error" role="alert">{minutes.error}</p>}
          <div className="q-rec-body" data-testid="minutes-body" ref={keyboardScroll}>
            {tab === 'minutes' ? (
              minutes.loading ? <LoadingState>{T.readingMinutes}</LoadingState>
                : parsed ? <NoteMarkdown text={minutesBody(parsed.body)} />
                  : <p className="q-rec-line">{T.minutesUnreadable}</p>
            ) : (
              transcript.loading ? <LoadingState>{T.readingTranscript}</LoadingState>
                : transcript.text ? <pre className="q-rec-transcript">{cleanText(transcript.text)}</pre>
                  : <p className="q-rec-line">{T.transcriptUnavailable}</p>
            )}
          </div>
          {tab === 'minutes' && !minutes.loading && minutes.text !== null && (
            <DocumentButtons key="note" rec={rec} title={title} kind="note" content={minutes.text} />
          )}
          {tab === 'transcript' && !transcript.loading && transcript.text && (
            <DocumentButtons key="transcript" rec={rec} title={title} kind="transcript" content={transcript.text} />
          )}
        </>
      )}
      {dialog === 'colleagues' && (
        <ShareDialog
          title={title} share={(names) => rec.library.shareJob(job.id, names)} onDone={setNote} onClose={() => setDialog(null)}
          failedText={variant === 'detail' ? NOTE_ROW_TEXT.shareFailed : undefined}
        />
      )}
      {dialog === 'link' && (
        <ShareDialogView target={{ kind: 'recording-note', job_id: job.id }} api={shareApi} onClose={() => setDialog(null)} onShared={(_url, expiresAt) => setLink({ expiresAt })} />
      )}
    </section>
  );
}
