#!/usr/bin/python3
"""Walks the app's states by itself at 820×560, where a fixed tour does not reach.

    explorer.py QUOR_EXECUTABLE OUTPUT_FOLDER ENTRY [--scenario JSON] [--checks MODULE] [--replay PATH] [--strict]

An entry (see ENTRIES) names a UI and some of its screens. For each screen
under each arrangement of the frame's panels (FRAMES) the explorer builds the
starting state, then opens from it, in the page's order, each tab, each
control that folds a part (aria-expanded), each control that opens a menu or
a pop-over (aria-haspopup) and the first row of each list that opens a sheet
or a detail (ROWS). It never presses a control named in CHANGING: it sends
the runtime reads only, and the mark-read that opening a notification or a
shared material makes. The stand-in runtime logs every action it receives
(QUOR_STAND_IN_LOG), and an action outside READS fails the entry.

After each state it closes back (Esc, or the control again) and compares the
starting state's landmarks; when they differ it builds the starting state
again. Every state is checked with the visual tour's page checks and with
EXTRA_CHECKS (a toast over a field or a dialog's text, a folded region wider
than a strip, a button label broken inside a word, a composer below the
window's edge) and LAYER_CHECKS (a scroll bar of the page showing through an
open dialog, sheet or drawer; the recording dock over the composer's field or
发送); light theme at every state, dark as well at every fifth. A
toast raised over the search palette (the action index unreadable for
星河零售) is measured once it shows, raised again up to three times if it left
before the check.

Each state prints with its path of clicks (a replayable list of tour steps),
in a fixed order. Findings in KNOWN are printed as known and do not fail the
entry. --scenario (or QUOR_EXPLORER_SCENARIO) is a JSON object the stand-in
runtime starts with, before sign-in (a sample world of another kind:
{"hostile": true});
--checks (or QUOR_EXPLORER_CHECKS) names a module whose PAGE_CHECKS (a script
returning a list of findings, or a function giving one) runs at every state as well, and whose
EXPLORER_KNOWN rows join KNOWN. --strict (or QUOR_HOSTILE_STRICT=1), with a
hostile scenario: the world's places read as they are turn hostile too and
hostile_checks adds its strict measures (see hostile_checks.py), and the walk
goes deeper: each row menu's items once an entry (but those in CHANGING or
DEEP_CHANGING), the dialogs behind 移动到分组, 新建分组 and 重命名 with a name
typed into them (OPENERS), the rows a fold shows, the padded (second) row of
each list, 个人热词 (STRICT_SCREENS), and a region fallen to its error boundary
retried. It takes about twice as long; the hostile CTest entries of the upgrade
UI run with it.
--replay (or
QUOR_EXPLORER_REPLAY) takes one printed path (its JSON list) in the entry's
UI and checks the state it reaches. --sizes (or QUOR_EXPLORER_SIZES=sizes) runs the size pass in place of the walk
(see SizePass): at each starting state the window grows to 1440×960 and
shrinks back, the state is built again at 1440×960 and shrunk, each checked,
and the regions keep one width at a size whichever size the state was built
at; --restarts (QUOR_EXPLORER_SIZES=restarts) restarts the app instead, once
per arrangement of the entry's first screen, at 1440×960 with the layout
stored at 820×560. --keyboard (or QUOR_EXPLORER_KEYBOARD=1) runs the keyboard walk (keyboard_walk.py) over its own entries
(keyboard_<ui>_<width>_<part>) in place of the walk. SIZE_SCREENS adds states of its own (the
recording dock dragged: a "drag:<selector>|dx,dy" step).
QUOR_EXPLORER_GRAB=all saves a picture
of every state (ENTRY-NNN-light.png, and ENTRY-NNN-dark.png where dark is
checked) in OUTPUT_FOLDER; otherwise a picture is saved where a check found
something.
Runs inside tests/harness/desktop-run.
"""

import fnmatch
import glob
import importlib
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import Screen  # noqa: E402
from recording_exit import RestartableSession  # noqa: E402
from recordings import pulse_server  # noqa: E402
from hostile_checks import hostile_scenario, strict  # noqa: E402
import keyboard_walk  # noqa: E402
from smoke import wait_until  # noqa: E402
from visual_tour import (ALL_CHECKS, CONVERSATION, DIALOG, SETTINGS, SHOWN, SPENT, Room, Tour, sign_in,  # noqa: E402
                         spent)

SIZE = (820, 560)

# Controls that change what the user has (send, delete, archive, record, sign out, install): never pressed.
CHANGING = ("发送", "删除", "归档", "标记完成", "完成", "提交", "确认", "退回", "关注", "已关注", "取消关注", "重命名",
            "开始录音", "现场录音", "暂停录音", "继续录音", "结束录音", "取消录音", "上传录音", "退出登录", "立即更新",
            "下载并安装", "新对话", "保存", "设为默认", "删除模板", "新建模板", "移动", "分享", "创建分享链接",
            "重新生成纪要", "停止", "清空", "同步", "立即同步", "上传", "添加", "恢复", "撤回", "通过", "驳回", "置顶", "取消置顶",
            "辣鸡回答", "好回答", "复制", "打开原件", "在文件夹中显示", "导出", "连接", "断开", "登录", "授权")
# ...and, where the strict hostile entries walk behind row menus and into dialogs, a dialog's confirm and menu items
# that change what the user has or hand a file to another program (回到对话: a recording's or an output's
# conversation, which the runtime may make anew).
DEEP_CHANGING = ("确定", "移出", "下载", "设为", "重新生成", "在文件管理器中打开", "在 文件管理器 中显示", "打开录音", "打开原始录音",
            "在此分组开始对话", "反馈意见", "回到对话")

# Controls that only open a dialog or a field, whatever CHANGING says of names that begin alike: pressed in the
# strict hostile entries, where the dialog's field gets a name typed (NAME). The dialog's own confirm stays unpressed.
OPENERS = ("移动到分组", "新建分组", "重命名", "重命名分组", "重命名会话", "添加到新的分组", "编辑会议标题")
NAME = "华东区周会"

# What the explorer may send: reads, and the mark-read that opening a notification or a shared material makes.
# An action that does several things is named with its op ("recordings-live-transcription:status").
READS = {
    "artifact-content", "business-flow-form", "business-flow-people", "business-flow-task", "business-flow-tasks",
    "business-flows", "business-materials", "document-share-creation-status", "entry-workspace", "events",
    "get-attribution", "get-user-profile-prompt", "home-brief-feed", "knowledge-folder-list-children",
    "knowledge-folder-status", "lark-auth-status", "list-action-items", "list-adjudications", "list-inbox-items",
    "list-notifications", "list-object-bookmarks", "list-session-groups", "list-session-trace-ids", "list-sessions",
    "list-skills", "object-workbench-directory", "object-workbench-read", "object-workbench-resolve",
    "operating-overview-bootstrap-status", "overview", "personal-token-usage", "project-api-overview-read",
    "recordings-hotwords", "recordings-live-transcription:status", "recordings-note-content",
    "recordings-origin-session-job", "recordings-snapshot", "recordings-templates", "recordings-transcript-content",
    "resolve-business-material-ref", "s2m-inbox", "search", "search-aggregate", "session", "setup-state",
    "users-by-ids", "validate-service-auth", "fetch-source", "recordings-live-transcription:snapshot",
    # The page's own sync schedule pulls the workspace down now and then, whatever is clicked.
    "brain-sync-now",
    # Opening a notification or a shared material marks it read; the start page's work panel (and the classic
    # home) marks the inbox of materials shared with the user seen once it shows it, which on a busy machine
    # arrives after the starting state was built.
    "mark-notification-read", "mark-inbox-item-read", "s2m-inbox-seen",
}
# Lines of recorded audio are no request.
NO_REQUEST = {"recording-pcm"}

