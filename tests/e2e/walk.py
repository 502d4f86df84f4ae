#!/usr/bin/python3
"""A newcomer's walk of some screens in the real webview, for a person to look at.

    walk.py QUOR_EXECUTABLE OUTPUT_FOLDER UI THEME [STATE ...]

Signs in to UI (classic or upgrade) in THEME, reaches each state of WALKS
(or those named) as a user does, and saves a PNG of it at 820×560, grown to
1440×960 and shrunk back (OUTPUT_FOLDER/UI-THEME-WxH-STATE[-back].png). A
state's probe (a script over the page) prints what the picture should show
in numbers: where a control sits, what a field holds. Nothing is judged here:
the pictures are for the eye and the visual tour and the explorer hold the
checks. Runs inside tests/harness/desktop-run.
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_session import AppSession, Screen  # noqa: E402
from recordings import pulse_server  # noqa: E402
from explorer import DRAG, write_scenario  # noqa: E402
from visual_tour import Tour, sign_in  # noqa: E402

SMALL, LARGE = (820, 560), (1440, 960)

RECT = "const r = (e) => { if (!e) return null; const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom].map(Math.round); };"

# Each probe returns something JSON can print.
PROBES = {
    "head": RECT + """
const fold = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === '收起驾驶舱' && b.getBoundingClientRect().width > 0);
const close = [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') || '').startsWith('关闭详情') && b.getBoundingClientRect().width > 0);
return { window: [innerWidth, innerHeight], fold: r(fold), close: r(close) };""",
    "todo": RECT + """
const side = document.querySelector('.q-todo-side'); const rows = document.querySelector('.q-todo-rows');
const title = document.querySelector('.q-todo-note > .q-link[aria-expanded=true] .q-todo-note-title');
return { side: r(side), rows: r(rows), opened: title && { text: title.textContent.slice(0, 30), cut: title.scrollWidth > title.clientWidth } };""",
    "dock": RECT + """
const dock = document.querySelector('[data-testid=recording-dock]');
const rows = [...document.querySelectorAll('.q-radar-row')];
const scroller = rows[0] && (() => { for (let e = rows[0].parentElement; e; e = e.parentElement) { const s = getComputedStyle(e); if (/(auto|scroll)/.test(s.overflowY) && e.scrollHeight > e.clientHeight) return e; } return null; })();
return { dock: r(dock), lastRow: r(rows[rows.length - 1]), scroller: scroller && [scroller.scrollTop, scroller.scrollHeight, scroller.clientHeight] };""",
    "months": RECT + """
return [...document.querySelectorAll('.u-time-month')].map((m) => [m.querySelector('button')?.textContent, r(m.querySelector('button')), r(m.querySelector('.q-link'))]);""",
    "steps": """
return [...document.querySelectorAll('[data-testid=message-assistant]')].map((a) => {
  const g = a.querySelector('[data-testid=step-group]');
  const s = g?.querySelector('.q-steps-count'); const sum = g?.querySelector('.q-steps-summary, .q-steps-header');
  const box = (e) => { if (!e) return null; const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom].map(Math.round); };
  return [a.dataset.key, s?.textContent ?? null, [...(g?.querySelectorAll('.q-steps-diagnostics > span') ?? [])].map((x) => x.textContent), box(s), box(sum)];
});""",
    "editor": RECT + """
const ed = document.querySelector('.q-rec-template-editor'); const ta = ed?.querySelector('textarea');
return { window: [innerWidth, innerHeight], editor: r(ed), field: r(ta) };""",
    "preview": "return { preview: !!document.querySelector('[data-testid=preview-sheet]'), title: document.querySelector('[data-testid=conversation-title]')?.textContent };",
    "objects": RECT + """
