export declare function bareResult(
  action: string,
  input: Record<string, unknown>,
  options: { workspace: string; scenario?: Record<string, unknown> },
): unknown;
