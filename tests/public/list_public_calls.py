#!/usr/bin/env python3
"""Prints the public calls that engine/core/engine.h gathers, one SWEEP_CALL line each, grouped by
header, for keeping the table of the bad-argument sweep complete (win_bad_argument_sweep_test.cpp).
Usage: python3 tests/public/list_public_calls.py [repo root]"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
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
group = None
for header in headers:
    for h, name in calls(header, seen):
        if h != group:
            print('// %s' % h)
            group = h
        print('SWEEP_CALL(%s),' % name)
