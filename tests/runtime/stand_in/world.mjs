// The sample world: every module in world/ exports `actions`, a map from a
// runtime action to its handler, and may export `seedUser`, called for each
// user at login. An action has exactly one owner: a second module answering
// the same action fails the load, so two features never shadow each other.
//
// Handlers get (input, ctx). The context carries the workspace, an injected
// clock and timer, the current user, per-user state files and `call` to ask
// another module. A handler answers a value or throws a WorldError, which
// the runtime reports as {code, message}.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createHostility, hostilePlaces, unbendIds } from './lib/hostile.mjs';
import { currentUserId, readJson, userDir, writeJson } from './lib/workspace.mjs';

export const WORLD_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), 'world');

export class WorldError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

/** Modules in load order (file name order), each {name, actions, seedUser}. */
async function importModules(dir) {
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.mjs')).sort();
  const modules = [];
  for (const file of files) {
    const mod = await import(pathToFileURL(path.join(dir, file)).href);
    const actions = mod.actions;
    if (!actions || typeof actions !== 'object') throw new Error(`world module ${file} exports no actions`);
    modules.push({ name: file.replace(/\.mjs$/, ''), file, actions, seedUser: mod.seedUser });
  }
  return modules;
}

/** Maps each action to its one owner; a second owner is refused with both names. */
export function ownersOf(modules) {
  const owners = new Map();
  for (const mod of modules) {
    for (const [action, handler] of Object.entries(mod.actions)) {
      if (typeof handler !== 'function') throw new Error(`world module ${mod.file}: action "${action}" is not a function`);
      const earlier = owners.get(action);
      if (earlier) {
        throw new Error(`world action "${action}" is answered by both ${earlier.mod.file} and ${mod.file}`);
      }
      owners.set(action, { mod, handler });
    }
  }
  return owners;
}

/**
 * Loads the world. Options: dir (the modules' folder), workspace (root of
 * the user folders), now (clock in ms), schedule (ms, fn) → cancel,
 * timeScale (multiplies scripted delays), scenario () → the current scenario.
 * With `"hostile": true` in the scenario, replies leave in the shape of
 * lib/hostile.mjs (calls between modules stay as they are); `"hostile_verbatim"`
 * spoils the values read as they are, place by place; `"hostile_places": true`
 * beside `"hostile"` gives every place read as it is a hostility of its own
 * (ids bent, and taken off what it receives; odd times, enums and paths; error
 * messages, bootstrap's shown parts and the files it writes wrapped).
 */
export async function loadWorld(options = {}) {
  const dir = options.dir ?? WORLD_DIR;
  const workspace = options.workspace ?? process.cwd();
  const now = options.now ?? (() => Date.now());
  const schedule = options.schedule ?? ((ms, fn) => {
    const timer = setTimeout(fn, ms);
    timer.unref?.();
    return () => clearTimeout(timer);
  });
  const timeScale = options.timeScale ?? 1;
  const scenario = options.scenario ?? (() => ({}));
  const hostility = createHostility();
  const modules = await importModules(dir);
  const owners = ownersOf(modules);

  const ctx = {
    workspace,
    now,
    schedule,
    timeScale,
    scenario,
    WorldError,
    currentUserId: () => currentUserId(workspace),
    userDir: (userId) => userDir(workspace, userId),
    /** One JSON document of a module for one user, kept in the user's folder. */
    userState(name, userId) {
      const file = path.join(userDir(workspace, userId), 'stand-in-world', `${name}.json`);
      return {
        file,
        exists: () => fs.existsSync(file),
        read: (fallback = null) => readJson(file, fallback),
        write: (value) => writeJson(file, value),
      };
    },
    call(action, input = {}) {
      const owner = owners.get(action);
      if (!owner) throw new WorldError('unknown_action', `the sample world does not answer ${action}`);
      return owner.handler(input, ctx);
    },
    has: (action) => owners.has(action),
    /** Runs every module's seed for this user (each decides whether it already ran). */
    seedUser(userId) {
      for (const mod of modules) if (typeof mod.seedUser === 'function') mod.seedUser(ctx, userId);
    },
  };

  return {
    modules: modules.map((m) => m.name),
    actions: [...owners.keys()].sort(),
    has: (action) => owners.has(action),
    // The reply boundary: with the scenario's "hostile": true every reply goes out in its worst shape, and its
    // "hostile_verbatim" ([action, key path] pairs) gives those places of the values read as they are their own.
    // An error's message goes out wrapped as well, its code as it is.
    handle(action, input = {}) {
      const s = scenario() ?? {};
      const how = {
        texts: s.hostile === true,
        verbatim: Array.isArray(s.hostile_verbatim) ? s.hostile_verbatim.filter(Array.isArray) : [],
        places: hostilePlaces(s),
      };
      // With bent ids the world's items are known by the bent ids it sent: what comes back is read without the bend.
      if (how.places) input = unbendIds(input);
      const failed = (e) => {
        if (how.places && e instanceof WorldError) e.message = hostility.wrapError(action, e.message);
        throw e;
      };
      let reply;
      try {
        reply = ctx.call(action, input);
      } catch (e) {
        failed(e);
      }
      if (!how.texts && how.verbatim.length === 0) return reply;
      return reply instanceof Promise
        ? reply.then((r) => hostility.wrap(action, r, how), failed)
        : hostility.wrap(action, reply, how);
    },
    seedUser: (userId) => ctx.seedUser(userId),
    ctx,
  };
}