const top = [...document.querySelectorAll('.u-objects-top')].find((e) => e.getBoundingClientRect().width > 0);
const crumb = document.querySelector('.u-objects-path'); const scrim = document.querySelector('[data-testid=objects-scrim]');
return { window: [innerWidth, innerHeight], top: r(top), crumb: r(crumb), crumbCut: crumb && crumb.scrollWidth > crumb.clientWidth, scrim: r(scrim) };""",
    "layer": RECT + """
const d = [...document.querySelectorAll('[role=dialog]')].pop();
return { window: [innerWidth, innerHeight], dialog: r(d), field: document.querySelector('.q-compose textarea')?.value ?? null };""",
    "workbench": """
const i = document.querySelector('.c-workbench-quick input');
return { follow: [...document.querySelectorAll('[data-testid=workbench] button[aria-pressed]')].map((b) => b.textContent),
         quick: [...document.querySelectorAll('.c-workbench-quick button')].map((b) => b.textContent), placeholder: i && i.placeholder,
         choice: document.querySelector('select[aria-label=切换经营对象]')?.selectedOptions[0]?.textContent ?? null };""",
    "inbox": "return [...document.querySelectorAll('.c-inbox li, [data-testid=inbox] li')].map((l) => l.textContent.slice(0, 60));",
    "ratio": "const i = document.querySelector(\"input[aria-label='拆分比例 1']\"); return i ? i.value : null;",
}

UPGRADE_SESSION = "[data-testid=session-row][data-key={}] .u-row-main"
OPEN_GROUPS = ["opt-css:.u-group-toggle[aria-expanded=false]"] * 3


def upgrade_session(key, title):
    return ["ESC", "ESC", *OPEN_GROUPS, "css:" + UPGRADE_SESSION.format(key), "title:" + title]


def classic_session(key, title):
    return ["ESC", "ESC", "opt-css:.c-group-title[aria-expanded=false]", "opt-css:.c-group-title[aria-expanded=false]",
            f"css:.c-session[data-key={key}] .c-session-open", "title:" + title]


# The answer opened with the conversation, its steps unfolded, after a follow-up.
OLDER_OPEN = ("older-open", ["show:[data-key=assistant-run_sample_4] [data-testid=step-group]",
                             "css:[data-key=assistant-run_sample_4] [data-testid=step-group]:not([data-expanded=true]) .q-steps-header",
                             "show:[data-key=assistant-run_sample_4] [data-testid=step-group]"])

# (state, steps, probe, looks): looks is a list of (suffix, steps before the look); every look is taken at 820×560,
# grown to 1440×960 and shrunk back unless the state names its own sizes.
WALKS = {
    "upgrade": [
        ("detail-head", [*upgrade_session("sess_sample_02", "远航物流采购会议纪要"), "opt:展开驾驶舱", "wait:[data-testid=work-panel]",
                         "open:[data-testid=output-rows] [data-key='recording-note:rec_yuanhang_review'] .q-output-main|.q-rec-minutes-head"],
         "head", [("", []), ("rail-folded", ["收起侧栏"]), ("rail-back", ["展开侧栏"])]),
        ("todo-notice", ["ESC", "opt:关闭详情，返回产出列表", "opt:收起驾驶舱", "待办", "通知", "css:.q-todo-rows .q-todo-row .q-link", "opt:展开驾驶舱",
                         "wait:[data-testid=work-panel]"], "todo", [("", []), ("rail-folded", ["收起侧栏"]), ("rail-back", ["展开侧栏"])]),
        ("flow-task", ["ESC", "opt:收起驾驶舱", "待办", "业务流程", "订单业绩拆分", "wait:input[aria-label='拆分比例 1']"], "ratio",
         [("", []), ("work", ["展开驾驶舱", "wait:[data-testid=work-panel]"])], ((1100, 700),)),
        # 拆分比例 typed key by key, then left for the next field.
        ("ratio-typed", ["opt:收起驾驶舱", "clear:input[aria-label='拆分比例 1']", "css:input[aria-label='拆分比例 1']", "type:10.05"], "ratio", [("", [])], (SMALL,)),
        ("ratio-left", ["css:input[aria-label='拆分比例 2']"], "ratio", [("", [])], (SMALL,)),
        ("time-popover", ["ESC", "opt:关闭业务流程任务", "opt:收起驾驶舱", "经营材料", "css:.u-materials-categories [data-key=output]", "wait:.u-materials-list",
                          "css:.u-time-filter > button", "wait:.u-time-popover"], "months",
         [("", []), ("month-open", ["css:.u-time-month .q-link"])]),
        ("templates", ["ESC", "css:.u-materials-categories [data-key=recording]", "wait:[data-testid=library-row]", "opt-css:.u-rec-library-fold[aria-expanded=false]",
                       "纪要模板", "css:.q-rec-template-list li[data-key]:nth-child(2) button", "wait:.q-rec-template-editor textarea"], "editor", [("", [])]),
        ("older-answer", ["opt-css:[data-testid=materials-entry].u-active", *upgrade_session("sess_sample_04", "华东区第50周周报"),
                          "wait:[data-testid=step-group]"], "steps", [("", [])]),
        ("follow-up", ["clear:.q-compose textarea", "css:.q-compose textarea", "type:再细一点", "css:[data-testid=send]",
                       "wait:[data-testid=message-assistant]:nth-last-child(1 of [data-testid=message-assistant])[data-completed=true]",
                       "wait:[data-testid=send]"], "steps", [("", []), OLDER_OPEN]),
        ("dock-start", ["css:.u-brand", "录音", "现场录音", "wait:[data-testid=recording-card]", "css:.u-brand", "wait:[data-testid=recording-dock]",
                        "scroll:.u-start-scroll:100000"], "dock",
         [("", []), ("work", ["展开驾驶舱", "wait:[data-testid=work-panel]", "scroll:.u-start-scroll:100000"]),
          ("rail-folded", ["收起驾驶舱", "收起侧栏", "scroll:.u-start-scroll:100000"]),
          ("materials", ["展开侧栏", "经营材料", "wait:[data-testid=materials-panel]", "scroll:.u-start-scroll:100000"])]),
        # The dock held and dragged up and left, then the window shrunk under it.
        ("dock-dragged", ["opt-css:[data-testid=materials-entry].u-active", "css:.u-brand", "wait:[data-testid=recording-dock]",
                          "drag:[data-testid=recording-dock-text]|-240,-160"], "dock", [("", [])], (LARGE, SMALL, LARGE)),
        ("library-manage", ["css:.u-brand", "经营材料", "css:.u-materials-categories [data-key=recording]", "wait:[data-testid=library-row]", "管理"],
         "layer", [("", [])]),
        ("objects", ["ESC", "opt:完成", "opt-css:[data-testid=materials-entry].u-active", "经营本体", "wait:.u-objects-centre", "opt:展开经营本体栏",
                     "远航物流仓储调度二期", "概览", "wait:.q-project-table"], "objects",
         [("", []), ("scrolled", ["scroll:.u-objects-centre:100000"]), ("directory", ["opt:展开经营本体栏"]),
          ("work", ["ESC", "opt:收起经营本体栏", "展开驾驶舱", "wait:[data-testid=work-panel]", "scroll:.u-objects-centre:100000"])]),
        ("share", ["ESC", "opt:收起驾驶舱", *upgrade_session("sess_sample_04", "华东区第50周周报"), "wait:.q-answer-body", "分享链接", "创建链接",
                   "wait:[data-testid=share-result]"], "layer", [("", [])]),
        # A draft typed and not sent, then 继续修改 on an output of the work panel.
        ("continue-draft", ["ESC", *upgrade_session("sess_sample_02", "远航物流采购会议纪要"), "clear:.q-compose textarea", "css:.q-compose textarea",
                            "type:还没发出去的一段草稿", "opt:展开驾驶舱", "wait:[data-testid=work-panel] [data-testid=output-rows]",
                            "css:[data-testid=work-panel] [data-testid=output-rows] button[aria-label*=产物操作]", "继续修改"], "layer", [("", [])]),
        ("lark", ["ESC", "ESC", "账户", "设置", "wait:[role=dialog] .q-modal-body", "show:[data-section=lark]",
                  "css:[data-section=lark] button:not([disabled])", "wait:.q-lark-pending", "show:.q-lark-pending"], "layer", [("", [])]),
    ],
    "classic": [
        ("preview", [*classic_session("sess_sample_04", "华东区第50周周报"), "opt-css:.c-float-right",
                     "open:[data-testid=message-assistant] .q-answer-path-open|[data-testid=preview-sheet]"], "preview", [("", [])]),
        ("preview-left", ["css:.c-session[data-key=sess_sample_05] .c-session-open", "title:Q4 回款预测"], "preview", [("", [])]),
        # An entry's PDF, then another conversation; a conversation's file, then 新对话.
        ("preview-entry", ["css:[data-testid=overview-panel] .c-entry", "wait:[data-testid=entry-card]", "opt-css:.c-float-right",
                           "opt-css:[data-testid=entry-history] .q-collapsible-head[aria-expanded=false]",
                           "open:[data-key=art_contract_pdf] .q-output-main|[data-testid=preview-sheet]"], "preview", [("", [])], (SMALL,)),
        ("preview-entry-left", [*classic_session("sess_sample_10", "")[2:]], "preview", [("", [])], (SMALL,)),
        ("preview-new", [*classic_session("sess_sample_04", "华东区第50周周报"), "open:[data-testid=message-assistant] .q-answer-path-open|[data-testid=preview-sheet]",
                         "新对话"], "preview", [("", [])], (SMALL,)),
        ("templates", ["ESC", "会议纪要", "wait:[data-testid=recordings-page]", "opt:返回列表", "管理纪要模板",
                       "css:.q-rec-template-list li[data-key]:nth-child(2) button", "wait:.q-rec-template-editor textarea"], "editor",
         [("", []), ("cockpit-folded", ["收起驾驶舱"]), ("both-folded", ["收起侧栏"]), ("sidebar-folded", ["css:.c-float-right"]),
          ("both-back", ["css:.c-float-left"])]),
        ("older-answer", [*classic_session("sess_sample_04", "华东区第50周周报"), "wait:[data-testid=step-group]"], "steps", [("", [])]),
        ("follow-up", ["clear:.q-compose textarea", "css:.q-compose textarea", "type:再细一点", "css:[data-testid=send]",
                       "wait:[data-testid=message-assistant]:nth-last-child(1 of [data-testid=message-assistant])[data-completed=true]",
                       "wait:[data-testid=send]"], "steps", [("", []), OLDER_OPEN]),
        # The cockpit's handle dragged as far left as it goes in the small window.
        ("cockpit-dragged", ["ESC", "ESC", "opt-css:.c-float-left", "opt-css:.c-float-right", "新对话", "drag:.c-handle[aria-label*=驾驶舱]|-600,0"],
         "layer", [("", [])], (SMALL, LARGE, SMALL)),
        ("all-todos", ["css:[data-testid=overview-panel] .c-entry", "wait:[data-testid=right-panel][data-mode=entry]", "全部待办", "wait:[role=dialog] li"],
         "layer", [("", [])]),
        ("attention-detail", ["ESC", "新对话", "css:.c-radar-row[data-key=att_xinghe_acceptance] > button", "wait:[data-testid=attention-detail]"],
         "layer", [("", [])]),
        ("recordings-help", ["ESC", "会议纪要", "wait:[data-testid=recordings-page]", "opt:返回列表", "说明"], "layer", [("", [])], (SMALL,)),
        ("recording", ["开始录音", "wait:[data-testid=recording-elapsed]"], "layer", [("", [])], (SMALL,)),
        ("recording-ended", ["结束录音", "wait:[data-testid=recordings-page] [role=tablist]"], "layer", [("", [])], (SMALL,)),
        ("workbench", ["ESC", "css:.c-search input", "type:远航", "查看「远航」的全部聚合", "wait:[data-testid=workbench]"], "workbench", [("", [])]),
        ("workbench-switched", ["select:select[aria-label=切换经营对象]|1"], "workbench", [("", [])]),
        ("inbox-failed", ["scenario:inbox_archive_fails=1", "ESC", "新对话", "材料收件箱", "wait:.c-inbox-open", "归档"], "inbox", [("", [])], (SMALL,)),
        ("share", [*classic_session("sess_sample_04", "华东区第50周周报"), "wait:.q-answer-body", "分享链接", "创建链接",
                   "wait:[data-testid=share-result]"], "layer", [("", [])]),
        ("lark", ["ESC", "ESC", "设置", "wait:[role=dialog] .q-modal-body", "show:[data-section=lark]",
                  "css:[data-section=lark] button:not([disabled])", "wait:.q-lark-pending", "show:.q-lark-pending"], "layer", [("", [])]),
    ],
}


def act(tour, app, step):
    """One step of a walk: a drag, a choice in a select and the stand-in's scenario are taken here, the rest by the tour."""
    if step.startswith("drag:"):
        css, _, by = step[5:].partition("|")
        dx, dy = (float(v) for v in by.split(","))
        done = tour.retry(lambda: app.execute(DRAG, css, dx, dy))
        tour.quiet(150, 3000, painted=False)
        return done
    if step.startswith("select:"):
        css, _, index = step[7:].partition("|")
        done = app.execute("const e = document.querySelector(arguments[0]); if (!e || e.options.length <= Number(arguments[1])) return false;"
                           " const set = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;"
                           " set.call(e, e.options[Number(arguments[1])].value); e.dispatchEvent(new Event('change', { bubbles: true })); return true;",
                           css, index)
        tour.quiet(150, 3000, painted=False)
        return done
    if step.startswith("scenario:"):
        key, _, value = step[9:].partition("=")
        return bool(write_scenario(app.home, {key: value}))
    return tour.act(step)


