"""Runs the example commands of README.md and docs/*.md on the sample document.

A ```sh block is a session: a line starting with "$ " is a command, the lines
after it are what it shows (a "..." or "…" stands for text left out); a block
without "$ " lines is commands only. A command ends in status 0 unless it
ends in a comment "# exits N". Every line shown must appear in what the
command wrote, so that a renamed option or a changed message cannot leave
the documentation behind. A ```python block runs with the build's package
(not at all in a build without it). Each block runs in a scratch folder of
its own holding examples/sample.sdc; blocks fenced otherwise (console, text,
py for Python that needs a cluster) are not run.

Every link to a file must lead to one, the README must lead to every page of
docs/, and the layout page must name every folder of src/, host/ and tests/.

Usage: run_examples.py SOURCE_DIR COMMAND_DIR [PYTHON_DIR]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^( *)```(\w*)\s*$")
EXPECTED_STATUS = re.compile(r"\s+#\s*exits\s+(\d+)\s*$")
ELLIPSIS = re.compile(r"\.\.\.|…")
LINK = re.compile(r"\]\(([^)\s]+)\)")
TIMEOUT_SECONDS = 60


def fenced_blocks(path):
    """(language, first line number, lines) of each fenced block."""
    blocks = []
    language, start, lines, indent = None, 0, [], ""
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\n")
            match = FENCE.match(line)
            if language is None and match:
                # A block inside a list item is indented as the item is.
                indent, language, start, lines = match.group(1), match.group(2), number + 1, []
            elif language is not None and line.strip().startswith("```"):
                blocks.append((language, start, lines))
                language = None
            elif language is not None:
                lines.append(line[len(indent):] if line.startswith(indent) else line)
    if language is not None:
        raise SystemExit(f"{path}:{start}: a fenced block is never closed")
    return blocks


def session(lines):
    """(command, expected status, lines shown) of each command of a sh block."""
    prompted = any(line.startswith("$ ") for line in lines)
    commands = []
    for line in lines:
        if prompted and not line.startswith("$ "):
            if commands and line.strip():
                commands[-1][2].append(line.strip())
            continue
        command = line[2:] if prompted else line
        if not command.strip() or command.lstrip().startswith("#"):
            continue
        match = EXPECTED_STATUS.search(command)
        status = int(match.group(1)) if match else 0
        commands.append((command, status, []))
    return commands


def scratch_folder(source_dir):
    folder = tempfile.mkdtemp(prefix="sdc-docs-")
    os.mkdir(os.path.join(folder, "examples"))
    shutil.copy(os.path.join(source_dir, "examples", "sample.sdc"), os.path.join(folder, "examples"))
    return folder


def run_sh(lines, folder, env):
    failures = []
    for command, status, shown in session(lines):
        result = subprocess.run(["/bin/sh", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=TIMEOUT_SECONDS)
        written = (result.stdout + result.stderr).decode("utf-8", "replace")
        if result.returncode != status:
            failures.append(f"`{command}` exited with {result.returncode}, not {status}:\n{written}")
            continue
        for line in shown:
            missing = [piece.strip() for piece in ELLIPSIS.split(line) if piece.strip() and piece.strip() not in written]
            if missing:
                failures.append(f"`{command}` does not show {missing[0]!r}; it wrote:\n{written}")
    return failures


def run_python(lines, folder, env):
    result = subprocess.run(["/usr/bin/python3", "-c", "\n".join(lines)], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT_SECONDS)
    if result.returncode != 0:
        return [f"the block exited with {result.returncode}:\n{result.stderr.decode('utf-8', 'replace')}"]
    return []


def broken_links(pages, source_dir):
    """Links to files that are not there, and pages of docs/ the README does not lead to."""
    problems = []
    for page in pages:
        with open(page, encoding="utf-8") as text:
            for target in LINK.findall(text.read()):
                path = target.split("#", 1)[0]
                if path and "://" not in path and not os.path.exists(os.path.join(os.path.dirname(page), path)):
                    problems.append(f"{os.path.relpath(page, source_dir)}: a link to {target}, which is not there")
    with open(pages[0], encoding="utf-8") as text:
        linked = {target.split("#", 1)[0] for target in LINK.findall(text.read())}
    for page in pages[1:]:
        name = "docs/" + os.path.basename(page)
        if name not in linked:
            problems.append(f"README.md does not lead to {name}")
    return problems


def unlisted_folders(source_dir):
    """Folders of src/, host/ and tests/ that the layout page does not name."""
    with open(os.path.join(source_dir, "docs", "layout.md"), encoding="utf-8") as text:
        layout = text.read()
    problems = []
    for top in ("src", "host", "tests"):
        for name in sorted(os.listdir(os.path.join(source_dir, top))):
            if name[0] in "._" or not os.path.isdir(os.path.join(source_dir, top, name)):
                continue
            if f"`{top}/{name}/`" not in layout:
                problems.append(f"docs/layout.md does not name the folder {top}/{name}/")
    return problems


def main():
    source_dir, command_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    python_dir = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    env = dict(os.environ)
    env["PATH"] = command_dir + os.pathsep + env.get("PATH", "")
    if python_dir:
        env["PYTHONPATH"] = python_dir
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["LC_ALL"] = "C.UTF-8"
    pages = [os.path.join(source_dir, "README.md")]
    docs = os.path.join(source_dir, "docs")
    pages += sorted(os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    runners = {"sh": run_sh}
    if python_dir:
        runners["python"] = run_python
    failures, ran = broken_links(pages, source_dir) + unlisted_folders(source_dir), 0
    for page in pages:
        for language, start, lines in fenced_blocks(page):
            if language not in runners:
                continue
            folder = scratch_folder(source_dir)
            try:
                for failure in runners[language](lines, folder, env):
                    failures.append(f"{os.path.relpath(page, source_dir)}:{start}: {failure}")
            finally:
                shutil.rmtree(folder)
            ran += 1
    for failure in failures:
        print(failure, file=sys.stderr)
    if ran == 0:
        print("no example ran: the pages hold no ```sh or ```python block", file=sys.stderr)
        return 1
    print(f"{ran} example blocks ran, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