# The first row of each list that opens a sheet or a detail.
ROWS = (".q-todo-rows .q-todo-row .q-link", ".u-materials-list .u-material-main", "[data-testid=library-row]",
        ".q-output-row .q-output-main", ".q-rec-template-list li[data-key] button", ".q-inbox-row",
        "[data-testid=s2m-section] .q-wp-row button", ".c-inbox-open", ".q-radar-row .q-radar-head",
        ".q-object-choices button", ".u-search-rows button", ".c-rec-list .c-rec-open", ".c-radar-row > button")
# Named controls that open a part or a sheet (a list's manager, a material's detail).
NAMED = ("纪要模板", "管理纪要模板", "热词", "个人热词", "管理", "材料详情", "全部待办")

# What a key's index counts: the controls a press can reach in the open layer (the key is name#index among those
# of one name).
PRESSABLE = r"""
// In the hostile entries (window.explorerDeep) a row's menu shown only while the row is pointed at counts as shown.
const ROW_OF = 'li, [role=row], [role=listitem], .u-row, .c-session, .c-group-row';
const reachable = (e) => visible(e) || (!!window.explorerDeep && e.matches('[aria-haspopup]') && !!e.closest(ROW_OF)
  && e.getBoundingClientRect().width > 0 && getComputedStyle(e).display !== 'none' && visible(e.closest(ROW_OF)));
const pressable = (layer) => [...layer.querySelectorAll('[role=tab], [aria-haspopup], button, summary, [role=button], .q-link, .u-material-main, [data-testid=library-row], .q-output-main, .q-inbox-row, .c-inbox-open, .q-radar-head, .c-radar-row > button')]
  .filter((e) => reachable(e) && !e.closest('[inert], [role=menu]'));
"""

# The candidates to open, in the page's order: [key, kind] (the key finds the control again). A control that each
# row of a list repeats (a row's menu) is taken in the first row only.
CANDIDATES = SHOWN + PRESSABLE + r"""
const [rows, named, changing, frame, panels, openers, padded] = arguments;
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
const out = [];
const taken = new Set();
const layer = [...document.querySelectorAll('[role=dialog][aria-modal=true], .q-modal')].filter(visible).pop() || document.body;
const add = (e, kind) => {
  if (taken.has(e) || !reachable(e) || e.disabled || e.closest('[inert], [role=menu], [aria-hidden=true]') || !layer.contains(e)) return;
  const n = name(e);
  // A tab only chooses what shows (the materials panel's 分享 category is no share).
  if (!n || (kind !== 'tab' && !openers.includes(n) && changing.some((c) => n === c || n.startsWith(c)))) return;
  taken.add(e);
  out.push([e, kind]);
};
const all = [...layer.querySelectorAll('*')];
for (const e of all) {
  if (e.matches('[role=tab]') && e.getAttribute('aria-selected') !== 'true') add(e, 'tab');
  else if (e.matches('[aria-haspopup]:not([aria-haspopup=false])')) add(e, 'popup');
  else if (e.matches('button[aria-expanded], summary, [role=button][aria-expanded]')) add(e, 'toggle');
  else if (e.matches('button, [role=button]') && named.includes(name(e))) add(e, 'named');
  else if (e.matches('button') && /^收起.{1,8}栏$/.test(name(e)) && !frame.includes(name(e))) add(e, 'fold');
}
// The first row of each list; in the hostile world its second, the item the world pads and spoils.
for (const css of rows) {
  const shown = [...layer.querySelectorAll(css)].filter(visible);
  const row = (padded && shown[1]) || shown[0];
  if (row) add(row, 'row');
}
out.sort((a, b) => (a[0].compareDocumentPosition(b[0]) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
const reach = pressable(layer);
const rowOf = (e) => e.closest('li, tr, [role=row], [role=listitem], [data-testid=library-row]' + (padded ? ', .u-row, .c-session, .c-group-row' : ''));
const firstRow = new Map();
return out.filter(([e]) => {
  const row = rowOf(e);
  if (!row || !row.parentElement) return true;
  const at = `${name(e)}\u0000`;
  const lists = firstRow.get(row.parentElement) || new Map();
  firstRow.set(row.parentElement, lists);
  if (lists.has(at) && lists.get(at) !== row) return false;
  lists.set(at, row);
  return true;
}).map(([e, kind]) => {
  const n = name(e);
  const i = reach.filter((x) => name(x) === n).indexOf(e);
  const panel = e.closest(panels);
  return [`${n}#${i}`, kind, panel ? panels.split(', ').find((css) => panel.matches(css)) : null];
});
"""

# Clicks the candidate with a key from CANDIDATES (name#index among those named alike).
PRESS = SHOWN + PRESSABLE + r"""
const [key] = arguments;
const at = key.lastIndexOf('#');
const want = key.slice(0, at), index = Number(key.slice(at + 1));
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
const layer = [...document.querySelectorAll('[role=dialog][aria-modal=true], .q-modal')].filter(visible).pop() || document.body;
const found = pressable(layer).filter((e) => name(e) === want);
const e = found[index];
if (!e) return false;
// A tab's way back: the tab selected beside it before.
const back = e.matches('[role=tab]') ? e.closest('[role=tablist]')?.querySelector('[role=tab][aria-selected=true]') : null;
window.explorerBack = back ? [back, name(back)] : null;
e.scrollIntoView({ block: 'nearest' });
e.focus?.();
e.click();
// Kept for closing back: a toggle's name may change once it has opened (a row that shows its detail).
window.explorerPressed = e;
return true;
"""

# The items of the menu open last, that the walk may press (not disabled, not changing but for the openers).
MENU_ITEMS = SHOWN + r"""
const [changing, openers] = arguments;
const menu = [...document.querySelectorAll('[role=menu]')].filter(visible).pop();
if (!menu) return [];
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
return [...menu.querySelectorAll('[role=menuitem], [role=menuitemradio], [role=menuitemcheckbox]')]
  .filter((e) => visible(e) && !e.disabled && e.getAttribute('aria-disabled') !== 'true')
  .map(name).filter((n) => n && (openers.includes(n) || !changing.some((c) => n === c || n.startsWith(c))));
"""

# Presses the item of that name in the menu open last.
MENU_PRESS = SHOWN + r"""
const [want] = arguments;
const menu = [...document.querySelectorAll('[role=menu]')].filter(visible).pop();
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
const e = menu && [...menu.querySelectorAll('[role=menuitem], [role=menuitemradio], [role=menuitemcheckbox]')].find((x) => visible(x) && name(x) === want);
if (!e) return false;
e.focus?.();
e.click();
return true;
"""

# The topmost open dialog's controls that only open a field (OPENERS), by name.
DIALOG_OPENERS = SHOWN + r"""
const [openers] = arguments;
const dialog = [...document.querySelectorAll('[role=dialog], .q-modal')].filter(visible).pop();
if (!dialog) return [];
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
return [...dialog.querySelectorAll('button')].filter((e) => visible(e) && !e.disabled && openers.includes(name(e))).map(name);
"""

# Focuses the field of the topmost open dialog that asks for a name (its focused field, else its first text field).
DIALOG_FIELD = SHOWN + r"""
const dialog = [...document.querySelectorAll('[role=dialog], .q-modal')].filter(visible).pop();
if (!dialog) return false;
const fields = [...dialog.querySelectorAll('input:not([type]), input[type=text], textarea')].filter((e) => visible(e) && !e.readOnly && !e.disabled);
const e = fields.find((f) => f === document.activeElement) || fields[0];
if (!e) return false;
e.focus();
return true;
"""

# Presses 重试 in every region fallen to its error boundary; whether there was one.
RETRY_FALLEN = """
const fallen = [...document.querySelectorAll('[data-testid=slot-error]')];
for (const e of fallen) [...e.querySelectorAll('button')].find((b) => (b.textContent || '').trim() === '重试')?.click();
return fallen.length > 0;
"""

