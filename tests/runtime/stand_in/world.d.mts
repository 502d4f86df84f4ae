// Types of the world loader, for the browser stand-in core that serves the same world.
export declare const WORLD_DIR: string;

export declare class WorldError extends Error {
  constructor(code: string, message: string);
  code: string;
}

export interface WorldOptions {
  dir?: string;
  workspace?: string;
  now?: () => number;
  schedule?: (ms: number, fn: () => void) => unknown;
  timeScale?: number;
  scenario?: () => Record<string, unknown>;
}

export interface World {
  modules: string[];
  actions: string[];
  has(action: string): boolean;
  handle(action: string, input?: Record<string, unknown>): unknown;
  seedUser(userId: string): void;
}

export declare function loadWorld(options?: WorldOptions): Promise<World>;
