// How a focused control shows that it holds the focus: the body of a function that returns { look, ringShows }.
// Used by the explorer's keyboard walk in the app (keyboard_walk.py) and by the browser tests of the keyboard
// (frontend/e2e/keyboard.e2e.ts).
//
// look(e): the rings an element shows now: the outline and the box shadows (those that paint: not transparent,
// not of zero size) of the element, its ::before and ::after, and its two nearest ancestors (a field's box that
// lights up while the field has the focus).
// ringShows(focused, unfocused): whether a control shows, focused, a ring it does not show unfocused.
const clear = (c) => !c || c === 'transparent' || /rgba\([^)]*,\s*0\)$/.test(c);
const ringOf = (s, pseudo) => {
  if (pseudo && (s.content === 'none' || s.content === 'normal')) return '';
  const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 && !clear(s.outlineColor)
    ? `o:${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor} ${s.outlineOffset}` : '';
  const shadows = !s.boxShadow || s.boxShadow === 'none' ? [] : s.boxShadow.split(/,(?![^(]*\))/).filter((x) => {
    const color = (x.match(/rgba?\([^)]*\)|transparent/) || [''])[0];
    const sizes = x.replace(color, '').trim().split(/\s+/).filter((v) => /px$/.test(v)).map(parseFloat);
    return !clear(color) && sizes.some((v) => v !== 0);
  });
  return outline + (shadows.length ? `|b:${shadows.join(',')}` : '');
};
const look = (e) => {
  const parts = [ringOf(getComputedStyle(e)), ringOf(getComputedStyle(e, '::before'), true), ringOf(getComputedStyle(e, '::after'), true)];
  let p = e.parentElement;
  for (let i = 0; i < 2 && p && p !== document.body; i++, p = p.parentElement) parts.push(ringOf(getComputedStyle(p)));
  return parts;
};
const ringShows = (focused, unfocused) => focused.some((f, i) => f && f !== unfocused[i]);
return { look, ringShows };