# Presses the control pressed last again, if it is still there: a toggle closes back.
PRESS_AGAIN = "const e = window.explorerPressed; if (!e || !e.isConnected) return false; e.click(); return true;"

# Selects again the tab that was selected before the last press (found by its name when it was drawn anew).
TAB_BACK = SHOWN + r"""
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\s+/g, ' ').slice(0, 30);
if (!window.explorerBack) return false;
const [tab, was] = window.explorerBack;
const e = tab.isConnected ? tab : [...document.querySelectorAll('[role=tab]')].find((t) => visible(t) && name(t) === was);
if (!e) return false;
// A tab is chosen as it takes the focus (as the press chose it), not by a click alone.
e.focus();
e.click();
return true;
"""

# What a starting state is recognised by: open layers, the frame's panels, the selected tabs and the screen.
LANDMARKS = SHOWN + r"""
const name = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 20);
const pick = (css) => [...document.querySelectorAll(css)].filter(visible).map(name).join('|');
return JSON.stringify({
  layers: [...document.querySelectorAll('[role=dialog], .q-modal, [role=menu], .q-popover, .q-preview-sheet, .q-toast')].filter(visible).length,
  panels: [...document.querySelectorAll('[data-testid=work-panel], [data-testid=materials-panel], [data-testid=rail], .u-objects-directory, .c-sidebar, .c-right, .q-todo-side')]
    .filter(visible).map((e) => `${e.className}`.split(' ')[0] + ':' + Math.round(e.getBoundingClientRect().width / 8)).join(','),
  tabs: pick('[role=tab][aria-selected=true]'),
  expanded: [...document.querySelectorAll('[aria-expanded=true]')].filter(visible).length,
  title: pick('[data-testid=conversation-title], .u-objects-crumb, h1'),
});
"""

# Checks the tour does not make, at every state.
EXTRA_CHECKS = SHOWN + r"""
const out = [];
const meet = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) >= 4 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) >= 4;

// A toast or notice laid over the page never covers a field or the text of an open dialog.
const notices = [...document.querySelectorAll('.q-toast, [role=status], [role=alert]')].filter((e) => visible(e)
  && ['fixed', 'absolute'].includes(getComputedStyle(e).position) && (e.textContent || '').trim());
if (notices.length) {
  const fields = [...document.querySelectorAll('input:not([type=hidden], [type=checkbox], [type=radio]), textarea, select')].filter(visible);
  const texts = [];
  for (const d of [...document.querySelectorAll('[role=dialog], .q-modal')].filter(visible)) {
    const w = document.createTreeWalker(d, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      if (!n.data.trim() || !n.parentElement || !visible(n.parentElement)) continue;
      const range = document.createRange();
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) texts.push([n.parentElement, r]);
    }
  }
  for (const t of notices) {
    const tr = t.getBoundingClientRect();
    const field = fields.find((f) => !t.contains(f) && meet(tr, f.getBoundingClientRect()));
    if (field) { out.push(`notice covers a field: ${label(t)} over ${label(field)}`); continue; }
    const text = texts.find(([e, r]) => !t.contains(e) && !e.contains(t) && meet(tr, r));
    if (text) out.push(`notice covers a dialog's text: ${label(t)} over ${label(text[0])}`);
  }
}

// A folded region keeps a strip with its unfold control: 56 px at most.
const unfolds = [...document.querySelectorAll('[aria-expanded=false][aria-controls], button')].filter((b) => visible(b)
  && (b.matches('[aria-expanded=false][aria-controls]') || /^展开.{0,8}(栏|分类)$/.test((b.getAttribute('aria-label') || b.textContent || '').trim())));
for (const b of unfolds) {
  const region = (b.getAttribute('aria-controls') && document.getElementById(b.getAttribute('aria-controls')))
    || b.closest('aside, nav, [role=complementary], [data-open]');
  if (!region || !visible(region) || region.getBoundingClientRect().height < innerHeight * 0.4) continue;
  const w = region.getBoundingClientRect().width;
  if (w > 56.5) out.push(`folded region ${Math.round(w)} px wide: ${label(region)} (${label(b)})`);
}

// A button's label never breaks inside a word (a word: a run without spaces of at most twelve characters).
for (const b of document.querySelectorAll('button, [role=button], [role=tab]')) {
  if (!visible(b) || b.closest('[inert]') || [...(b.textContent || '').trim()].length > 20) continue; // a card's sentences may wrap
  const w = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
  let broken = null;
  for (let n = w.nextNode(); n && !broken; n = w.nextNode()) {
    if ([...n.data.trim()].length > 16) continue; // a row's sentence, not a label
    const re = /[^\s，。、：；！？（）·]+/g;
    for (let m = re.exec(n.data); m && !broken; m = re.exec(n.data)) {
      if ([...m[0]].length < 2 || [...m[0]].length > 12) continue;
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (tops.size > 1) broken = m[0];
    }
  }
  if (broken) out.push(`button label broken inside a word: ${label(b)} ("${broken}")`);
}

// A screen with a composer shows its field inside the window without scrolling.
for (const f of document.querySelectorAll('[data-testid=composer-box] textarea')) {
  if (!visible(f) || f.closest('.q-detail-composer, [inert]')) continue;
  let scrolled = 0;
  for (let p = f.parentElement; p; p = p.parentElement) scrolled += p.scrollTop || 0;
  const r = f.getBoundingClientRect();
  const top = r.top + scrolled;
  if (top < 0 || top + Math.min(r.height, 24) > innerHeight) out.push(`composer field out of the window: ${label(f)} (top ${Math.round(top)} of ${innerHeight} px unscrolled)`);
}
return out;
"""

# What lies over what (layer_checks.js, shared with the browser tests): no scroll bar of the page shows through an
# open dialog, sheet or drawer (read from the scrollers' boxes against the layer's); the recording dock never covers
# the composer's field or 发送.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "layer_checks.js"), encoding="utf-8") as _f:
    LAYER_CHECKS = _f.read()

ESC = "ESC"

# Presses the first element matching a selector at its middle, moves the pointer by (dx, dy) in four steps and lets
# go, as a user's drag: the page hears mousedown on the element and the moves and the release on the window.
DRAG = SHOWN + r"""
const [css, dx, dy] = arguments;
const e = [...document.querySelectorAll(css)].find(visible);
if (!e) return false;
const r = e.getBoundingClientRect();
const x = r.left + r.width / 2, y = r.top + r.height / 2;
const at = (type, target, i) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, button: 0, buttons: type === 'mouseup' ? 0 : 1, clientX: x + dx * i / 4, clientY: y + dy * i / 4 }));
at('mousedown', e, 0);
for (let i = 1; i <= 4; i++) at('mousemove', window, i);
at('mouseup', window, 4);
return true;
"""

# The side panels: what they show is much the same beside every screen, so a control in one is opened once an
# entry under each arrangement (the first screen that shows it), not again beside every screen.
PANELS = "[data-testid=rail], [data-testid=work-panel], [data-testid=materials-panel], .c-sidebar, .c-right"

# The frame's own fold controls: the arrangements below use them, the walk from a state does not.
FRAME_FOLDS = ("收起侧栏", "收起驾驶舱", "收起经营本体栏")

# The arrangements of the frame's panels, each from a plain frame (FRAME_RESET) onwards.
FRAME_RESET = {
    # The folded rail has no materials entry to close the materials panel with: the rail unfolds first.
    "upgrade": ["opt:收起驾驶舱", "opt:展开侧栏", "opt-css:[data-testid=materials-entry].u-active", "opt:收起经营本体栏"],
    "classic": ["opt-css:.c-float-left", "opt-css:.c-float-right"],
}
FRAMES = {
    "upgrade": [
        ("plain", []),
        ("work", ["展开驾驶舱", "wait:[data-testid=work-panel]"]),
        # The materials screens have the materials panel open already, in place of the work panel.
        ("materials", ["opt-css:[data-testid=materials-entry]:not(.u-active)"]),
        ("rail-folded", ["收起侧栏"]),
        ("rail-unfolded", ["opt:展开驾驶舱", "收起侧栏", "展开侧栏"]),
        ("directory", ["展开经营本体栏"]),
    ],
    "classic": [
        ("both", []),
        ("sidebar-folded", ["收起侧栏"]),
        ("cockpit-folded", ["收起驾驶舱"]),
        ("both-folded", ["收起侧栏", "收起驾驶舱"]),
        ("sidebar-unfolded", ["收起侧栏", "css:.c-float-left"]),
    ],
}

