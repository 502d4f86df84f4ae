// The current user's state document of a world module, seeded on first use.

/** The signed-in user's id, or the runtime's "not authenticated" error. */
export function requireUser(ctx) {
  const userId = ctx.currentUserId();
  if (!userId) throw new ctx.WorldError('not_authenticated', 'not authenticated');
  return userId;
}

/**
 * The current user's document `name`: seeded with seed(ctx, userId) when it is
 * missing or fails isValid. Returns {data, userId, save}.
 */
export function seededState(ctx, name, seed, isValid) {
  const userId = requireUser(ctx);
  const doc = ctx.userState(name, userId);
  let data = doc.read();
  if (!data || !isValid(data)) {
    data = seed(ctx, userId);
    doc.write(data);
  }
  return { data, userId, save: () => doc.write(data) };
}

/** Writes the seed for a user who has no document yet (the loader's login hook). */
export function seedOnce(ctx, name, userId, seed) {
  const doc = ctx.userState(name, userId);
  if (!doc.exists()) doc.write(seed(ctx, userId));
}
