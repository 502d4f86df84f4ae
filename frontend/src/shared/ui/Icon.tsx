// One way to draw an icon: a glyph from the icon set at a size and a tone.
// An icon with a label is an image with that name; without one it is hidden
// from assistive technology (the control around it carries the name).
import type { LucideIcon } from 'lucide-react';

export type IconTone = 'inherit' | 'muted' | 'accent' | 'success' | 'warning' | 'danger';
const SIZE = { xs: 12, sm: 14, md: 16, lg: 20 } as const;

export function Icon({ icon: Glyph, size = 'md', tone = 'inherit', label, className, filled = false }: {
  icon: LucideIcon;
  /** Filled with its colour (a set mark, say), not only outlined. */
  filled?: boolean;
  size?: keyof typeof SIZE | number;
  tone?: IconTone;
  label?: string;
  className?: string;
}) {
  const px = typeof size === 'number' ? size : SIZE[size];
  return (
    <Glyph
      size={px} strokeWidth={2} fill={filled ? 'currentColor' : 'none'} className={`q-glyph${className ? ` ${className}` : ''}`} data-tone={tone === 'inherit' ? undefined : tone}
      focusable="false" {...(label ? { role: 'img', 'aria-label': label } : { 'aria-hidden': true })}
    />
  );
}