# Screens: (name, steps, main region, frames it is seen under, whether it is a layer over the frame (the
# arrangement comes first), actions its own steps send besides reads).
# `panels`: the side panels (of PANELS) whose controls the walk opens from this screen too. They show much the
# same beside every screen: the screens that own what a panel shows walk it. `centre`: whether the walk opens the
# controls outside the side panels (false where the centre is another screen's: the materials panel's screens
# stand beside the start page).
Screen_ = lambda name, steps, main, frames=None, layer=False, sends=(), panels=(), centre=True: (name, steps, main, frames, layer, sends, panels, centre)  # noqa: E731
RAIL, WORK, MATERIALS, SIDEBAR, COCKPIT = PANELS.split(", ")
UPGRADE_ALL = ("plain", "work", "materials", "rail-folded", "rail-unfolded")
OBJECTS = UPGRADE_ALL + ("directory",)
SCREENS = {
    "upgrade": [
        Screen_("start", ["css:.u-brand"], ".q-radar", UPGRADE_ALL, panels=(RAIL, WORK)),
        Screen_("conversation", ["opt-css:.u-group-toggle[aria-expanded=false]", "opt-css:.u-group-toggle[aria-expanded=false]", "远航物流续约报价策略", "title:远航物流续约报价策略"],
                CONVERSATION, UPGRADE_ALL, panels=(WORK,)),
        Screen_("todo", ["待办", "wait:.q-todo-rows"], ".q-todo-rows", UPGRADE_ALL),
        # The notifications, one opened in its row (the reply that marks it read takes its place), and a flow the
        # sales owner returned, with its values, who returned it and why.
        Screen_("todo-notifications", ["待办", "wait:.q-todo-rows", "css:[data-source=notifications]", "wait:.q-todo-note"], ".q-todo-rows", ("plain", "work")),
        Screen_("flow-returned", ["待办", "wait:.q-todo-rows", "css:[data-source=flows]", "失败", "open:[data-key=flow_107] .q-link|[data-testid=flow-task] .q-flow-fields"],
                ".u-flow-centre", ("plain", "work")),
        Screen_("customer", ["经营本体", "wait:.u-objects-centre"], ".u-objects-centre", OBJECTS),
        Screen_("opportunity", ["经营本体", "opt:展开经营本体栏", "css:.u-objects-row[data-key^=opportunity] .u-objects-name",
                                "wait:.q-object-page[data-object^=opportunity]", "opt:收起经营本体栏"], ".u-objects-centre", OBJECTS),
        # A material's row opens its conversation in the centre: the start page comes first. The panel keeps the
        # category chosen last: the list's own is chosen again.
        Screen_("materials", ["css:.u-brand", "经营材料", "css:.u-materials-categories [data-key=output]", "wait:.u-materials-list"], ".u-materials-list", ("materials", "rail-folded", "rail-unfolded"),
                panels=(MATERIALS,), centre=False),
        Screen_("recordings", ["css:.u-brand", "经营材料", "css:.u-materials-categories [data-key=recording]", "wait:[data-testid=library-row]"],
                "[data-testid=library-rows]", ("materials", "rail-folded", "rail-unfolded"), panels=(MATERIALS,), centre=False),
        # The template manager with a template chosen: its list and its editor side by side in the panel.
        Screen_("templates", ["css:.u-brand", "经营材料", "css:.u-materials-categories [data-key=recording]", "wait:[data-testid=library-row]",
                              "opt-css:.u-rec-library-fold[aria-expanded=false]", "纪要模板",
                              "css:.q-rec-template-list li[data-key] button", "wait:.q-rec-template-editor textarea"],
                ".q-rec-templates-body", ("materials", "rail-folded", "rail-unfolded"), panels=(MATERIALS,), centre=False),
        # The personal hot words' editor over the library.
        Screen_("hotwords", ["css:.u-brand", "经营材料", "css:.u-materials-categories [data-key=recording]", "wait:[data-testid=library-row]",
                             "opt-css:.u-rec-library-fold[aria-expanded=false]", "个人热词", "wait:[role=dialog]"],
                DIALOG, ("materials",), layer=True),
        Screen_("recording", ["once:css:.u-brand", "once:录音", "once:现场录音", "wait:[data-testid=recording-card]"], CONVERSATION, UPGRADE_ALL,
                # The live transcript of the recording it starts begins a moment later.
                sends=("recordings-live-transcription:start",)),
        Screen_("settings", ["账户", "设置", "wait:[role=dialog] .q-modal-body"], SETTINGS, UPGRADE_ALL, layer=True),
        # An answer's share link, created: what the runtime's reply puts in the dialog.
        Screen_("share", ["css:.u-brand", "opt-css:.u-group-toggle[aria-expanded=false]", "华东区第50周周报", "title:华东区第50周周报", "wait:.q-answer-body",
                          "分享链接", "创建链接", "wait:[data-testid=share-result]"], DIALOG, ("plain", "work"), layer=True,
                sends=("create-answer-document-share",)),
    ],
    "classic": [
        Screen_("home", ["scenario:home_radar=", "新对话", "focus:.c-radar"], ".c-radar", panels=(SIDEBAR, COCKPIT)),
        # An attention item's detail page (an item that opens no object), its title the longest the runtime sends.
        Screen_("attention-detail", ["scenario:home_radar=", "新对话", "focus:.c-radar", "css:.c-radar-row[data-key=att_xinghe_acceptance] > button",
                                     "wait:[data-testid=attention-detail]"], "[data-testid=attention-detail]", ("both", "cockpit-folded")),
        Screen_("intent-home", ["scenario:home_radar=absent", "新对话", "focus:[data-testid=intent-home] .c-intent-card"], "[data-testid=intent-home]"),
        Screen_("conversation", ["css:.c-session-open", "wait:.q-conversation-scroll"], CONVERSATION, panels=(COCKPIT,)),
        Screen_("cockpit-inbox", ["新对话", "材料收件箱"], ".c-centre"),
        # An entry's pending to-dos, all of them, in their dialog.
        Screen_("all-todos", ["css:[data-testid=overview-panel] .c-entry", "wait:[data-testid=right-panel][data-mode=entry]", "全部待办", "wait:[role=dialog] li"], DIALOG, ("both",), layer=True),
        Screen_("workbench", ["css:.c-search input", "type:远航", "查看「远航」的全部聚合", "wait:[data-testid=workbench]"], "[data-testid=workbench]"),
        # The page keeps what it showed last (a recording's minutes, the template manager): back to its list first.
        Screen_("recordings", ["会议纪要", "wait:[data-testid=recordings-page]", "opt:返回列表"], ".c-rec-list"),
        Screen_("templates", ["会议纪要", "wait:[data-testid=recordings-page]", "opt:返回列表", "管理纪要模板", "css:.q-rec-template-list li[data-key] button", "wait:.q-rec-template-editor textarea"],
                ".q-rec-templates-body"),
        # The personal hot words' editor over the recordings page.
        Screen_("hotwords", ["会议纪要", "wait:[data-testid=recordings-page]", "opt:返回列表", "个人热词", "wait:[role=dialog]"], DIALOG, ("both",), layer=True),
        # 设置 lives in the sidebar: with the sidebar folded there is no way to it.
        Screen_("settings", ["设置", "wait:[role=dialog] .q-modal-body"], SETTINGS, ("both", "cockpit-folded"), layer=True),
    ],
}

