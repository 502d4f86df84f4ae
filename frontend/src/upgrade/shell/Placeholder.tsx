// What an unfilled slot shows: its name, quietly.
export function Placeholder({ name }: { name: string }) {
  return <div className="u-placeholder" data-slot={name} data-testid={`slot-${name}`}>{name}</div>;
}

/** A slot component that shows its placeholder whatever it is given. */
export function placeholder(name: string) {
  const Slot = () => <Placeholder name={name} />;
  Slot.displayName = `Placeholder(${name})`;
  return Slot;
}
