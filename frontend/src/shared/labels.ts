// Words the page shows for a runtime's enum: its own word for a value it
// knows, and one neutral word for any other, so that an unknown value (or one
// that names a property every object has, like "constructor") never shows
// as it came.

/** The table's word for `value`, else `otherwise`. */
export function labelOf(table: Readonly<Record<string, string>>, value: unknown, otherwise: string): string {
  return typeof value === 'string' && Object.prototype.hasOwnProperty.call(table, value) ? table[value] : otherwise;
}