# Entries: a UI and some of its screens, each run in an app of its own (so that they run side by side).
# STRICT_SCREENS are walked in the strict hostile entries only.
STRICT_SCREENS = ("hotwords",)
ENTRIES = {
    "upgrade_start": ("upgrade", ["start", "settings"]),
    "upgrade_conversation": ("upgrade", ["conversation", "recording", "share"]),
    "upgrade_todo": ("upgrade", ["todo", "todo-notifications", "flow-returned"]),
    "upgrade_objects": ("upgrade", ["customer", "opportunity"]),
    "upgrade_materials": ("upgrade", ["materials", "recordings", "templates", "hotwords"]),
    # The intent home comes last: the radar it takes away does not come back at once.
    "classic_home": ("classic", ["home", "attention-detail", "cockpit-inbox", "intent-home"]),
    "classic_conversation": ("classic", ["conversation", "all-todos", "workbench", "settings"]),
    "classic_recordings": ("classic", ["recordings", "templates"]),
}
# --keyboard: the keyboard walk (keyboard_walk.py) over its own entries' starting states.
ENTRIES.update(keyboard_walk.ENTRIES)

# Findings a state shows on purpose: (state pattern, start of the finding, reason).
EXCEPTIONS = [
    # In a low window the recordings library folds its device, templates, hot words and note under one head; unfolded
    # on the user's word they take their room, and folding them gives it back to the list.
    ("upgrade/recordings/* > 录音卡、模板与热词#*", "main region", "the heads the user unfolded take their room in a low window"),
    # The classic 会议纪要 page folds its help behind 说明 in a low window; unfolded on the user's word it takes its room.
    ("classic/recordings/* > 说明#*", "main region", "the help the user unfolded takes its room in a low window"),
    # A to-do's title is its own sentence, not a control's label: in the 360 px centre it wraps, balanced.
    ("upgrade/todo/*", "label broken across lines: button.q-link \"打开关联对话：", "a to-do's title is a sentence and wraps, balanced, in the narrow centre"),
    # The same sentence in the work panel's and the cockpit's rows (both UIs), where a title that opens its conversation wraps as the others do.
    ("*", "label broken across lines: button.q-link.q-wp-title \"打开待办关联对话：", "a to-do's title is a sentence and wraps, balanced, as every to-do row's does"),
]

# Faults seen and not mended yet, one row a fault: (state pattern "ui/screen/frame[ > key]", the starts of the
# findings it makes, the fault). A row goes when its fault is fixed.
KNOWN = []

ACCOUNTS = {"classic": "someone@glimhaven.test", "upgrade": "quor-preview@glimhaven.test"}


def matches(patterns, state, finding):
    """The first row whose state pattern takes `state` and one of whose finding starts begins `finding`."""
    starts = lambda row: row[1] if isinstance(row[1], tuple) else (row[1],)  # noqa: E731
    return next((row for row in patterns if fnmatch.fnmatchcase(state, row[0]) and finding.startswith(starts(row))), None)


