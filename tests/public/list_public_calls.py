#!/usr/bin/env python3
"""Prints the public calls that engine/core/engine.h gathers, one SWEEP_CALL line each, grouped by
header, for keeping the table of the bad-argument sweep complete (win_bad_argument_sweep_test.cpp).
With --check it prints only the calls the sweep's tables neither run nor name in a "// Call:"
line, and exits with 1 when there are any.
Usage: python3 tests/public/list_public_calls.py [--check] [repo root]"""
import os
import re
import sys

args = [a for a in sys.argv[1:] if a != '--check']
check = len(args) != len(sys.argv) - 1
root = args[0] if args else os.path.join(os.path.dirname(__file__), '..', '..')
engine = os.path.join(root, 'engine')


def strip(text):
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    out, depth = [], 0
    for ch in text:  # drop record bodies
        if ch == '{':
            depth += 1
        elif ch == '}':
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return ''.join(out)


def calls(header, seen):
    path = os.path.join(engine, header)
    if path in seen:
        return []
    seen.add(path)
    text = open(path, encoding='utf-8').read()
    found = []
    for inc in re.findall(r'#include "([^"]+_api\.h)"', text):
        found += calls(inc, seen)
    body = strip(text)
    body = re.sub(r'^\s*#[^\n]*', '', body, flags=re.M)
    for m in re.finditer(r'\b([A-Z]\w*)\s*\([^()]*\)\s*;', body):
        before = body[:m.start()].rstrip()
        if before.endswith('typedef') or re.search(r'\(\s*\*\s*$', before):
            continue
        found.append((header, m.group(1)))
    return found


seen = set()
headers = re.findall(r'#include "([^"]+)"', open(os.path.join(engine, 'core', 'engine.h'), encoding='utf-8').read())
found = [c for header in headers for c in calls(header, seen)]
if check:
    sweep = open(os.path.join(root, 'tests', 'public', 'win_bad_argument_sweep_test.cpp'), encoding='utf-8').read()
    covered = set(re.findall(r'SWEEP_(?:CALL|MODE_SETTER)\((\w+)', sweep))
    covered |= set(re.findall(r'^\s*// (\w+):', sweep, flags=re.M))
    covered |= set(re.findall(r'^\s*\{"(\w+)"', sweep, flags=re.M))
    missing = [(h, name) for h, name in found if name not in covered]
    for h, name in missing:
        print('%s: %s' % (h, name))
    sys.exit(1 if missing else 0)
group = None
for h, name in found:
    if h != group:
        print('// %s' % h)
        group = h
    print('SWEEP_CALL(%s),' % name)
