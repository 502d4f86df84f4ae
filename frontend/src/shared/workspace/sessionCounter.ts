// One counter per store, moved on by boot, login and logout. Every async
// continuation of the store captures it before it waits and drops its update
// or event when the counter has moved on, so a reply of the previous session
// never lands in the next one.
export class SessionCounter {
  private value = 0;
  private ended = false;

  bump(): void {
    this.value += 1;
  }

  /** A check that stays true while no boot, login, logout or disposal has happened since. */
  capture(): () => boolean {
    const at = this.value;
    return () => !this.ended && this.value === at;
  }

  end(): void {
    this.ended = true;
  }
}