class Explorer:
    def __init__(self, app, tour, entry, extra_checks):
        self.app, self.tour, self.entry, self.extra = app, tour, entry, extra_checks
        self.ui = ENTRIES[entry][0]
        self.count = 0
        self.failures = []
        self.log_at = {}
        self.walked = set()
        self.built = set()
        self.allowed_sends = set()
        # The strict hostile entries walk behind menus and into dialogs as well (see walk_menu); a row menu once an
        # entry.
        self.deep = False
        self.menus_walked = set()
        # QUOR_EXPLORER_GRAB=all: a picture at every state, light, and dark where dark is checked (for a review of
        # every arrangement); otherwise only where a check found something.
        self.grab_all = os.environ.get("QUOR_EXPLORER_GRAB") == "all"

    def changing(self):
        """The names never pressed: CHANGING, and DEEP_CHANGING where the walk goes behind menus."""
        return list(CHANGING) + (list(DEEP_CHANGING) if self.deep else [])

    # --- the runtime's log

    def received(self):
        """The actions the stand-in received since the last call."""
        actions = []
        with spent("runtime log"):
            found = glob.glob(os.path.join(self.app.home, "**", "stand-in-received.log"), recursive=True)
        for path in found:
            with open(path, "rb") as f:
                f.seek(self.log_at.get(path, 0))
                data = f.read()
            end = data.rfind(b"\n") + 1
            self.log_at[path] = self.log_at.get(path, 0) + end
            for line in data[:end].splitlines():
                try:
                    request = json.loads(line)
                except ValueError:
                    continue
                if isinstance(request, dict) and isinstance(request.get("action"), str) and request["action"] not in NO_REQUEST:
                    op = (request.get("input") or {}).get("op") if isinstance(request.get("input"), dict) else None
                    actions.append(f"{request['action']}:{op}" if isinstance(op, str) else request["action"])
        return actions

    def check_sends(self, state):
        wrong = sorted({a for a in self.received() if a not in READS and a not in self.allowed_sends})
        self.app.check(not wrong, f"{state}: only reads sent ({', '.join(wrong) or 'none other'})")

    # --- steps

    def act(self, step):
        if step.startswith("press:"):
            return bool(self.app.execute(PRESS, step[6:]))
        if step.startswith("menu:"):
            # An item of the menu open last.
            return self.tour.retry(lambda: self.app.execute(MENU_PRESS, step[5:]))
        if step.startswith("dialog:"):
            # A control of the topmost dialog that opens a field.
            return self.tour.retry(lambda: self.app.execute(PRESS, step[7:] + "#0"))
        if step.startswith("name:"):
            # A name typed where the topmost dialog asks for one.
            if not self.tour.retry(lambda: self.app.execute(DIALOG_FIELD)):
                return False
            return self.tour.act("type:" + step[5:])
        if step.startswith("scenario:"):
            key, _, value = step[9:].partition("=")
            write_scenario(self.app.home, {key: value} if value else {})
            return True
        if step.startswith("drag:"):
            # Held by the middle of the element and moved by the pointer ("drag:<selector>|<dx>,<dy>").
            css, _, by = step[5:].partition("|")
            dx, dy = (float(v) for v in by.split(","))
            dragged = self.tour.retry(lambda: self.app.execute(DRAG, css, dx, dy))
            self.tour.quiet(150, 3000, painted=False)
            return dragged
        if step.startswith("focus:"):
            # The page reads some lists again when the window gets the focus.
            css = step[6:]
            return self.tour.retry(lambda: self.tour.has(css) or self.app.execute(
                "window.dispatchEvent(new Event('focus')); return false;"), timeout=60)
        return self.tour.act(step)

    def run(self, steps):
        """Takes the steps up to the first that finds nothing to act on; the steps not taken."""
        for i, step in enumerate(steps):
            began = time.monotonic()
            taken = self.act(step)
            took = time.monotonic() - began
            if took > 3:
                print(f"     slow step ({took:.1f} s): {step}", flush=True)
            if not taken:
                return steps[i:]
        return []

    def landmarks(self):
        return self.app.execute(LANDMARKS)

    # --- checks

    def check(self, state, path, main, layered):
        self.count += 1
        self.tour.quiet(250, 4000)
        self.tour.keep_focus()
        print(f"state {self.count}: {state}\n     path: {json.dumps(path, ensure_ascii=False)}", flush=True)
        findings = self.findings(main, layered)
        if self.grab_all:
            self.grab("light")
        if self.count % 5 == 0:
            self.app.execute("document.documentElement.dataset.theme = 'dark'; return true;")
            self.tour.quiet(100, 3000)
            findings += [f"dark: {f}" for f in self.findings(main, layered)]
            if self.grab_all:
                self.grab("dark")
            self.app.execute("document.documentElement.dataset.theme = 'light'; return true;")
            self.tour.quiet(100, 3000)
        if findings and not self.grab_all:
            self.grab()
        self.report(state, findings)
        if self.deep and self.app.execute(RETRY_FALLEN):
            # A region fallen to its error boundary is tried again, so that the walk goes on beside it.
            print("     retried a region fallen to its error boundary", flush=True)
            self.tour.quiet(250, 4000, painted=False)

    def grab(self, theme=None):
        """A picture of the window, named with the entry and the state's number (and the theme, when every state is grabbed)."""
        w, h = self.tour.size
        with spent("grab"):
            self.tour.screen.grab(os.path.join(self.tour.out, f"{self.entry}-{self.count:03d}{'-' + theme if theme else ''}.png"), w, h)

    def findings(self, main, layered):
        def look():
            with spent("checks"):
                found = self.app.execute(ALL_CHECKS, None if layered else main, 0.3, []) or []
                found += self.app.execute(EXTRA_CHECKS) or []
                found += self.app.execute(LAYER_CHECKS) or []
                for script in self.extra:
                    found += self.app.execute(script) or []
            return found
        # Read twice when something shows: a finding that goes away was the page still settling.
        return self.tour.settled(look, tries=2)

    def report(self, state, findings):
        new = []
        for f in dict.fromkeys(findings):
            plain = f[6:] if f.startswith("dark: ") else f
            exception = matches(EXCEPTIONS, state, plain)
            fault = matches(KNOWN, state, plain)
            if fault:
                print(f"     known ({fault[2]}): {f}", flush=True)
            elif exception:
                print(f"     allowed ({exception[2]}): {f}", flush=True)
            else:
                print(f"     {f}", flush=True)
                new.append(f)
        self.app.check(not new, f"{state}: page checks ({len(new)} finding(s))")

    # --- the walk

    def start(self, screen, frame):
        """Builds a starting state: the steps, in the order they are taken."""
        name, steps, _main, _frames, layer, _sends, _panels, _centre = screen
        arrange = dict(FRAMES[self.ui])[frame]
        # Steps marked "once:" start something that then runs on (a recording): taken the first time only.
        steps = [s[5:] if s.startswith("once:") else s for s in steps if not s.startswith("once:") or name not in self.built]
        self.built.add(name)
        return [ESC, ESC] + FRAME_RESET[self.ui] + (arrange + steps if layer else steps + arrange)

    def explore(self, screen, frame):
        name, _steps, main, _frames, layer, sends, panels, centre = screen
        self.allowed_sends = set(sends)
        base = f"{self.ui}/{name}/{frame}"
        path = self.start(screen, frame)
        began = time.monotonic()
        missing = self.run(path)
        print(f"     built {base} in {time.monotonic() - began:.1f} s", flush=True)
        self.app.check(not missing, f"{base}: reached ({missing or 'all steps'})")
        if missing:
            return
        self.received()  # building the state may send what its screen needs
        self.check(base, path, main, False)
        home = self.landmarks()
        layers = self.layers()
        openers = list(OPENERS) if self.deep else []
        self.app.execute(f"window.explorerDeep = {'true' if self.deep else 'false'}; return true;")
        named = list(NAMED) + (["新建分组"] if self.deep else [])
        candidates = self.app.execute(CANDIDATES, list(ROWS), named, self.changing(), list(FRAME_FOLDS), PANELS, openers, self.deep) or []
        keys = {c[0] for c in candidates}
        for key, kind, in_panel in candidates:
            state = f"{base} > {key}"
            if in_panel:
                if in_panel not in panels or (frame, key) in self.walked:
                    continue
                self.walked.add((frame, key))
            elif not centre:
                continue
            began = time.monotonic()
            pressed = self.app.execute(PRESS, key)
            if not pressed:
                print(f"     gone before it was pressed: {key}", flush=True)
                continue
            # The screen's main region keeps its share unless a layer lies over it or the click went elsewhere.
            self.check(state, path + [f"press:{key}"], main, self.layered() or not self.tour.has(main))
            self.check_sends(state)
            if self.deep:
                # The hostile entries go on behind a menu's items and into the dialogs they open.
                if kind == "popup" and key.rsplit("#", 1)[0] not in self.menus_walked:
                    # A menu's items once an entry: they are the same beside every arrangement.
                    self.menus_walked.add(key.rsplit("#", 1)[0])
                    self.walk_menu(state, path + [f"press:{key}"], key, main, layers)
                elif key.rsplit("#", 1)[0] in OPENERS:
                    self.walk_dialog(state, path + [f"press:{key}"], main)
                elif kind == "toggle":
                    # A group unfolded: the menus of its rows, once an entry each.
                    self.walk_rows_menus(state, path + [f"press:{key}"], main, layers, keys)
            checked = time.monotonic()
            self.close(key, kind, layers)
            closed = time.monotonic()
            now = self.landmarks()
            if now != home:
                print(f"     rebuilding the start: {now} (was {home})", flush=True)
                self.run(path)
                self.received()
                if self.landmarks() != home:
                    print(f"     the starting state came back otherwise after {key}", flush=True)
                    home, layers = self.landmarks(), self.layers()
            print(f"     {time.monotonic() - began:.1f} s (check {checked - began:.1f}, close {closed - checked:.1f}, "
                  f"rebuild {time.monotonic() - closed:.1f})", flush=True)

    def layers(self):
        return self.app.execute(SHOWN + "return [...document.querySelectorAll('[role=dialog], .q-modal, [role=menu], .q-popover, .q-preview-sheet')].filter(visible).length;")

    def walk_menu(self, state, path, key, main, layers):
        """Each item of the menu `key` opened (but those that change what the user has), from the menu opened anew,
        and the dialog an item opens: its controls that open a field, and a name typed into it."""
        items = self.app.execute(MENU_ITEMS, self.changing(), list(OPENERS)) or []
        for i, item in enumerate(items):
            if i > 0:
                self.back_to(layers)
                if not self.reopen(key):
                    # The item before went elsewhere (打开纪要): the screen is built anew and its menu opened there.
                    self.run(path[:-1])
                    self.received()
                    if not self.reopen(key):
                        print(f"     the menu did not open again for {item}", flush=True)
                        continue
            at, steps = f"{state} > {item}", path + ([f"press:{key}"] if i > 0 else []) + [f"menu:{item}"]
            if not self.act(f"menu:{item}"):
                print(f"     gone before it was pressed: {item}", flush=True)
                continue
            self.check(at, steps, main, self.layered() or not self.tour.has(main))
            self.check_sends(at)
            if item in OPENERS:
                self.walk_dialog(at, steps, main)
        self.back_to(layers)

    def walk_rows_menus(self, state, path, main, layers, before):
        """What a fold opened shows (not among `before`): the menu of each list's first row, walked, and the padded row
        of each list (ROWS) opened; each once an entry."""
        found = self.app.execute(CANDIDATES, list(ROWS), [], self.changing(), list(FRAME_FOLDS), PANELS, list(OPENERS), True) or []
        for key, kind, _panel in found:
            if kind not in ("popup", "row") or key in before or key.rsplit("#", 1)[0] in self.menus_walked:
                continue
            self.menus_walked.add(key.rsplit("#", 1)[0])
            at, steps = f"{state} > {key}", path + [f"press:{key}"]
            if not self.app.execute(PRESS, key):
                continue
            self.check(at, steps, main, True)
            self.check_sends(at)
            if kind == "popup":
                self.walk_menu(at, steps, key, main, layers)
            self.back_to(layers)

    def walk_dialog(self, state, path, main):
        """In the dialog open now: each control that opens a field, then a name typed where it asks for one."""
        if not self.app.execute(SHOWN + "return [...document.querySelectorAll('[role=dialog], .q-modal')].some(visible);"):
            return
        for opener in self.app.execute(DIALOG_OPENERS, list(OPENERS)) or []:
            at, path = f"{state} > {opener}", path + [f"dialog:{opener}"]
            if self.act(f"dialog:{opener}"):
                self.check(at, path, main, True)
                self.check_sends(at)
                state = at
        if self.app.execute(DIALOG_FIELD):
            at, path = f"{state} > name", path + [f"name:{NAME}"]
            if self.act(f"name:{NAME}"):
                self.check(at, path, main, True)
                self.check_sends(at)

    def reopen(self, key):
        """Presses the menu `key` and waits for its items; whether they came."""
        return bool(self.app.execute(PRESS, key)) and bool(self.tour.retry(lambda: self.app.execute(MENU_ITEMS, self.changing(), list(OPENERS))))

    def back_to(self, layers):
        """Esc until no more layers are open than `layers` (three at most)."""
        for _ in range(3):
            if self.layers() <= layers:
                break
            self.tour.act(ESC)
            self.tour.quiet(100, 3000, painted=False)

    def layered(self):
        return bool(self.layers())

    def close(self, key, kind, layers):
        """Closes back to the starting state, which showed `layers` layers (a dialog the screen is)."""
        if kind == "toggle":
            self.app.execute(PRESS_AGAIN) or self.app.execute(PRESS, key)
        elif kind == "fold":
            self.app.execute(PRESS, "展开" + key[2:])
        elif kind == "tab":
            self.app.execute(TAB_BACK)
        if kind not in ("toggle", "fold") and self.layers() > layers:
            self.tour.act(ESC)
        self.tour.quiet(150, 3000, painted=False)

    def toast_over_palette(self):
        """The search palette open, typed into, and a toast raised over it (the action index unreadable)."""
        path = [ESC, ESC, "搜索", "type:星河零售"]
        for attempt in range(1, 4):
            self.run([ESC, ESC, "搜索"] if attempt == 1 else ["clear:[data-testid=search-dialog] input", "css:[data-testid=search-dialog] input"])
            self.run(["type:星河零售"])
            shown = wait_until("the toast", lambda: self.tour.has(".q-toast"), timeout=20, step=0.05)
            if not shown:
                continue
            findings = self.app.execute(EXTRA_CHECKS) + (self.app.execute(LAYER_CHECKS) or []) + (self.app.execute(ALL_CHECKS, None, 0.3, []) or [])
            if self.tour.has(".q-toast"):
                self.count += 1
                print(f"state {self.count}: {self.ui}/search-toast (raised {attempt} time(s))\n     path: {json.dumps(path, ensure_ascii=False)}", flush=True)
                self.report(f"{self.ui}/search-toast", findings)
                self.check_sends(f"{self.ui}/search-toast")
                self.run([ESC, ESC])
                return
        self.app.check(False, f"{self.ui}/search-toast: a toast stayed over the palette to be measured")


