#!/usr/bin/python3
"""Takes the sample's PHQ-9 as a blind respondent would: through the accessibility bus only,
reading each question and its options and the result, on an X server of its own.

Then AUDIT-C up to its category choice, whose question must be heard before its options.

usage: atspi_phq9_test.py LUCEN SAMPLE_DIR SCALE_YAML [AUDIT_C_YAML]"""
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_session import Session  # noqa: E402


def wait_for(what, find, timeout=30, retry=None):
    """Polls find until it gives something; retry, when given, is done again every second
    (a click the window missed while it was still laying out)."""
    deadline = time.monotonic() + timeout
    next_retry = time.monotonic() + 1
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        if retry is not None and time.monotonic() >= next_retry:
            retry()
            next_retry = time.monotonic() + 1
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def click(pyatspi, node, kind):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, kind)


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def showing(pyatspi, node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def find(pyatspi, root, role, name=None, only_showing=True):
    return [n for n in walk(root)
            if n.getRole() == role and (name is None or n.name == name)
            and (not only_showing or showing(pyatspi, n))]


def act(node, action):
    face = node.queryAction()
    names = [face.getName(i) for i in range(face.nActions)]
    assert action in names, f"{node.name!r} offers {names}, not {action}"
    face.doAction(names.index(action))


def read_scale(path):
    items, options = [], []
    for line in open(path, encoding="utf-8"):
        if line.startswith("  - text: "):
            items.append(line[10:].strip())
        m = re.search(r"caption: ([^}]+)\}", line)
        if m and line.startswith("  - {value"):
            options.append(m.group(1).strip())
    return items, options


def category_question(path):
    for line in open(path, encoding="utf-8"):
        if line.startswith("category_question: "):
            return line[len("category_question: "):].strip()
    raise AssertionError(f"{path} asks no category question")


def take_audit_c(pyatspi, frame, tree, audit_file):
    """Finishes the result on show, takes AUDIT-C and reads its category choice."""
    asked = category_question(audit_file)
    questions, _ = read_scale(audit_file)
    done = wait_for("完成 after the result", lambda: [
        b for b in find(pyatspi, frame, pyatspi.ROLE_PUSH_BUTTON, "完成")
        if b.getState().contains(pyatspi.STATE_ENABLED)])[0]
    act(done, "Press")
    folder = wait_for("the substance folder", lambda: [
        c for c in find(pyatspi, tree, pyatspi.ROLE_TABLE_CELL, "物质使用")
        if c.getState().contains(pyatspi.STATE_ENABLED)])[0]

    def audit_c():
        return [c for c in find(pyatspi, tree, pyatspi.ROLE_TABLE_CELL) if "AUDIT-C" in c.name]
    click(pyatspi, folder, "b1d")
    cell = wait_for("AUDIT-C in the tree", audit_c,
                    retry=lambda: audit_c() or click(pyatspi, folder, "b1d"))[0]

    def start_enabled():
        return [b for b in find(pyatspi, frame, pyatspi.ROLE_PUSH_BUTTON, "开始测试")
                if b.getState().contains(pyatspi.STATE_ENABLED)
                and b.parent.getRole() != pyatspi.ROLE_TOOL_BAR]
    click(pyatspi, cell, "b1c")
    act(wait_for("开始测试 for AUDIT-C", start_enabled,
                 retry=lambda: click(pyatspi, audit_c()[0], "b1c"))[0], "Press")
    for number, question in enumerate(questions, 1):
        wait_for(f"AUDIT-C question {number}", lambda: [
            n for n in walk(frame) if showing(pyatspi, n) and question in (n.name or "")])
        radio = wait_for(f"an option of AUDIT-C question {number}", lambda: [
            r for r in find(pyatspi, frame, pyatspi.ROLE_RADIO_BUTTON)])[0]
        act(radio, "Toggle")
        wait_for("the option checked", lambda: radio.getState().contains(pyatspi.STATE_CHECKED))
        act(wait_for("the next step", lambda: [
            b for b in find(pyatspi, frame, pyatspi.ROLE_PUSH_BUTTON)
            if b.name in ("下一步", "完成") and b.getState().contains(pyatspi.STATE_ENABLED)])[0],
            "Press")

    # The choice says what it asks: its caption, the source's question, then the categories.
    texts = wait_for("the category question", lambda: (lambda t: t if asked in t else None)([
        n.name for n in walk(frame) if showing(pyatspi, n)
        and n.getRole() in (pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL) and n.name]))
    print("\n".join(texts[texts.index("请选择"):]))
    assert texts.index("请选择") < texts.index(asked), texts
    radios = wait_for("the categories", lambda: find(pyatspi, frame, pyatspi.ROLE_RADIO_BUTTON))
    assert [r.name for r in radios] == ["男", "女"], [r.name for r in radios]


def main():
    lucen, sample, scale_file = sys.argv[1:4]
    audit_file = sys.argv[4] if len(sys.argv) > 4 else None
    questions, options = read_scale(scale_file)
    assert len(questions) == 9 and len(options) == 4, (questions, options)
    data = tempfile.mkdtemp(prefix="lucen-atspi-data-")
    try:
        for name in ("date.db", "lucen.ini"):
            shutil.copy(os.path.join(sample, name), data)
        with Session() as session:
            import pyatspi

            session.start([lucen, "--data", data], {
                "QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "LANG": "zh_CN.UTF-8", "LC_ALL": "", "LANGUAGE": "", "HOME": data})
            desktop = pyatspi.Registry.getDesktop(0)
            app = wait_for("the program on the accessibility bus", lambda: next(
                (a for a in desktop if a is not None and a.name == "lucen"), None))
            frame = wait_for("the main window", lambda: next(
                (c for c in app if c.getRole() == pyatspi.ROLE_FRAME), None))

            # The catalogue: open the folder, pick the scale.
            tree = wait_for("the catalogue tree", lambda: find(pyatspi, frame, pyatspi.ROLE_TREE))[0]
            folder = wait_for("the mood folder", lambda: find(
                pyatspi, tree, pyatspi.ROLE_TABLE_CELL, "抑郁与焦虑"))[0]
            # A tree cell offers no expand action: a double click opens the folder, a click
            # picks the scale.
            def phq9():
                return [c for c in find(pyatspi, tree, pyatspi.ROLE_TABLE_CELL) if "PHQ-9" in c.name]
            click(pyatspi, folder, "b1d")
            cell = wait_for("the PHQ-9 in the tree", phq9,
                            retry=lambda: phq9() or click(pyatspi, folder, "b1d"))[0]

            def start_enabled():
                return [b for b in find(pyatspi, frame, pyatspi.ROLE_PUSH_BUTTON, "开始测试")
                        if b.getState().contains(pyatspi.STATE_ENABLED)
                        and b.parent.getRole() != pyatspi.ROLE_TOOL_BAR]
            click(pyatspi, cell, "b1c")
            start = wait_for("开始测试 enabled", start_enabled,
                             retry=lambda: click(pyatspi, phq9()[0], "b1c"))[0]
            act(start, "Press")

            heard = []
            score = 0
            for number, question in enumerate(questions, 1):
                # The question is read out as text, not as an unnamed filler.
                label = wait_for(f"question {number}", lambda: [
                    n for n in walk(frame)
                    if showing(pyatspi, n) and question in (n.name or "")
                    and n.getRole() in (pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL)])[0]
                heard.append(label.name)
                if number == 1:
                    # The instructions before the first question are readable text too.
                    wait_for("the instructions", lambda: [
                        n for n in find(pyatspi, frame, pyatspi.ROLE_TEXT)
                        if "在过去两周里" in n.queryText().getText(0, -1)])
                radios = wait_for(f"the options of question {number}", lambda: [
                    r for r in find(pyatspi, frame, pyatspi.ROLE_RADIO_BUTTON)
                    if any(o in r.name for o in options)])
                names = [r.name for r in radios]
                for option in options:
                    assert any(option in n for n in names), (number, option, names)
                chosen = radios[number % len(radios)]
                act(chosen, "Toggle")
                wait_for(f"option {chosen.name!r} checked", lambda: chosen.getState().contains(
                    pyatspi.STATE_CHECKED))
                last_value = options.index(next(o for o in options if o in chosen.name))
                score += last_value
                button = wait_for(f"the next step after question {number}", lambda: [
                    b for b in find(pyatspi, frame, pyatspi.ROLE_PUSH_BUTTON)
                    if b.name in ("下一步", "完成")
                    and b.getState().contains(pyatspi.STATE_ENABLED)])[0]
                act(button, "Press")

            def result_text():
                for n in walk(frame):
                    if n.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_STATIC, pyatspi.ROLE_LABEL) \
                            and showing(pyatspi, n):
                        try:
                            text = n.queryText().getText(0, -1)
                        except NotImplementedError:
                            text = n.name or ""
                        if "分" in text and "抑郁" in text:
                            return text
                return None
            result = wait_for("the result", result_text)
            print("\n".join(heard))
            print(result)
            # The score of the options picked, and question 9's alert.
            assert re.search(rf"得分：\s*{score}(\D|$)", result), (score, result)
            if last_value > 0:
                # The alert stands in a label of its own beside the result, its level in words.
                def alert_text():
                    for n in find(pyatspi, frame, pyatspi.ROLE_LABEL):
                        try:
                            text = n.queryText().getText(0, -1)
                        except NotImplementedError:
                            text = n.name or ""
                        if "警示" in text:
                            return text
                    return None
                alert = wait_for("question 9's alert", alert_text)
                print(alert)
                assert "红色警示" in alert and "第 9 题" in alert, alert
            if audit_file:
                take_audit_c(pyatspi, frame, tree, audit_file)
        return 0
    finally:
        shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
