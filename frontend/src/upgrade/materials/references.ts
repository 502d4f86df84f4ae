// The composer's material hooks: a material dragged in from the panel
// (application/x-quor-material) is resolved into a reference the draft keeps.
import { useMemo } from 'react';
import type { ComposerFile, ComposerProps } from '../../shared/composer/Composer';
import { referenceDraft, type RefCandidate, type RefCategory, type ReferenceDraft, type ResolvedRef } from '../../shared/materials/model';
import type { UiRuntime } from '../../shared/uiRuntime';
import { stillHere } from '../shell/place';
import type { ShellStore } from '../shell/shellStore';

const CATEGORY_OF: Record<string, RefCategory> = { output: 'output', shared: 'shared', report: 'report', recording: 'recording', session: 'conversation' };

export function candidateOf(ref: { kind: unknown; id: unknown; title?: unknown; sourceId?: unknown; sourceRef?: unknown }): RefCandidate | null {
  if (typeof ref.kind !== 'string' || typeof ref.id !== 'string' || !ref.id) return null;
  return {
    category: CATEGORY_OF[ref.kind] ?? 'output', kind: ref.kind, id: ref.id, title: typeof ref.title === 'string' ? ref.title : '',
    sourceId: typeof ref.sourceId === 'string' ? ref.sourceId : null, sourceRef: typeof ref.sourceRef === 'string' ? ref.sourceRef : null,
  };
}

/**
 * Resolves a material dropped on the composer into the reference its draft
 * keeps; none when the user moved on before it resolved.
 */
export function useMaterialResolver(runtime: UiRuntime, shell: ShellStore): NonNullable<ComposerProps['resolveMaterial']> {
  const { store } = runtime;
  return useMemo(() => async (ref: { kind: unknown; id: unknown }): Promise<ComposerFile[]> => {
    const c = candidateOf(ref);
    if (!c) return [];
    let files: ComposerFile[] = [];
    await addReference(c, {
      resolve: () => store.api.resolveBusinessMaterialRef({ kind: c.kind, id: c.id, sourceId: c.sourceId, sourceRef: c.sourceRef }),
      here: stillHere(store, shell),
      addFiles: (drafts) => { files = drafts; },
    });
    return files;
  }, [store, shell]);
}

export interface ReferenceSteps {
  resolve(): Promise<ResolvedRef | null | undefined>;
  /** False once the user opened another conversation, entry or view, or signed out. */
  here(): boolean;
  addFiles(files: ReferenceDraft[]): void;
}

/**
 * A material resolved into a reference and handed to the composer: true when
 * added. Rejects with the failure. Resolved after the user moved on, it would
 * land in another draft: false, and a failure is not reported either.
 */
export async function addReference(c: RefCandidate, steps: ReferenceSteps): Promise<boolean> {
  let resolved: ResolvedRef | null | undefined;
  try {
    resolved = await steps.resolve();
  } catch (e) {
    if (!steps.here()) return false;
    throw e;
  }
  if (!steps.here()) return false;
  steps.addFiles([referenceDraft(c, resolved ?? {})]);
  return true;
}