# --- the size pass: the window's size varies over time at each starting state

# The other size the pass moves to: the default window.
LARGE = (1440, 960)

# The frame's regions, each named by its test id or first class (the upgrade right region holding the materials
# panel in place of the work panel by a name of its own), with its width in px.
REGIONS = SHOWN + r"""
const css = '[data-testid=region-left], [data-testid=region-centre], [data-testid=region-right], .c-sidebar, .c-centre, .c-right';
const name = (e) => (e.dataset.testid || `${e.className}`.split(' ')[0]) + (e.dataset.materials ? ' (materials)' : '');
return Object.fromEntries([...document.querySelectorAll(css)].filter(visible)
  .map((e) => [name(e), Math.round(e.getBoundingClientRect().width * 10) / 10]));
"""

# States the size pass builds besides the entry's screens: the recording dock dragged by the user (the recording
# started by the entry's recording screen goes on; the start page shows the dock).
SIZE_SCREENS = {
    "upgrade_conversation": [
        # Beside the rail, and in the narrowest centre (the work panel open).
        Screen_("dock-dragged", ["css:.u-brand", "wait:[data-testid=recording-dock]", "drag:[data-testid=recording-dock-text]|-240,-160"],
                ".q-radar", ("plain", "work")),
    ],
}

# What the size pass's own states show on purpose: (state pattern, start of the finding, reason), as EXCEPTIONS.
SIZE_EXCEPTIONS = [
    ("upgrade/dock-dragged/*", ("covers text: div.u-rec-dock", "covered: "), "the user dragged the dock over the page: it stays where it was let go"),
]


# How far a region's width may differ between two ways of reaching one state at one size.
REGION_SLACK_PX = 2


def size_name(size):
    return f"{size[0]}x{size[1]}"


def region_differences(now, then, now_says, then_says):
    """Findings for the regions shown both times whose widths differ by more than the slack."""
    return [f"region {name} {now[name]:g} px {now_says}, {then[name]:g} px {then_says}"
            for name in now if name in then and abs(now[name] - then[name]) > REGION_SLACK_PX]


class SizePass:
    """At each starting state of an entry: built at 820×560, grown to 1440×960 and checked, shrunk back and checked;
    built again at 1440×960 and shrunk to 820×560 and checked; at each size the regions' widths are the same whichever
    size the state was built at (`vary`). Or, once per arrangement, the app restarted at 1440×960 with the layout stored
    at 820×560 (`restart`)."""

    def __init__(self, explorer):
        self.x = explorer
        self.tour = explorer.tour
        self.app = explorer.app

    def regions(self):
        return self.app.execute(REGIONS) or {}

    def compare(self, state, now, then, now_says, then_says):
        if set(now) != set(then):
            # Another arrangement (a panel that does not come back after a restart): only the side regions compare.
            print(f"     note: regions {sorted(now)} {now_says}, {sorted(then)} {then_says}", flush=True)
            now = {k: v for k, v in now.items() if "centre" not in k}
        differ = region_differences(now, then, now_says, then_says)
        for f in differ:
            print(f"     {f}", flush=True)
        self.app.check(not differ, f"{state}: regions alike ({len(differ)} finding(s))")

    def resize(self, size):
        if tuple(self.tour.size) != tuple(size):
            self.tour.resize(size)

    def look(self, state, screen, path):
        """The explorer's checks of the state as it is now, at the window's present size."""
        self.x.check(state, path, screen[2], self.x.layered() or not self.tour.has(screen[2]))

    def build(self, screen, frame, size):
        """The starting state built at `size`; its path, or None when a step found nothing to act on."""
        self.resize(size)
        path = self.x.start(screen, frame)
        missing = self.x.run(path)
        base = f"{self.x.ui}/{screen[0]}/{frame}"
        self.app.check(not missing, f"{base} at {size_name(size)}: reached ({missing or 'all steps'})")
        self.x.received()
        return None if missing else path

    def vary(self, screen, frame):
        name = screen[0]
        base = f"{self.x.ui}/{name}/{frame}"
        began = time.monotonic()
        small, large = SIZE, LARGE
        path = self.build(screen, frame, small)
        if path is None:
            return
        built_small = self.regions()
        self.resize(large)
        grown = f"{base} @{size_name(large)} (built at {size_name(small)})"
        self.look(grown, screen, path)
        grown_regions = self.regions()
        self.resize(small)
        back = f"{base} @{size_name(small)} (grown and shrunk back)"
        self.look(back, screen, path)
        self.compare(back, self.regions(), built_small, "grown and shrunk back", f"built at {size_name(small)}")

        path = self.build(screen, frame, large)
        if path is None:
            return
        built_large = self.regions()
        self.compare(f"{base} @{size_name(large)}", grown_regions, built_large, f"built at {size_name(small)}", f"built at {size_name(large)}")
        self.resize(small)
        shrunk = f"{base} @{size_name(small)} (built at {size_name(large)})"
        self.look(shrunk, screen, path)
        self.compare(shrunk, self.regions(), built_small, f"built at {size_name(large)}", f"built at {size_name(small)}")
        print(f"     sizes of {base} in {time.monotonic() - began:.1f} s", flush=True)

    def restart(self, screen, frame):
        """The arrangement built at 820×560, the app restarted at 1440×960 with the layout it stored, checked there and
        shrunk back to 820×560 and checked; the regions as when the state was built at each size."""
        name = screen[0]
        base = f"{self.x.ui}/{name}/{frame}"
        began = time.monotonic()
        # The state built at each size, the small one last: the layout it stores is the one the restart reads.
        if self.build(screen, frame, LARGE) is None:
            return
        built_large = self.regions()
        if self.build(screen, frame, SIZE) is None:
            return
        built_small = self.regions()
        with spent("restart"):
            self.app.restart()
            signed_in = lambda: self.app.find(".classic-frame, .upgrade-frame")  # noqa: E731
            if wait_until("the app after the restart", lambda: signed_in() or self.app.find("[data-testid='login-screen']"), timeout=90) and not signed_in():
                # The stored layout stays: only the sign-in is taken again, not the tour's (which stores its own).
                self.app.sign_in(account=ACCOUNTS[self.x.ui])
            wait_until("the signed-in page", signed_in, timeout=60, step=0.1)
        # A new window: its size is set whatever the tour last set.
        self.tour.resize(LARGE)
        self.tour.quiet(500, 10000)
        # The frame as it came back, on the page the app opens with: no step of the screen's or the arrangement's.
        missing = self.x.run([f"wait:{screen[2]}"])
        self.app.check(not missing, f"{base} after a restart: reached ({missing or 'all steps'})")
        path = ["restart"]
        state = f"{base} @{size_name(LARGE)} (restarted, stored at {size_name(SIZE)})"
        self.look(state, screen, path)
        self.compare(state, self.regions(), built_large, "after the restart", f"built at {size_name(LARGE)}")
        self.resize(SIZE)
        state = f"{base} @{size_name(SIZE)} (restarted at {size_name(LARGE)}, shrunk)"
        self.look(state, screen, path)
        self.compare(state, self.regions(), built_small, "after the restart", f"built at {size_name(SIZE)}")
        print(f"     restart of {base} in {time.monotonic() - began:.1f} s", flush=True)


