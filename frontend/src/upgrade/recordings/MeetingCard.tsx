// A conversation's recording job above its messages: the job card while it is
// processed, then the meeting card with playback, minutes and transcript.
import { Pause, Play } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { openSessionId } from '../../shared/conversation/model';
import { authorizeLocalMedia, openLocalFile, revealLocalFile } from '../../shared/localFiles';
import { NoteMarkdown } from '../../shared/answer/NoteMarkdown';
import { cleanText } from '../../shared/displayText';
import { playableUrl, type PlayableSource } from '../../shared/mediaPlayback';
import {
  durationText, errorText, handingOverJob, jobHasSpeech, jobSettled, minutesBody, neverBack, splitFrontMatter, type Job,
  minutesTitle,
} from '../../shared/recordings/model';
import type { RecordingsService } from '../../shared/recordings/service';
import { JOB_TEXT as T } from '../../shared/recordings/strings';
import { useStoreSelector } from '../../shared/store';
import { Button } from '../../shared/ui/Button';
import { Dialog } from '../../shared/ui/Dialog';
import { JobCard } from '../../shared/recordings/JobCard';
import type { SlotProps } from '../shell/slots';
import { RecordingCard } from './RecordingCard';
import { Chip } from '../../shared/ui/Chip';
import { LoadingState } from '../../shared/ui/States';
import { shownTemplateName } from '../../shared/recordings/model';

function Playback({ rec, job, fallbackSeconds }: { rec: RecordingsService; job: Job; fallbackSeconds: number | null }) {
  const audio = useRef<HTMLAudioElement>(null);
  const source = useRef<PlayableSource | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [duration, setDuration] = useState<number | null>(null);
  const [reason, setReason] = useState<string | null>(job.localAudioAvailable ? null : T.notLocal);
  const [failed, setFailed] = useState(false);
  useEffect(() => () => source.current?.release(), []);

  const load = async (): Promise<boolean> => {
    const fresh = await rec.library.freshJob(job.id);
    const path = fresh?.sourcePath ?? job.sourcePath;
    if (!fresh?.localAudioAvailable || !path) {
      setReason(T.notLocal);
      return false;
    }
    try {
      const url = await authorizeLocalMedia(path);
      const playable = await playableUrl(url);
      source.current?.release();
      source.current = playable;
      audio.current!.src = playable.url;
      setLoaded(true);
      return true;
    } catch (e) {
      setReason(errorText(e, T.cannotPlay));
      return false;
    }
  };
  const toggle = async () => {
    const el = audio.current;
    if (!el) return;
    if (playing) {
      el.pause();
      return;
    }
    if (!loaded) {
      // WebKit lets an element play without a gesture only once it was loaded
      // or played inside one; the click's gesture does not last through the
      // awaits below, so the element is claimed now, before the first await.
      el.load();
      if (!(await load())) return;
    }
    el.play().catch(() => undefined);
  };
  const known = duration ?? fallbackSeconds;
  const seek = (e: React.MouseEvent<HTMLDivElement>) => {
    const el = audio.current;
    if (!el || !known) return;
    const box = e.currentTarget.getBoundingClientRect();
    el.currentTime = Math.max(0, Math.min(1, (e.clientX - box.left) / box.width)) * known;
  };
  const readDuration = () => {
    const d = audio.current?.duration;
    if (typeof d === 'number' && Number.isFinite(d) && d > 0) setDuration(d);
  };
  return (
    <div className="q-rec-player">
      <Button disabled={reason !== null && !failed} reason={reason} title={reason ?? undefined} data-testid="recording-play" onClick={() => void toggle()}>
        {playing ? <><Pause size={14} />{T.pausePlay}</> : <><Play size={14} />{T.play}</>}
      </Button>
      <span className="q-rec-time" data-testid="recording-time">{durationText(position) ?? '00:00'} / {durationText(known) ?? T.noDuration}</span>
      <div className="q-rec-progress" role="progressbar" aria-label={T.progress} title={T.seek} onClick={seek}>
        <div style={{ width: known ? `${Math.min(100, (position / known) * 100)}%` : '0%' }} />
      </div>
      {reason && <span className="q-rec-line">{reason}</span>}
      {failed && job.sourcePath && <button type="button" onClick={() => void openLocalFile(job.sourcePath!).catch(() => undefined)}>{T.openWithPlayer}</button>}
      <audio
        ref={audio} preload="metadata" data-testid="recording-audio"
        onLoadedMetadata={readDuration} onDurationChange={readDuration}
        onTimeUpdate={() => setPosition(audio.current?.currentTime ?? 0)}
        onPlay={() => setPlaying(true)} onPause={() => setPlaying(false)}
        onEnded={() => {
          if (audio.current) audio.current.currentTime = 0;
          setPosition(0);
          setPlaying(false);
        }}
        onError={() => {
          if (!loaded) return;
          setFailed(true);
          setReason(T.playbackFailed);
        }}
      />
    </div>
  );
}

