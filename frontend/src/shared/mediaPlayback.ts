// WebKitGTK cannot play <audio> from a custom scheme, so a local recording is
// fetched from its asset: URL and played from a blob: URL.
export interface PlayableSource {
  url: string;
  release(): void;
}

export async function playableUrl(
  assetUrl: string,
  fetchImpl: typeof fetch = fetch,
  urls: Pick<typeof URL, 'createObjectURL' | 'revokeObjectURL'> = URL,
): Promise<PlayableSource> {
  const response = await fetchImpl(assetUrl);
  if (!response.ok) throw new Error(`无法读取本机录音（${response.status}）`);
  const blob = await response.blob();
  const url = urls.createObjectURL(blob);
  let released = false;
  return {
    url,
    release: () => {
      if (!released) urls.revokeObjectURL(url);
      released = true;
    },
  };
}