def vary_sizes(explorer, entry, names, restarts=False):
    """The size pass over the entry's screens (and SIZE_SCREENS); with `restarts`, one restart per arrangement of the
    entry's first screen instead."""
    by_name = {s[0]: s for s in SCREENS[explorer.ui]}
    screens = [by_name[n] for n in names] + SIZE_SCREENS.get(entry, [])
    sizes = SizePass(explorer)
    EXCEPTIONS.extend(SIZE_EXCEPTIONS)
    for s in screens[:1] if restarts else screens:
        for frame in s[3] or [f for f, _ in FRAMES[explorer.ui]]:
            (sizes.restart if restarts else sizes.vary)(s, frame)


def write_scenario(home, scenario):
    """Writes keys of the stand-in's scenario into the signed-in workspaces under `home` (an empty value drops its key)."""
    places = {os.path.dirname(os.path.dirname(p)) for p in glob.glob(os.path.join(home, "**", "quor", "settings.json"), recursive=True)}
    for place in places:
        path = os.path.join(place, "stand-in-scenario.json")
        try:
            with open(path, encoding="utf-8") as f:
                now = json.load(f)
        except (OSError, ValueError):
            now = {}
        now.update(scenario)
        for key in [k for k, v in scenario.items() if v == ""]:
            now.pop(key, None)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(now, f, ensure_ascii=False)
    return places


def options(argv):
    """ENTRY, the scenario to write before sign-in (a dict or None) and the extra page checks (scripts)."""
    args, scenario, checks = [], os.environ.get("QUOR_EXPLORER_SCENARIO"), os.environ.get("QUOR_EXPLORER_CHECKS")
    replay = os.environ.get("QUOR_EXPLORER_REPLAY")
    it = iter(argv)
    for a in it:
        if a == "--scenario":
            scenario = next(it)
        elif a == "--checks":
            checks = next(it)
        elif a == "--replay":
            replay = next(it)
        elif a == "--strict":
            # The strict hostile world, checks and walks (hostile_checks.strict()), read by the module imported below.
            os.environ["QUOR_HOSTILE_STRICT"] = "1"
        elif a == "--keyboard":
            os.environ["QUOR_EXPLORER_KEYBOARD"] = "1"
        elif a in ("--sizes", "--restarts"):
            os.environ["QUOR_EXPLORER_SIZES"] = a[2:]
        else:
            args.append(a)
    extra = []
    if checks:
        module = importlib.import_module(checks)
        # PAGE_CHECKS may be a function that gives the script (asked after the options, --strict among them).
        extra.append(module.PAGE_CHECKS() if callable(module.PAGE_CHECKS) else module.PAGE_CHECKS)
        # The module's own faults seen and not mended yet (rows as in KNOWN), and what its world shows on purpose
        # on any screen.
        KNOWN.extend(getattr(module, "EXPLORER_KNOWN", ()))
        EXCEPTIONS.extend(("*", start, reason) for start, reason in getattr(module, "ALLOWED", ()))
    return args, json.loads(scenario) if scenario else None, extra, json.loads(replay) if replay else None


def main():
    args, scenario, extra, replay = options(sys.argv[1:])
    quor, out, entry = args[0], args[1], args[2]
    os.makedirs(out, exist_ok=True)
    ui, names = ENTRIES[entry]
    began = time.monotonic()
    screen = Screen()
    env = {"PULSE_SERVER": pulse_server(), "QUOR_STAND_IN_LOG": "1"}
    hostile = bool(scenario and scenario.get("hostile"))
    # --strict: the hostile world's places hostile too, the strict checks, and the walks behind menus (deep).
    deep = hostile and strict()
    if hostile:
        # The hostile world as the tours meet it.
        scenario = {**hostile_scenario(), **scenario}
    if not deep:
        names = [n for n in names if n not in STRICT_SCREENS]
    if scenario:
        # The runtime starts with it, so that the sign-in already meets it.
        env["QUOR_STAND_IN_SCENARIO"] = json.dumps(scenario, ensure_ascii=False)
    # --sizes or --restarts (or QUOR_EXPLORER_SIZES=sizes or restarts): the size pass in place of the walk.
    sizes = os.environ.get("QUOR_EXPLORER_SIZES")
    with RestartableSession(quor, f"quor-e2e-explorer-{entry}-", env) as app:
        try:
            with spent("sign-in"):
                sign_in(app, ui, "light")
            # In the hostile world a runtime's text comes after its tag: names are found loosely (see Tour).
            tour = Tour(app, out, ui, "light", screen, hostile=bool(scenario and scenario.get("hostile")))
            tour.quiet(500, 10000)
            tour.resize(SIZE)
            explorer = Explorer(app, tour, entry, extra)
            explorer.deep = deep
            explorer.received()
            by_name = {s[0]: s for s in SCREENS[ui]}
            if replay:
                # One printed path taken again and its state checked.
                missing = explorer.run(replay)
                app.check(not missing, f"replay: reached ({missing or 'all steps'})")
                explorer.check(f"{ui}/replay", replay, None, True)
                names = []
            if os.environ.get("QUOR_EXPLORER_KEYBOARD"):
                keyboard_walk.walk(explorer, names, SCREENS[ui], entry)
                names = []
            if sizes:
                vary_sizes(explorer, entry, names, restarts=sizes == "restarts")
                names = []
            for name in names:
                s = by_name[name]
                for frame in s[3] or [f for f, _ in FRAMES[ui]]:
                    explorer.explore(s, frame)
            if ui == "upgrade" and "start" in names:
                explorer.toast_over_palette()
        finally:
            screen.close()
        print(f"explorer {entry}: {explorer.count} states in {time.monotonic() - began:.0f} s ("
              + ", ".join(f"{kind} {value:.0f}" + ("" if "count" in kind else " s") for kind, value in SPENT.most_common()) + ")", flush=True)
        return app.report(f"e2e explorer {entry} passed")


if __name__ == "__main__":
    sys.exit(main())
