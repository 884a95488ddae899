#!/usr/bin/python3
"""Checks scrapes of a /metrics endpoint with Prometheus' own text-format parser.

Usage: prometheus_check.py SCRAPE_FILE [SCRAPE_FILE ...]

The files are scrapes of one program, oldest first. Each must parse, name
every family in a "# HELP" and a "# TYPE" line before its samples, use valid
metric and label names, and keep every counter sample at least as high as in
the scrape before. On success the samples of the last scrape are printed, one
per line as `name{label="value",...} value` with labels sorted by name; on a
failure the reason goes to standard error and the exit status is 1.
"""

import math
import re
import sys

from prometheus_client.parser import text_string_to_metric_families

METRIC_NAME = re.compile(r"^[a-zA-Z_:][a-zA-Z0-9_:]*$")
LABEL_NAME = re.compile(r"^[a-zA-Z_][a-zA-Z0-9_]*$")


def fail(message):
    sys.stderr.write("prometheus_check: " + message + "\n")
    sys.exit(1)


def described_families(text, path):
    """Family names with HELP and TYPE lines, both before the family's samples."""
    helps, types = set(), {}
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("# HELP "):
            helps.add(line.split(" ", 3)[2])
        elif line.startswith("# TYPE "):
            parts = line.split(" ")
            if len(parts) != 4:
                fail("%s:%d: malformed TYPE line: %r" % (path, number, line))
            types[parts[2]] = parts[3]
        elif line and not line.startswith("#"):
            name = re.match(r"[^{ ]*", line).group(0)
            if name not in helps or name not in types:
                fail("%s:%d: sample of %s without HELP and TYPE before it" % (path, number, name))
    missing = set(types) - helps
    if missing:
        fail("%s: families without HELP: %s" % (path, ", ".join(sorted(missing))))
    return types


def samples_of(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    types = described_families(text, path)
    samples = {}
    try:
        families = list(text_string_to_metric_families(text))
    except Exception as error:  # the parser raises ValueError and others
        fail("%s: does not parse: %s" % (path, error))
    for family in families:
        if family.type not in ("counter", "gauge"):
            fail("%s: %s has type %s" % (path, family.name, family.type))
        for sample in family.samples:
            if not METRIC_NAME.match(sample.name):
                fail("%s: invalid metric name %r" % (path, sample.name))
            for label in sample.labels:
                if not LABEL_NAME.match(label) or label.startswith("__"):
                    fail("%s: invalid label name %r in %s" % (path, label, sample.name))
            if family.type == "counter":
                if not sample.name.endswith("_total") or types.get(sample.name) != "counter":
                    fail("%s: counter sample %s is not a _total counter" % (path, sample.name))
                if math.isnan(sample.value) or sample.value < 0:
                    fail("%s: counter %s has value %r" % (path, sample.name, sample.value))
            key = (sample.name, tuple(sorted(sample.labels.items())))
            if key in samples:
                fail("%s: sample %s%s appears twice" % (path, sample.name, dict(key[1])))
            samples[key] = (family.type, sample.value)
    return samples


def text_of(key, value):
    name, labels = key
    escape = lambda v: v.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    inner = ",".join('%s="%s"' % (k, escape(v)) for k, v in labels)
    return "%s{%s} %s" % (name, inner, repr(value)) if labels else "%s %s" % (name, repr(value))


def main(paths):
    if not paths:
        fail("no scrape given")
    previous = None
    for path in paths:
        current = samples_of(path)
        if previous is not None:
            for key, (kind, value) in previous.items():
                if kind != "counter":
                    continue
                if key not in current:
                    fail("%s: counter %s disappeared" % (path, text_of(key, value)))
                if current[key][1] < value:
                    fail("%s: counter went down: %s -> %r" % (path, text_of(key, value), current[key][1]))
        previous = current
    for key in sorted(previous):
        print(text_of(key, previous[key][1]))


if __name__ == "__main__":
    main(sys.argv[1:])