function RegenerateDialog({ rec, job, onClose, onRegenerated }: { rec: RecordingsService; job: Job; onClose: () => void; onRegenerated: () => void }) {
  const templates = useStoreSelector(rec, (s) => s.templates);
  const [choice, setChoice] = useState(() => rec.templates.defaultId() ?? '');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    const result = await rec.library.jobAction('regenerate', job.id, choice);
    setBusy(false);
    if (result.ok) {
      onClose();
      onRegenerated();
    } else setError(result.message ?? null);
  };
  return (
    <Dialog
      title={T.regenerateTitle} onClose={onClose} testId="recording-regenerate"
      footer={(
        <>
          <button type="button" onClick={onClose}>{T.cancel}</button>
          <button type="button" className="q-primary" disabled={busy || !choice} onClick={() => void confirm()}>{T.confirmRegenerate}</button>
        </>
      )}
    >
      <p>{T.regenerateBody}</p>
      <label className="q-rec-field">
        {T.useTemplate}
        <select aria-label={T.useTemplateLabel} value={choice} onChange={(e) => setChoice(e.target.value)}>
          {(templates ?? []).map((t) => <option key={t.id} value={t.id}>{shownTemplateName(t)}</option>)}
        </select>
      </label>
      {error && <p className="q-rec-error" role="alert">{error}</p>}
    </Dialog>
  );
}

type Doc = { text: string | null; error: string | null; loading: boolean };
const EMPTY: Doc = { text: null, error: null, loading: false };

export function MeetingCard({ rec, job, runState, onRegenerated }: {
  rec: RecordingsService;
  job: Job;
  runState: unknown;
  /** The job went back to work: its conversation follows it again until the new minutes are there. */
  onRegenerated: () => void;
}) {
  const speech = jobHasSpeech(job);
  const templates = useStoreSelector(rec, (s) => s.templates);
  const [tab, setTab] = useState<'minutes' | 'transcript'>('minutes');
  const [minutes, setMinutes] = useState<Doc>(EMPTY);
  const [transcript, setTranscript] = useState<Doc>(EMPTY);
  const [regenerating, setRegenerating] = useState(false);
  const [revealError, setRevealError] = useState<string | null>(null);
  const [minutesHeight, setMinutesHeight] = useState<number | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const request = useRef(0);
  const readMinutes = useCallback(() => {
    if (!speech) return;
    const mine = ++request.current;
    setMinutes((m) => ({ ...m, loading: true }));
    rec.library.readDocument('note', job.id).then(
      (text) => { if (mine === request.current) setMinutes({ text, error: null, loading: false }); },
      (e: unknown) => { if (mine === request.current) setMinutes({ text: null, error: errorText(e, T.minutesUnreadable), loading: false }); },
    );
  }, [rec, job.id, speech]);
  useEffect(() => { readMinutes(); }, [readMinutes, runState]);
  useEffect(() => {
    const onSynced = () => readMinutes();
    window.addEventListener('quor:workspace-synced', onSynced);
    return () => window.removeEventListener('quor:workspace-synced', onSynced);
  }, [readMinutes]);
  useEffect(() => {
    if (tab !== 'transcript' || transcript.text !== null || transcript.loading) return;
    setTranscript({ text: null, error: null, loading: true });
    rec.library.readDocument('transcript', job.id).then(
      (text) => setTranscript({ text, error: null, loading: false }),
      () => setTranscript({ text: null, error: T.noTranscript, loading: false }),
    );
  }, [tab, rec, job.id, transcript]);
  const parsed = useMemo(() => (minutes.text ? splitFrontMatter(minutes.text) : null), [minutes.text]);
  const fallbackSeconds = typeof parsed?.facts.duration_seconds === 'number' ? parsed.facts.duration_seconds : job.durationSeconds ?? null;
  const templateName = shownTemplateName(templates?.find((t) => t.id === job.templateId));
  return (
    <section className="q-rec-meeting" data-testid="meeting-card" data-key={job.id}>
      <header>
        <strong className="q-rec-title">{minutesTitle(job)}</strong>
        {templateName && <Chip>{T.templateOf(templateName)}</Chip>}
        {speech && (
          <button type="button" title={tab === 'minutes' ? T.transcriptTip : T.minutesTip} data-testid="meeting-switch"
            onClick={() => {
              // The transcript takes no more room than the minutes had.
              if (tab === 'minutes' && body.current) setMinutesHeight(body.current.offsetHeight || null);
              setTab(tab === 'minutes' ? 'transcript' : 'minutes');
            }}>
            {tab === 'minutes' ? T.transcriptTab : T.minutesTab}
          </button>
        )}
      </header>
      {rec.playbackAllowed && <Playback rec={rec} job={job} fallbackSeconds={fallbackSeconds} />}
      <div className="q-rec-body" data-testid="meeting-body" ref={body}
        style={tab === 'transcript' && minutesHeight ? { maxHeight: minutesHeight } : undefined}>
        {!speech ? <p>{T.noSpeechCard}</p>
          : tab === 'minutes' ? (
            minutes.text !== null ? <NoteMarkdown text={minutesBody(parsed!.body)} />
              : minutes.loading ? <LoadingState>{T.readingMinutes}</LoadingState>
                : <p className="q-rec-line">{minutes.error ?? T.minutesUnreadable}</p>
          ) : (
            transcript.text ? <pre className="q-rec-transcript">{cleanText(transcript.text)}</pre>
              : transcript.loading ? <LoadingState>{T.readingTranscript}</LoadingState>
                : <p className="q-rec-line">{T.noTranscript}</p>
          )}
      </div>
      {(speech || (job.localAudioAvailable && job.sourcePath)) && (
        <div className="q-rec-actions">
          {speech && (
            <Button disabled={!job.transcriptAvailable} reason={T.noTranscriptForRegenerate}
              onClick={() => setRegenerating(true)}>{T.regenerate}</Button>
          )}
          {job.localAudioAvailable && job.sourcePath && (
            <button type="button" onClick={() => void revealLocalFile(job.sourcePath!).catch((e: unknown) => setRevealError(errorText(e, T.audioGone)))}>
              {T.revealAudio}
            </button>
          )}
          {revealError && <span className="q-rec-error" role="alert">{revealError}</span>}
        </div>
      )}
      {regenerating && <RegenerateDialog rec={rec} job={job} onClose={() => setRegenerating(false)} onRegenerated={onRegenerated} />}
    </section>
  );
}

