// The share links made on this page, by what they share. Output rows show
// "链接有效" from here, so the mark outlives the panel that made the link
// (a panel is unmounted whenever the right region folds or changes mode);
// a revoked link drops out, and another identity starts with none.
import { Observable } from '../store';
import type { IdentityScope } from '../uiRuntime';
import type { ShareTarget } from './model';

export const shareTargetKey = (t: ShareTarget): string =>
  t.kind === 'recording-note' ? `recording-note:${t.job_id}` : t.kind === 'artifact' ? `artifact:${t.session_id}:${t.artifact_id}` : `answer:${t.session_id}:${t.message_id}`;

export class ShareLinks extends Observable<{ links: Readonly<Record<string, string>> }> {
  constructor() {
    super({ links: {} });
  }

  set(target: ShareTarget, url: string): void {
    const key = shareTargetKey(target);
    if (this.state.links[key] !== url) this.setState({ links: { ...this.state.links, [key]: url } });
  }

  drop(target: ShareTarget): void {
    const key = shareTargetKey(target);
    if (!(key in this.state.links)) return;
    const { [key]: _gone, ...rest } = this.state.links;
    this.setState({ links: rest });
  }

  clear(): void {
    if (Object.keys(this.state.links).length) this.setState({ links: {} });
  }
}

const pages = new WeakMap<object, ShareLinks>();

/** The page's links for the signed-in identity: emptied when the identity changes. */
export function shareLinksFor(owner: { identity?: IdentityScope }): ShareLinks {
  let links = pages.get(owner);
  if (!links) {
    const made = new ShareLinks();
    owner.identity?.onChange(() => made.clear());
    pages.set(owner, made);
    links = made;
  }
  return links;
}
