// Fills in built-ins that older webviews lack; existing ones are left alone.
export function installPolyfills(): void {
  if (typeof (Object as { hasOwn?: unknown }).hasOwn !== 'function') {
    Object.defineProperty(Object, 'hasOwn', {
      configurable: true, writable: true,
      value(object: unknown, key: PropertyKey) {
        if (object === null || object === undefined) throw new TypeError('Cannot convert undefined or null to object');
        return Object.prototype.hasOwnProperty.call(Object(object), key);
      },
    });
  }
  const at = function (this: ArrayLike<unknown>, index: number) {
    const n = Math.trunc(index) || 0;
    const i = n < 0 ? this.length + n : n;
    return i < 0 || i >= this.length ? undefined : this[i];
  };
  for (const proto of [Array.prototype, String.prototype] as object[]) {
    if (typeof (proto as { at?: unknown }).at !== 'function') {
      Object.defineProperty(proto, 'at', { configurable: true, writable: true, value: at });
    }
  }
}