def main():
    quor, out, ui, theme = sys.argv[1:5]
    picked = set(sys.argv[5:])
    os.makedirs(out, exist_ok=True)
    screen = Screen()
    try:
        with AppSession(quor, f"quor-walk-{ui}-{theme}-", {"PULSE_SERVER": pulse_server()}) as app:
            sign_in(app, ui, theme)
            tour = Tour(app, out, ui, theme, screen)
            tour.quiet(500, 10000)
            for walk in WALKS[ui]:
                name, steps, probe, looks = walk[:4]
                sizes = walk[4] if len(walk) > 4 else (SMALL, LARGE, SMALL)
                if picked and name not in picked:
                    continue
                tour.resize(sizes[0])
                missing = next((steps[i:] for i, s in enumerate(steps) if not act(tour, app, s)), [])
                print(f"{name}: {'reached' if not missing else f'NOT reached {missing}'}", flush=True)
                for suffix, more in looks:
                    tour.resize(sizes[0])
                    for s in more:
                        if not act(tour, app, s):
                            print(f"  {suffix}: step {s} found nothing", flush=True)
                    for i, size in enumerate(sizes):
                        tour.resize(size)
                        tour.quiet(250, 4000)
                        back = "-back" if i and size in sizes[:i] else ""
                        file = f"{ui}-{theme}-{size[0]}x{size[1]}-{name}{'-' + suffix if suffix else ''}{back}.png"
                        screen.grab(os.path.join(out, file), *size)
                        print(f"  {file}: {json.dumps(app.execute(PROBES[probe]), ensure_ascii=False)}", flush=True)
    finally:
        screen.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
