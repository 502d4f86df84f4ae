// Types of what the browser stand-in core's fake recorder uses of the recordings module.
export declare function toneWav(seconds?: number): Buffer;
export declare function decodesCleanly(bytes: Uint8Array): boolean;
export declare const actions: Record<string, (input: Record<string, unknown>, ctx: unknown) => unknown>;