function ConversationJob({ rec, sessionId, runState }: { rec: RecordingsService; sessionId: string; runState: unknown }) {
  const watcher = useMemo(() => rec.conversationJob(sessionId), [rec, sessionId]);
  useEffect(() => watcher.start(), [watcher]);
  const job = useStoreSelector(watcher, (s) => s.job);
  const error = useStoreSelector(watcher, (s) => s.error);
  const note = useStoreSelector(watcher, (s) => s.note);
  // The stopped recording is on its way to the runtime, or its job is worked on: until the job is read the
  // conversation shows its card in the first state, not a blank.
  // A recording the core keeps for the owner's next sign-in is no job on its way: the watcher says so instead.
  const handingOver = useStoreSelector(rec, (s) => !(s.context?.outcomeKept && s.context.originSessionId === sessionId)
    && (s.pendingOrigins.includes(sessionId) || s.processingOrigins.includes(sessionId)));
  const templates = useStoreSelector(rec, (s) => s.templates);
  useEffect(() => {
    if (job && templates === null) void rec.templates.load().catch(() => undefined);
  }, [job, templates, rec]);
  // A refresh of the recordings reads the job again: a finished job may have gone back to work.
  const snapshot = useStoreSelector(rec, (s) => s.snapshot);
  const seen = useRef(snapshot);
  useEffect(() => {
    if (seen.current === snapshot) return;
    seen.current = snapshot;
    const current = watcher.getState().job;
    if (current && jobSettled(current)) watcher.retry();
  }, [snapshot, watcher]);
  // The card never shows its job going back a stage, from the first state on.
  const shownStatus = useRef<string | null>(null);
  const read = job ?? (handingOver && !error && !note ? handingOverJob() : null);
  const shown = read ? neverBack(shownStatus.current, read) : null;
  useEffect(() => { shownStatus.current = shown?.status ?? null; });
  if (!shown && !error && !note) return null;
  return (
    <div className="q-rec-conversation">
      {note && <p className="q-rec-line" data-testid="recording-kept">{note}</p>}
      {error && (
        <p className="q-rec-error">{error}<button type="button" onClick={() => watcher.retry()}>{T.retryRead}</button></p>
      )}
      {shown && (shown.status === 'completed'
        ? <MeetingCard rec={rec} job={shown} runState={runState} onRegenerated={() => watcher.retry()} />
        : <JobCard job={shown} onRetry={() => void rec.library.jobAction('retry', shown.id).then(() => watcher.retry())} />)}
    </div>
  );
}

/** The recording slot of a conversation: the live card while it records, else its job. */
export function ConversationRecording(props: SlotProps) {
  const rec = props.runtime.recordings;
  const openId = useStoreSelector(props.runtime.store, openSessionId);
  // The minutes are read again when the run state or the conversation's outputs change.
  const runState = useStoreSelector(props.runtime.store, (s) => {
    const outputs = s.activeSnapshot?.artifacts;
    return `${String(s.activeSnapshot?.session?.status ?? '')}:${Array.isArray(outputs) ? outputs.length : 0}`;
  });
  const live = useStoreSelector(rec, (s) => s.context?.originSessionId === openId && (s.recording !== null || s.busy === 'stop'));
  return (
    <>
      <RecordingCard {...props} />
      {openId && !live && <ConversationJob key={openId} rec={rec} sessionId={openId} runState={runState} />}
    </>
  );
}
